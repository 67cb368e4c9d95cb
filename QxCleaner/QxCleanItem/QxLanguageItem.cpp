/*
 * Fills a group with language folders, either for one language or for one application. Whether
 * languageKey_ is empty decides the route on each addItem call, so the key must be settled before
 * folders are added. Both routes set the child's size before appendChild, which adds it to the
 * group's total.
 */
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"

#include "QxCleaner/QxCleanPaths.h"
#include "platform/bundles/locale.h"

std::shared_ptr<QxLanguageItem> QxLanguageItem::initWithLanguageKey(const QString& languageKey) {
    auto item = std::make_shared<QxLanguageItem>();
    const QString canonical = vb::canonicalLanguageIdentifier(languageKey);
    // A key with no canonical form is kept as given; left empty, it would send addItem down the
    // by-application route.
    item->languageKey_ = canonical.isEmpty() ? languageKey : canonical;
    item->setItemName(qxLanguageName(item->languageKey_));
    item->itemImage_.setImage(qxLanguageFlag(item->languageKey_));
    return item;
}

std::shared_ptr<QxLanguageItem> QxLanguageItem::initWithPath(const QString& path) {
    auto item = std::make_shared<QxLanguageItem>();
    item->appPath_ = path;
    const QxFilePath app = QxFilePath::fromListing(path);
    item->setItemName(qxLastPathComponent(app.displayPath()));
    item->itemImage_ = QxLazyIcon(app.path);
    return item;
}

void QxLanguageItem::addItem(const QString& path, const QString& /*parantPath*/) {
    if (languageKey_.isEmpty())
        addByApplication(path);
    else
        addByLanguage(path);
}

void QxLanguageItem::addByLanguage(const QString& lprojPath) {
    // The application around the folder: strip components until one ends in
    // ".app". At the top of the tree there is no application: add nothing.
    QString appPath = lprojPath;
    // "/Applications/Foo.app/Contents/Resources/fr.lproj" reaches "/Applications/Foo.app" after
    // three steps.
    while (qxPathExtension(appPath) != QLatin1String("app")) {
        const QString parent = qxDeletingLastPathComponent(appPath);
        // A parent equal to its own path would otherwise loop forever.
        if (parent.isEmpty() || parent == appPath) return;
        appPath = parent;
    }
    const std::uint64_t size = qxSizeAtPath(lprojPath);
    if (size == 0) return;

    auto child = QxCleanDataItem::initWithPath(appPath);
    // Name and icon stay the application's, but the path must become the folder's, or actions on
    // the child would hit the whole application.
    child->setFilePath(lprojPath);
    child->setFileSize(size);
    appendChild(child);
}

void QxLanguageItem::addByApplication(const QString& lprojPath) {
    const std::uint64_t size = qxSizeAtPath(lprojPath);
    if (size == 0) return;

    const QString language = qxBaseName(lprojPath);
    auto child = std::make_shared<QxCleanDataItem>();
    child->setFileIcon(qxLanguageFlag(language));
    child->setFilePath(lprojPath);
    child->setFileSize(size);
    // With no known name this is empty, so the child shows only under an empty search text.
    child->setItemName(qxLanguageName(language));
    appendChild(child);
}
