#pragma once
// Bundles: folders that hold a program or library with its information list,
// executable and resources, as the Mac lays them out:
//
//   Foo.app/Contents/Info.plist
//   Foo.app/Contents/MacOS/<CFBundleExecutable>
//   Foo.app/Contents/Resources/{<name>.<type>, <lang>.lproj/...}
//   Foo.app/Contents/{Frameworks, SharedFrameworks, PlugIns, SharedSupport}
//
// A framework keeps the same pieces without "Contents/" (Resources/Info.plist,
// the executable at the top of the bundle), which is also understood.
//
// Where a bundle lives is fixed when it is made, and every path it answers is in
// that same space (`space()`):
//   - Bundle::fromMacPath("/Applications/Mail.app"): a bundle of the Mac's file
//     system, found under the system root (vb::root::hostPath). Answers Mac paths.
//   - Bundle::fromHostPath("/opt/x/Foo.app"): a folder of this machine, such as
//     the suite's own program bundles in the build tree. Answers host paths.
//   - Bundle::fromResources("com.velbrin.tarvon.cleaner"): one of the suite's own
//     resource bundles, compiled in as Qt resources under ":/<identifier>/".
//     Answers resource paths (":/com.velbrin.tarvon.cleaner/Images/x.svg"),
//     which QFile, QImage and QIcon open directly.
// To open a file the bundle answered, pass the answer through `toHost()`.
//
// A bundle that is missing, unreadable or broken answers nothing (empty strings,
// empty lists, an empty information dictionary) and never throws.

#include "platform_bundles_export.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace vb {

class PLATFORM_BUNDLES_EXPORT Bundle {
public:
    enum class Space { Mac, Host, Resource };

    // An invalid bundle (answers nothing).
    Bundle();

    static Bundle fromMacPath(const QString& macPath);
    static Bundle fromHostPath(const QString& hostPath);
    static Bundle fromResources(const QString& identifier);
    // The running program's own bundle on this machine: the ".app" folder around
    // an executable that lies in <name>.app/Contents/MacOS/, else the folder of
    // the executable. Host space.
    static Bundle mainBundle();

    // True when the bundle's folder exists (for a resource bundle: when its
    // resources are compiled in, or its identifier was registered).
    bool isValid() const;
    Space space() const;

    // The bundle's own path, in its space.
    QString path() const;
    // Host path of the bundle folder (for a resource bundle, ":/<identifier>").
    QString hostPath() const;
    // Converts a path this bundle answered into one that can be opened here.
    QString toHost(const QString& pathInSpace) const;

    // Contents/Info.plist, XML or binary; empty when missing or malformed.
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // CFBundleIdentifier (for a resource bundle: the identifier it was made from).
    QString bundleIdentifier() const;
    QString shortVersion() const;    // CFBundleShortVersionString
    QString version() const;         // CFBundleVersion
    QString executableName() const;  // CFBundleExecutable
    // CFBundleDisplayName or CFBundleName from the information list.
    QString name() const;
    // The name a user sees: CFBundleDisplayName / CFBundleName of the preferred
    // localisation's InfoPlist.strings, then of the information list, then the
    // folder name without its extension.
    QString localizedName() const;
    // CFBundleDevelopmentRegion, canonical ("en" when absent).
    QString developmentLocalization() const;

    // Contents/MacOS/<CFBundleExecutable>; empty when the key or the file is
    // missing. The executable may be a symbolic link to a file; in a Mac
    // bundle its target is read as macLinkTarget() reads it.
    QString executablePath() const;
    QString resourcePath() const;           // Contents/Resources
    QString privateFrameworksPath() const;  // Contents/Frameworks
    QString sharedFrameworksPath() const;   // Contents/SharedFrameworks
    QString builtInPlugInsPath() const;     // Contents/PlugIns
    QString sharedSupportPath() const;      // Contents/SharedSupport
    // Empty for a resource bundle, which has no such folders.

    // The first existing "<name>.<type>" (type may be empty: name is then the
    // whole file name) in Resources/<subdirectory>, then in the preferred
    // localisation's lproj folder, then the development localisation's.
    // Nothing when the name, type or subdirectory climbs out with a ".."
    // component.
    QString pathForResource(const QString& name, const QString& type, const QString& subdirectory = {}) const;
    // Every file with the extension (any when empty) in Resources/<subdirectory>,
    // sorted by name; nothing for a subdirectory with a ".." component.
    QStringList pathsForResourcesOfType(const QString& type, const QString& subdirectory = {}) const;

    // The lproj folders: their names without ".lproj" as found ("English", "fr"),
    // and their paths. Sorted by name.
    QStringList localizations() const;
    QStringList lprojPaths() const;
    // The localisation the user's languages select among localizations(), as the
    // folder is named; empty when the bundle has none.
    QString preferredLocalization() const;

    // The text of `key` in the string table `table` ("Localizable" when empty):
    // the preferred localisation's table first, then the development
    // localisation's, then a table outside any lproj folder. Empty optional when
    // no table has the key.
    std::optional<QString> findString(const QString& key, const QString& table = {}) const;
    // As the Mac answers: the text, else `value` when given, else the key.
    QString localizedString(const QString& key, const QString& value = {}, const QString& table = {}) const;

    // Same folder on this machine (a Mac-space and a host-space bundle of one
    // folder are equal).
    bool operator==(const Bundle& other) const;

private:
    struct Data;
    explicit Bundle(std::shared_ptr<const Data> d);
    QString contentsIn() const;  // in-space path holding Info.plist etc.
    std::shared_ptr<const Data> d;
};

// Extensions whose folders the Mac shows as one item (a package): app, bundle,
// framework, plugin, kext, prefPane, wdgt, saver, ... Case-insensitive.
PLATFORM_BUNDLES_EXPORT bool isPackageExtension(const QString& extension);
// By name only: the last path component has a package extension.
PLATFORM_BUNDLES_EXPORT bool hasPackageExtension(const QString& path);
// A folder on disk with a package extension. The path is a Mac path (under the
// system root).
PLATFORM_BUNDLES_EXPORT bool isPackageAtMacPath(const QString& macPath);
// Where the symbolic link at a Mac path points, as a Mac path: a target that
// begins with "/" is a path of the Mac (found under the system root), any
// other is taken from the link's own folder. Empty when the path is no link.
// Whether the target stays inside a bundle is the caller's rule to apply.
PLATFORM_BUNDLES_EXPORT QString macLinkTarget(const QString& macPath);

}  // namespace vb
