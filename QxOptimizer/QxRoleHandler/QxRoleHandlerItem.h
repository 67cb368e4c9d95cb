#pragma once
// Default applications: one application that can open a kind of document or
// link (QxRoleHandlerItem), one kind with its applications and its default
// (QxRoleHandlerType), and the pseudo-kinds of web and mail links.
//
//   auto type = std::make_shared<QxRoleHandlerType>();
//   type->setTypeString("public.plain-text");
//   type->updateTypesAndArray("txt", handlers);     // default from Launch Services
//   if (!type->updateDefaultItem(chosen)) ...       // the system did not take it
//
// Types and handlers are built on a query's background queue and used on the
// main thread after the hand-over; changing a default runs on the main thread.

#include "qxoptimizer_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vb::launchservices {
class Catalogue;
}

// The pseudo-types of web browsers ("http") and mail programs ("mailto").
QXOPTIMIZER_EXPORT extern const QString QxBrowsersKey;  // "Browsers"
QXOPTIMIZER_EXPORT extern const QString QxMailKey;      // "Mail"

class QXOPTIMIZER_EXPORT QxRoleHandlerItem {
public:
    // The application bundle at a Mac path; nullptr when nothing readable as a
    // bundle is there.
    static std::shared_ptr<QxRoleHandlerItem> initWithURL(const QString& path);

    const QString& displayName() const { return displayName_; }
    // "CFBundleShortVersionString", else "CFBundleVersion".
    const QString& bundleVersion() const { return bundleVersion_; }
    const QString& bundleID() const { return bundleID_; }
    const QString& path() const { return path_; }
    // "<name> <version>".
    QString displayNameWithVersion() const;
    // The workspace icon at kIconSize × kIconSize, drawn on first use (main
    // thread, with a QGuiApplication).
    static constexpr int kIconSize = 36;
    QImage iconImage() const;

    // One application: equal bundle identifiers, or, when either has none,
    // equal canonical bundle paths.
    bool isSameApplication(const QxRoleHandlerItem& other) const;

private:
    QString displayName_, bundleVersion_, bundleID_, path_, canonicalPath_;
    mutable std::optional<QImage> icon_;
};
using QxRoleHandlerItemRef = std::shared_ptr<QxRoleHandlerItem>;

class QXOPTIMIZER_EXPORT QxRoleHandlerType {
public:
    // An empty type; the identifier is set with setTypeString(). The catalogue
    // answers what Launch Services knows (loaded on first need when none is given).
    explicit QxRoleHandlerType(std::shared_ptr<const vb::launchservices::Catalogue> catalogue = nullptr);
    static std::shared_ptr<QxRoleHandlerType> initWithType(
        const QString& extension, std::shared_ptr<const vb::launchservices::Catalogue> catalogue = nullptr);
    // A pseudo-type with its handlers and default, no extensions.
    static std::shared_ptr<QxRoleHandlerType> initWithSpecType(const QString& key,
                                                               const QList<QxRoleHandlerItemRef>& handlers,
                                                               const QxRoleHandlerItemRef& defaultItem);

    const QString& typeString() const { return typeString_; }
    void setTypeString(const QString& type) { typeString_ = type; }
    const QStringList& extensionArray() const { return extensionArray_; }
    const QList<QxRoleHandlerItemRef>& allRoleHanlderArray() const { return allRoleHanlderArray_; }
    const QxRoleHandlerItemRef& curDefaultItem() const { return curDefaultItem_; }
    // The extensions joined by "," (no blanks), or the type when it has none.
    QString displayTypeString() const;

    // Adds an extension (lower case) with its handlers, once. The first
    // extension that brings handlers decides the default: the application
    // Launch Services names for it (made and put first when the list lacks
    // it; none when it cannot be opened, so that no other application passes
    // for the system's default), else, when Launch Services names none, the
    // first handler by display name, left in its place.
    void updateTypesAndArray(const QString& extension, const QList<QxRoleHandlerItemRef>& handlers);

    // The array's entry for the same application, or the handler after appending it.
    static QxRoleHandlerItemRef addRoleHandlerItemToArray(QList<QxRoleHandlerItemRef>& array,
                                                          const QxRoleHandlerItemRef& item);
    // The user's choice of an application (Mac path of its bundle): its entry
    // (added when new) becomes the default through updateDefaultItem(). False,
    // and nothing changed, for anything that is no application bundle.
    bool addHandlerItem(const QString& applicationPath);
    // Makes the handler the system's default: "http" and "https" for the
    // browsers, "mailto" for mail, the content type otherwise. The type's
    // default and order change only when the handlers file, read back, names it.
    bool updateDefaultItem(const QxRoleHandlerItemRef& item);
    // Makes the handler the default in memory (first in the list) and, with
    // `needSet`, for the content type in Launch Services first; false (and
    // nothing changed) for no handler or a write that did not take.
    bool updateDefaultItem(const QxRoleHandlerItemRef& item, bool needSet);

private:
    const vb::launchservices::Catalogue& catalogue();
    void makeDefault(const QxRoleHandlerItemRef& item);

    QString typeString_;
    QStringList extensionArray_;
    QList<QxRoleHandlerItemRef> allRoleHanlderArray_;
    QxRoleHandlerItemRef curDefaultItem_;
    std::shared_ptr<const vb::launchservices::Catalogue> catalogue_;
};
using QxRoleHandlerTypeRef = std::shared_ptr<QxRoleHandlerType>;
