#pragma once
// Thumbnails of image files, as the pages show them beside their lists: the
// picture of the file decoded at the size asked, from any thread.
//
//   const QImage picture = vb::ui::thumbnailForFile(path, QSize(128, 128), true);
//   // on the main thread, when it is null: the workspace icon of the path
//
// Only image files give a thumbnail: they are decoded by Qt's image readers
// with the reader's own scaling (shrunk into the size with their aspect kept,
// never enlarged). An image whose header announces more than
// kThumbnailPixelLimit pixels, whose header gives no size, or that does not
// decode to its end is not decoded at all or gives nothing. No icon or pixmap
// is made here, so that it may run off the main thread.

#include "platform_ui_export.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace vb::ui {

// 100 megapixels: the largest picture a thumbnail is decoded from.
inline constexpr qint64 kThumbnailPixelLimit = 100'000'000;

// `macPath` is a Mac path under the system root (a name that is not valid
// UTF-8 as escaped text, platform/files/host_names.h). With `asIcon` the picture
// sits in a white frame with a soft shadow below it, all inside `size`.
// A null image for anything that is not a decodable image file.
PLATFORM_UI_EXPORT QImage thumbnailForFile(const QString& macPath, const QSize& size, bool asIcon);

}  // namespace vb::ui
