/*
 * Turns application bundles into comparable entries and keeps, for one kind of document or link,
 * the list of entries that can open it and the one that is the default. Extensions arrive one at a
 * time with their handlers, and the default is settled during that filling from what Launch
 * Services names. Later changes go to the system first and reach the list and the default in
 * memory only after the system has accepted them. Entries are shared pointers: whether two are the
 * same application is decided by identifier or path, while moving an entry to the front works on
 * the pointer itself.
 */
#include "QxOptimizer/QxRoleHandler/QxRoleHandlerItem.h"

#include <QCollator>
#include <QFileInfo>

#include "platform/bundles/bundle.h"
#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/handlers.h"
#include "platform/log/log.h"
#include "platform/workspace/icons.h"

// Both keys serve as the type string of a pseudo-type, and updateDefaultItem() compares against
// them to choose URL schemes instead of a content type.
const QString QxBrowsersKey = QStringLiteral("Browsers");
const QString QxMailKey = QStringLiteral("Mail");

namespace {

constexpr const char* kLog = "optimizer";

}  // namespace

// --- QxRoleHandlerItem -------------------------------------------------------------

std::shared_ptr<QxRoleHandlerItem> QxRoleHandlerItem::initWithURL(const QString& path) {
    if (path.isEmpty() || !vb::isPackageAtMacPath(path)) return nullptr;
    const vb::Bundle bundle = vb::Bundle::fromMacPath(path);
    if (!bundle.isValid() || bundle.path().isEmpty()) return nullptr;
    auto item = std::make_shared<QxRoleHandlerItem>();
    item->path_ = bundle.path();
    item->displayName_ = vb::launchservices::displayName(item->path_);
    item->bundleID_ = bundle.bundleIdentifier();
    item->bundleVersion_ = bundle.shortVersion().isEmpty() ? bundle.version() : bundle.shortVersion();
    // A path that cannot be resolved stands for itself, so isSameApplication() has a path to
    // compare even then.
    const auto real = vb::root::canonicalPath(item->path_);
    item->canonicalPath_ = real ? real->macPath : item->path_;
    return item;
}

QString QxRoleHandlerItem::displayNameWithVersion() const {
    return QStringLiteral("%1 %2").arg(displayName_, bundleVersion_);
}

QImage QxRoleHandlerItem::iconImage() const {
    // The icon is kept in a mutable member without a lock, which is why the drawing has to stay on
    // one thread.
    if (!icon_) icon_ = vb::workspace::iconImage(vb::workspace::iconForFile(path_), kIconSize);
    return *icon_;
}

bool QxRoleHandlerItem::isSameApplication(const QxRoleHandlerItem& other) const {
    // Identifiers outrank paths: two copies of a program in different folders count as one
    // application when their identifiers are equal.
    if (!bundleID_.isEmpty() && !other.bundleID_.isEmpty()) return bundleID_ == other.bundleID_;
    return canonicalPath_ == other.canonicalPath_;
}

// --- QxRoleHandlerType -------------------------------------------------------------

QxRoleHandlerType::QxRoleHandlerType(std::shared_ptr<const vb::launchservices::Catalogue> catalogue)
    : catalogue_(std::move(catalogue)) {}

// The extension is not recorded here; the caller still has to set the type string and pass the
// extension to updateTypesAndArray().
std::shared_ptr<QxRoleHandlerType> QxRoleHandlerType::initWithType(
    const QString&, std::shared_ptr<const vb::launchservices::Catalogue> catalogue) {
    return std::make_shared<QxRoleHandlerType>(std::move(catalogue));
}

// The list is taken as it is, so the caller puts the default first and removes duplicates. With no
// extensions, displayTypeString() shows the key.
std::shared_ptr<QxRoleHandlerType> QxRoleHandlerType::initWithSpecType(const QString& key,
                                                                       const QList<QxRoleHandlerItemRef>& handlers,
                                                                       const QxRoleHandlerItemRef& defaultItem) {
    auto type = std::make_shared<QxRoleHandlerType>();
    type->typeString_ = key;
    type->allRoleHanlderArray_ = handlers;
    type->curDefaultItem_ = defaultItem;
    return type;
}

const vb::launchservices::Catalogue& QxRoleHandlerType::catalogue() {
    // Types made by the full query share one catalogue and never load here; a type made without
    // one loads it once and keeps it.
    if (!catalogue_)
        catalogue_ = std::make_shared<const vb::launchservices::Catalogue>(vb::launchservices::Catalogue::load());
    return *catalogue_;
}

QString QxRoleHandlerType::displayTypeString() const {
    return extensionArray_.isEmpty() ? typeString_ : extensionArray_.join(QLatin1Char(','));
}

QxRoleHandlerItemRef QxRoleHandlerType::addRoleHandlerItemToArray(QList<QxRoleHandlerItemRef>& array,
                                                                  const QxRoleHandlerItemRef& item) {
    if (!item) return nullptr;
    // Callers go on with the returned entry rather than their own item, because makeDefault()
    // removes by pointer and would leave an equal but separate object in the list as a duplicate.
    for (const QxRoleHandlerItemRef& entry : array)
        if (entry->isSameApplication(*item)) return entry;
    array.append(item);
    return item;
}

