/*
 * Finds out which applications can open which links and documents, and publishes the result as
 * lists of types. Both queries do their reading on a background queue with one catalogue for the
 * whole run, build the types in local lists and hand them to the main queue, where the stored
 * array is replaced before the delegate is told. The stored arrays live in a shared state object
 * that queued blocks hold only weakly, so a result that arrives after the manager is gone is
 * dropped without a callback.
 */
#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"

#include <QHash>
#include <QMap>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/launchservices/handlers.h"
#include "platform/values/typed_read.h"

namespace {

using vb::launchservices::Catalogue;

// A pseudo-type for a URL scheme: its default first, then every application
// that declares the scheme, once each.
QxRoleHandlerTypeRef schemeType(const QString& key, const QString& scheme, const Catalogue& catalogue) {
    // Without an openable default there is no type at all, even when other applications declare
    // the scheme.
    const QxRoleHandlerItemRef defaultItem =
        QxRoleHandlerItem::initWithURL(vb::launchservices::defaultApplicationForURLScheme(scheme, catalogue));
    if (!defaultItem) return nullptr;
    // Starting from the default keeps it first; when the catalogue lists it again below, it is
    // recognised as the same application and not added, and paths that give no item are skipped.
    QList<QxRoleHandlerItemRef> handlers{defaultItem};
    for (const QString& path : catalogue.applicationsForURLScheme(scheme))
        QxRoleHandlerManager::addRoleHandlerItemToArray(handlers, QxRoleHandlerItem::initWithURL(path));
    return QxRoleHandlerType::initWithSpecType(key, handlers, defaultItem);
}

// The extensions an application's information list declares, as written.
QStringList declaredExtensions(const QVariantMap& info, const Catalogue& catalogue) {
    QStringList extensions;
    QList<QVariantMap> declarations;
    for (const QVariant& entry : vb::read::array(info, QStringLiteral("CFBundleDocumentTypes"))) {
        if (!vb::read::isDictionary(entry)) continue;
        const QVariantMap type = entry.toMap();
        const QVariant listed = type.value(QStringLiteral("CFBundleTypeExtensions"));
        // A list of extensions settles this document type, even an empty one; its content types
        // are looked up only when there is no such list.
        if (vb::read::isArray(listed)) {
            for (const QVariant& e : listed.toList()) extensions << vb::read::string(e);
            continue;
        }
        for (const QVariant& uti : vb::read::array(type, QStringLiteral("LSItemContentTypes"))) {
            const QVariantMap declaration = catalogue.declaration(vb::read::string(uti));
            if (!declaration.isEmpty()) declarations << declaration;
        }
    }
    // Types the application exports count as declared too, whether or not one of its document
    // types mentions them.
    for (const QVariant& entry : vb::read::array(info, QStringLiteral("UTExportedTypeDeclarations")))
        if (vb::read::isDictionary(entry)) declarations << entry.toMap();
    for (const QVariantMap& declaration : std::as_const(declarations)) {
        const QVariant tag = vb::read::dictionary(declaration, QStringLiteral("UTTypeTagSpecification"))
                                 .value(QStringLiteral("public.filename-extension"));
        // The tag may be a list or a single text, and both forms are accepted.
        if (vb::read::isArray(tag))
            for (const QVariant& e : tag.toList()) extensions << vb::read::string(e);
        else
            extensions << vb::read::string(tag);
    }
    // An empty text left in would become an extension of its own in queryAllTypes().
    extensions.removeAll(QString());
    return extensions;
}

}  // namespace

// Has to be owned by a shared_ptr, since the queries take weak_from_this() to see later whether
// the manager still exists.
struct QxRoleHandlerManager::Impl : std::enable_shared_from_this<QxRoleHandlerManager::Impl> {
    QList<QxRoleHandlerTypeRef> defaultRoleHanderArray;
    QList<QxRoleHandlerTypeRef> allRoleHanderArray;
};

QxRoleHandlerManager* QxRoleHandlerManager::shareManager() {
    // Never deleted, so blocks still queued for the shared manager find its state.
    static QxRoleHandlerManager* const instance = new QxRoleHandlerManager;
    return instance;
}

QxRoleHandlerManager::QxRoleHandlerManager() : d(std::make_shared<Impl>()) {}
QxRoleHandlerManager::~QxRoleHandlerManager() = default;

// The returned list is a copy, but its types are shared: a default changed through one holder
// shows for all. The queries write the arrays on the main queue without a lock, so read them
// there.
QList<QxRoleHandlerTypeRef> QxRoleHandlerManager::baseRoleHanderArray() const { return d->defaultRoleHanderArray; }
QList<QxRoleHandlerTypeRef> QxRoleHandlerManager::allRoleHanderArray() const { return d->allRoleHanderArray; }

bool QxRoleHandlerManager::setDefaultRoleHandlerItem(const QxRoleHandlerTypeRef& type,
                                                     const QxRoleHandlerItemRef& item) {
    return type && type->updateDefaultItem(item);
}

// Loads a fresh catalogue on the calling thread and leaves the stored base array untouched.
QxRoleHandlerTypeRef QxRoleHandlerManager::browserHandlerArray() const {
    return schemeType(QxBrowsersKey, QStringLiteral("http"), Catalogue::load());
}

QxRoleHandlerTypeRef QxRoleHandlerManager::mailHandlerType() const {
    return schemeType(QxMailKey, QStringLiteral("mailto"), Catalogue::load());
}

