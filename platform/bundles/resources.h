#pragma once
// The suite's own resource bundles and localised texts.
//
// Each library and program of the suite is a bundle with an identifier
// ("com.velbrin.tarvon.cleaner"). Its images and ".strings" tables are Qt
// resources under the prefix "/<identifier>/":
//   :/com.velbrin.tarvon.cleaner/Images/flag_fr.svg
//   :/com.velbrin.tarvon.cleaner/en.lproj/Localizable.strings
// CMake: velbrin_resources(TARGET ... IDENTIFIER ... FILES ...) puts the files
// there and gives the target's sources VB_BUNDLE_ID, the identifier that
// QXLOCALESTRING passes as the calling bundle.
//
// A program's identifier comes from its bundle's Info.plist, or is named at
// start (setMainBundleIdentifier); the main bundle's tables are the fallback of
// every text lookup.

#include "platform_bundles_export.h"

#include <QString>
#include <QStringList>

#include "platform/bundles/bundle.h"

namespace vb {

// The program's identifier; lookups in "the main bundle" use it. Until it is
// set (or after it is set to ""), the CFBundleIdentifier of the program's own
// bundle on disk (Bundle::mainBundle()), "" when it runs outside a bundle.
PLATFORM_BUNDLES_EXPORT void setMainBundleIdentifier(const QString& identifier);
PLATFORM_BUNDLES_EXPORT QString mainBundleIdentifier();
// The main bundle's resources (Bundle::fromResources(mainBundleIdentifier())).
PLATFORM_BUNDLES_EXPORT Bundle mainResourceBundle();

// A library declares its identifier so that its bundle is known even before it
// carries any resource. VB_REGISTER_LIBRARY_BUNDLE() does it at load time.
PLATFORM_BUNDLES_EXPORT void registerLibraryBundle(const QString& identifier);
PLATFORM_BUNDLES_EXPORT bool isRegisteredBundle(const QString& identifier);
PLATFORM_BUNDLES_EXPORT QStringList registeredBundleIdentifiers();

// The resource path of the image `name` of a bundle, "" when it has none. Tried
// in Images/ then at the top of the resources, then in the preferred lproj
// folder: <name>.svg, <name>.png, <name>@2x.png, <name>.jpg. A name that already
// carries an image extension is tried as given, then its @2x form. The caller
// loads the file (QIcon, QImage, QSvgRenderer).
PLATFORM_BUNDLES_EXPORT QString imageResourcePath(const QString& bundleId, const QString& name);

// The main bundle's tables that every lookup falls back to, in order.
PLATFORM_BUNDLES_EXPORT const QStringList& fallbackStringTables();

// Localised text of `key` for code of the bundle `callerBundleId`:
//  1. the caller's default table ("Localizable");
//  2. when that has no text, or the text equals the key: the main bundle's
//     tables "Localizable_Cleaner", "Localizable_Home", "QxSecuirty_Localizable",
//     "Localizable_Optimizer", "Localizable_System", "Localizable_Software",
//     "Localizable_ToolBox", "Localizable_Stat", in this order, the first text
//     that differs from the key;
//  3. else the key itself.
// Each table is read in the user's preferred language (English tables only for
// now), parsed once and kept. Safe from any thread.
PLATFORM_BUNDLES_EXPORT QString localString(const QString& key, const QString& callerBundleId);
// Drops every parsed table (after a language change in tests).
PLATFORM_BUNDLES_EXPORT void clearStringTableCache();

}  // namespace vb

// QXLOCALESTRING(key): localString with the bundle of the code that calls it,
// taken from the compile definition VB_BUNDLE_ID of its target.
#ifdef VB_BUNDLE_ID
#define QXLOCALESTRING(key) (::vb::localString((key), QStringLiteral(VB_BUNDLE_ID)))
#define VB_REGISTER_LIBRARY_BUNDLE()                                                                           \
    namespace {                                                                                                \
    const bool vbLibraryBundleRegistered_ = (::vb::registerLibraryBundle(QStringLiteral(VB_BUNDLE_ID)), true); \
    }
#else
#define QXLOCALESTRING(key)                                                      \
    ([]() -> QString {                                                           \
        static_assert(false,                                                     \
                      "QXLOCALESTRING needs VB_BUNDLE_ID: give the target its "  \
                      "bundle with velbrin_resources() or velbrin_bundle_id()"); \
        return {};                                                               \
    }())
#define VB_REGISTER_LIBRARY_BUNDLE() static_assert(false, "VB_REGISTER_LIBRARY_BUNDLE needs VB_BUNDLE_ID")
#endif