void QxRoleHandlerType::updateTypesAndArray(const QString& extension, const QList<QxRoleHandlerItemRef>& handlers) {
    const QString lower = extension.toLower();
    if (extensionArray_.contains(lower)) return;
    extensionArray_.append(lower);
    for (const QxRoleHandlerItemRef& handler : handlers) addRoleHandlerItemToArray(allRoleHanlderArray_, handler);
    // A default settled by an earlier extension stands, and an extension without handlers leaves
    // the choice to a later one.
    if (curDefaultItem_ || allRoleHanlderArray_.isEmpty()) return;
    const QString named = vb::launchservices::applicationForExtension(lower, catalogue());
    if (!named.isEmpty()) {
        for (const QxRoleHandlerItemRef& entry : std::as_const(allRoleHanlderArray_)) {
            if (entry->path() == named) {
                makeDefault(entry);
                // Returning at once matters: makeDefault() has just changed the list that this
                // loop walks.
                return;
            }
        }
        if (QxRoleHandlerItemRef made = QxRoleHandlerItem::initWithURL(named)) {
            // The list may hold the same application under another path, for instance a second
            // copy with the same identifier; it gives way to the one the system names.
            allRoleHanlderArray_.removeIf([&](const QxRoleHandlerItemRef& e) { return e->isSameApplication(*made); });
            makeDefault(made);
        }
        // A default that cannot be opened is still the system's: no other
        // application is shown in its place (a later extension may decide).
        return;
    }
    // No default known: the first by name shows as the default where it stands.
    QCollator collator;
    QxRoleHandlerItemRef first;
    // Only a strictly smaller name replaces the candidate, so of two equal names the earlier entry
    // wins.
    for (const QxRoleHandlerItemRef& entry : std::as_const(allRoleHanlderArray_))
        if (!first || collator.compare(entry->displayName(), first->displayName()) < 0) first = entry;
    curDefaultItem_ = first;
}

void QxRoleHandlerType::makeDefault(const QxRoleHandlerItemRef& item) {
    // A copy: `item` may be an entry of the list itself, which the removal
    // moves over (the list then held another candidate twice and lost this one).
    const QxRoleHandlerItemRef chosen = item;
    curDefaultItem_ = chosen;
    // With [A, B, C] and C chosen, the removal leaves [A, B] and the prepend gives [C, A, B]; an
    // item not yet in the list is simply added in front.
    allRoleHanlderArray_.removeAll(chosen);
    allRoleHanlderArray_.prepend(chosen);
}

bool QxRoleHandlerType::updateDefaultItem(const QxRoleHandlerItemRef& item, bool needSet) {
    if (!item) return false;
    if (needSet) {
        // The default is recorded by bundle identifier, so an application without one is refused
        // before anything is written.
        if (item->bundleID().isEmpty() ||
            !vb::launchservices::setDefaultHandlerForContentType(typeString_, item->bundleID())) {
            vb::logAt(vb::LogLevel::Warning, kLog, "%s did not become the default of %s", qPrintable(item->path()),
                      qPrintable(typeString_));
            return false;
        }
    }
    makeDefault(item);
    return true;
}

bool QxRoleHandlerType::updateDefaultItem(const QxRoleHandlerItemRef& item) {
    if (!item) return false;
    if (typeString_ == QxBrowsersKey || typeString_ == QxMailKey) {
        const QStringList schemes = typeString_ == QxBrowsersKey
                                        ? QStringList{QStringLiteral("http"), QStringLiteral("https")}
                                        : QStringList{QStringLiteral("mailto")};
        // An empty identifier makes this false from the start, and the && below then skips every
        // write; likewise a refused "http" keeps "https" from being tried.
        bool done = !item->bundleID().isEmpty();
        for (const QString& scheme : schemes)
            done = done && vb::launchservices::setDefaultHandlerForURLScheme(scheme, item->bundleID());
        if (!done) {
            vb::logAt(vb::LogLevel::Warning, kLog, "%s did not become the default of %s", qPrintable(item->path()),
                      qPrintable(schemes.join(QLatin1Char(','))));
            return false;
        }
        // The schemes are already set, and "Browsers" or "Mail" is no content type to write, so
        // only memory is updated.
        return updateDefaultItem(item, false);
    }
    return updateDefaultItem(item, true);
}

bool QxRoleHandlerType::addHandlerItem(const QString& applicationPath) {
    if (!applicationPath.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) return false;
    const QxRoleHandlerItemRef made = QxRoleHandlerItem::initWithURL(applicationPath);
    if (!made) return false;
    QList<QxRoleHandlerItemRef> list = allRoleHanlderArray_;
    // When the application is already listed, this is the existing entry, and the list stays as it
    // was.
    const QxRoleHandlerItemRef entry = addRoleHandlerItemToArray(list, made);
    // The list takes the new entry only when the system takes the default.
    const QList<QxRoleHandlerItemRef> before = allRoleHanlderArray_;
    // With [A, B] and a new N the member becomes [A, B, N]; success reorders it to [N, A, B], a
    // refusal puts [A, B] back.
    allRoleHanlderArray_ = list;
    if (updateDefaultItem(entry)) return true;
    allRoleHanlderArray_ = before;
    return false;
}
