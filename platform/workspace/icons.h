#pragma once
// Icons of files, folders, applications and file types, from the freedesktop
// icon theme (Adwaita on Debian). Needs a QGuiApplication for pixmaps and images.
// Lives in its own target (platform_workspace_icons, Qt Gui) so that engines
// that never draw need not link Gui.

#include "platform_workspace_icons_export.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace vb {
class Bundle;
}

namespace vb::workspace {

// The icon of the item at a Mac path: a folder, an application (its own PNG or
// SVG icon when the bundle names one in CFBundleIconFile, else the theme's
// application icon), another package, or a file by its content type. A missing
// item is iconed by its name's extension.
PLATFORM_WORKSPACE_ICONS_EXPORT QIcon iconForFile(const QString& macPath);
// The icon of a file type: an extension ("pdf"), a MIME type ("text/plain") or
// one of the type names "public.folder", "com.apple.application-bundle".
PLATFORM_WORKSPACE_ICONS_EXPORT QIcon iconForFileType(const QString& type);
// The icon drawn at size x size (16 and 32 are the sizes the suite shows).
PLATFORM_WORKSPACE_ICONS_EXPORT QImage iconImage(const QIcon& icon, int size = 32);

// The icon of the item at a Mac path drawn at size x size, as
// iconImage(iconForFile(macPath), size) draws it, for any thread: it reads
// the image files itself (the application's own icon, else the theme's file,
// Adwaita then hicolor) and never touches QIcon or QPixmap, which belong to
// the main thread.
PLATFORM_WORKSPACE_ICONS_EXPORT QImage iconImageForFile(const QString& macPath, int size = 32);

// The icon of a file type drawn at size x size, as iconImage(iconForFileType(type),
// size) draws it, for any thread (the theme's files read as iconImageForFile
// reads them).
PLATFORM_WORKSPACE_ICONS_EXPORT QImage iconImageForFileType(const QString& type, int size = 32);

// The theme's icon of the first of these names it has (the generic text
// icon when it has none) drawn at size x size, as iconImage(QIcon::fromTheme(
// name), size) draws it, for any thread. Drawn once per names and size.
PLATFORM_WORKSPACE_ICONS_EXPORT QImage iconImageForThemeNames(const QStringList& names, int size = 32);

// The icon a bundle names itself ("CFBundleIconFile": an SVG or PNG among its
// resources) drawn as iconImageForFile draws it; null when it names none or
// the file cannot be read. For a bundle anywhere, also outside the Mac's tree.
PLATFORM_WORKSPACE_ICONS_EXPORT QImage bundleIconImage(const Bundle& bundle, int size = 32);

}  // namespace vb::workspace
