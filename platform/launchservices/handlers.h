#pragma once
// The default applications of URL schemes and content types, and what the
// applications declare, as Launch Services answers them.
//
//   const vb::launchservices::Catalogue catalogue = vb::launchservices::Catalogue::load();
//   QString browser = vb::launchservices::defaultApplicationForURLScheme("http", catalogue);
//   vb::launchservices::setDefaultHandlerForURLScheme("http", "com.maker.browser");
//
// The defaults are kept where the Mac keeps them, in "LSHandlers" of the
// user's "~/Library/Preferences/com.apple.LaunchServices.plist" under the
// system root: one dictionary per scheme ("LSHandlerURLScheme") or content
// type ("LSHandlerContentType") naming the application's bundle identifier
// for every role ("LSHandlerRoleAll"). Only that file changes: the Linux
// desktop's own default applications are never touched.
//
// The applications known are those of the application index
// (vb::workspace::installedApplications()); a Catalogue reads each one's
// information list once and answers from it.

#include "platform_launchservices_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vb::launchservices {

// The name the file manager shows for an item: its last component, an
// application's without ".app".
PLATFORM_LAUNCHSERVICES_EXPORT QString displayName(const QString& path);

// Host path of the handlers file under the system root.
PLATFORM_LAUNCHSERVICES_EXPORT QString handlersFile();

// One known application.
struct PLATFORM_LAUNCHSERVICES_EXPORT Application {
    QString path;         // Mac path of the bundle
    QString identifier;   // CFBundleIdentifier ("" when none)
    QString displayName;  // the bundle's name without ".app"
    QVariantMap info;     // its information list (empty when unreadable)
};

class PLATFORM_LAUNCHSERVICES_EXPORT Catalogue {
public:
    // The applications of the index now, with their information lists.
    static Catalogue load();
    // A catalogue of the given applications (tests, fuzzing).
    static Catalogue fromApplications(const QList<Application>& applications);

    const QList<Application>& applications() const { return applications_; }
    // The applications whose "CFBundleURLTypes" name the scheme (case
    // ignored), in index order (Mac paths).
    QStringList applicationsForURLScheme(const QString& scheme) const;
    // The Mac path of the first application with the identifier (case ignored); "" when none.
    QString pathForIdentifier(const QString& identifier) const;
    // The preferred type of a file-name extension: the built-in table's, else
    // the first declaration (exported, then imported) of an application that
    // names it, else a dynamic identifier of our own, the same for the same
    // extension ("dyn.velbrin.ext.<hex of the lower-case extension>").
    QString preferredIdentifierForExtension(const QString& extension) const;
    // A type's declaration ("UTTypeIdentifier", "UTTypeConformsTo",
    // "UTTypeTagSpecification"): an application's, else one made from the
    // built-in table; empty when the type is known to neither.
    QVariantMap declaration(const QString& identifier) const;

private:
    QList<Application> applications_;
    QHash<QString, QVariantMap> declarations_;  // by identifier, the first met
    QHash<QString, QString> extensionTypes_;    // lower-case extension -> identifier of a declaration
};

// The bundle identifier the handlers file names for a scheme or a content
// type (for every role); "" when it names none or cannot be read.
PLATFORM_LAUNCHSERVICES_EXPORT QString defaultHandlerForURLScheme(const QString& scheme);
PLATFORM_LAUNCHSERVICES_EXPORT QString defaultHandlerForContentType(const QString& contentType);

// The default application of a scheme (Mac path): the one the handlers file
// names when it is known, else the first by display name of the applications
// declaring the scheme; "" when there is none.
PLATFORM_LAUNCHSERVICES_EXPORT QString defaultApplicationForURLScheme(const QString& scheme,
                                                                      const Catalogue& catalogue);
// The application that opens files with the extension (Mac path): the one the
// handlers file names for the extension's preferred type, when it is known;
// "" otherwise.
PLATFORM_LAUNCHSERVICES_EXPORT QString applicationForExtension(const QString& extension, const Catalogue& catalogue);

// Make the application with the bundle identifier the default for every
// role. The file is written atomically, in its own format, and read back:
// true only when it then names that application. A file that is there but is
// no dictionary (or whose "LSHandlers" is no array) is left as it is (false).
PLATFORM_LAUNCHSERVICES_EXPORT bool setDefaultHandlerForURLScheme(const QString& scheme, const QString& bundleID);
PLATFORM_LAUNCHSERVICES_EXPORT bool setDefaultHandlerForContentType(const QString& contentType,
                                                                    const QString& bundleID);

}  // namespace vb::launchservices