void QxRoleHandlerManager::addRoleHandlerItemToArray(QList<QxRoleHandlerItemRef>& array,
                                                     const QxRoleHandlerItemRef& item) {
    QxRoleHandlerType::addRoleHandlerItemToArray(array, item);
}

void QxRoleHandlerManager::startQueryBaseRoleHandler(QxRoleHandlerManagerDelegate* delegate) {
    const vb::WeakDelegate<QxRoleHandlerManagerDelegate> page = delegate;
    vb::dispatch::asyncGlobal([self = d->weak_from_this(), page] {
        vb::sleepForSeconds(0.5);
        const Catalogue catalogue = Catalogue::load();
        QList<QxRoleHandlerTypeRef> types;
        // The order here is the order in the array: browsers, then mail, with a type that cannot
        // be made left out.
        for (const auto& [key, scheme] :
             {std::pair{QxBrowsersKey, QStringLiteral("http")}, std::pair{QxMailKey, QStringLiteral("mailto")}})
            if (QxRoleHandlerTypeRef type = schemeType(key, scheme, catalogue)) types << type;
        vb::dispatch::asyncMain([self, page, types] {
            const auto impl = self.lock();
            if (!impl) return;
            // Stored before the callback, so the delegate already reads the new list from
            // baseRoleHanderArray().
            impl->defaultRoleHanderArray = types;
            if (QxRoleHandlerManagerDelegate* p = page.get()) p->roleHandlerQueryEnd();
        });
    });
}

QList<QxRoleHandlerTypeRef> QxRoleHandlerManager::queryAllTypes(const std::shared_ptr<const Catalogue>& catalogue,
                                                                QxRoleHandlerManagerDelegate* progress) {
    const QList<vb::launchservices::Application>& applications = catalogue->applications();
    const qsizetype n = applications.size();
    // Lower-case extension -> the applications declaring it, in the order met.
    QMap<QString, QStringList> byExtension;
    qsizetype counted = 0;
    for (const vb::launchservices::Application& application : applications) {
        if (application.info.isEmpty()) continue;
        for (const QString& extension : declaredExtensions(application.info, *catalogue)) {
            QStringList& paths = byExtension[extension.toLower()];
            // An application that declares both "TXT" and "txt" is listed once under "txt".
            if (!paths.contains(application.path)) paths << application.path;
        }
        // The fraction is sent before counting, so four applications give 0, 0.25, 0.5 and 0.75,
        // and the final 1 comes after the loop. Those without an information list are not counted,
        // which makes the last step larger. A stop ends only the gathering: what was found so far,
        // this application included, is still turned into types.
        if (progress && progress->progressValue(float(counted) / float(n))) break;
        ++counted;
    }
    if (progress) progress->progressValue(1.0f);

    QHash<QString, QxRoleHandlerItemRef> handlers;
    handlers.reserve(20);
    QList<QxRoleHandlerTypeRef> types;
    QHash<QString, QxRoleHandlerTypeRef> byType;
    // The map runs in alphabetical order of extension, which fixes the order of the types and lets
    // a type's first extension decide its default before the later ones.
    for (auto it = byExtension.cbegin(); it != byExtension.cend(); ++it) {
        const QString uti = catalogue->preferredIdentifierForExtension(it.key());
        QList<QxRoleHandlerItemRef> list;
        for (const QString& path : it.value()) {
            auto cached = handlers.constFind(path);
            // A path that gives no item is remembered as null, so its bundle is not opened again
            // for the next extension; a good item is one object shared by all its types.
            if (cached == handlers.cend()) cached = handlers.insert(path, QxRoleHandlerItem::initWithURL(path));
            if (*cached) list << *cached;
        }
        // Skipping before the lookup below keeps types without a usable application out of the
        // result.
        if (list.isEmpty()) continue;
        // Extensions with the same identifier meet in one type: if "htm" and "html" both resolve
        // to "public.html", the first creates it and the second only adds to it. The reference
        // stays valid because nothing else is inserted into the hash during this pass.
        QxRoleHandlerTypeRef& type = byType[uti];
        if (!type) {
            type = QxRoleHandlerType::initWithType(it.key(), catalogue);
            type->setTypeString(uti);
            types << type;
        }
        type->updateTypesAndArray(it.key(), list);
    }
    return types;
}

void QxRoleHandlerManager::startQueryAllRoleHandler(QxRoleHandlerManagerDelegate* delegate) {
    const vb::WeakDelegate<QxRoleHandlerManagerDelegate> page = delegate;
    vb::dispatch::asyncGlobal([self = d->weak_from_this(), page, delegate] {
        // Each type keeps a shared pointer to this catalogue, so it stays in memory as long as one
        // of them does.
        const auto catalogue = std::make_shared<const Catalogue>(Catalogue::load());
        const QList<QxRoleHandlerTypeRef> types = queryAllTypes(catalogue, delegate);
        vb::dispatch::asyncMain([self, page, types] {
            const auto impl = self.lock();
            if (!impl) return;
            // A query stopped by its delegate arrives here as well, replacing the array with its
            // partial result and reporting the end as usual.
            impl->allRoleHanderArray = types;
            if (QxRoleHandlerManagerDelegate* p = page.get()) p->roleHandlerQueryEnd();
        });
    });
}
