/*
 * Composes a button face from three bundle pieces and a title. The plain-string overload wraps its
 * title in white and hands over to the attributed one, which loads the pieces through
 * imageForBundle, lays them along the bottom edge with drawPiece and draws the title last, on top
 * of them. The scale is settled before loading, so pieces and canvas share one pixel density.
 */
#include "QxBaseImageUtil/QxBaseImageUtil.h"

#include "platform/bundles/resources.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <optional>

VB_REGISTER_LIBRARY_BUNDLE()

namespace {

// A scale of 0 or less means the primary screen's, or 1 when there is no screen. A positive scale
// passes unchanged, so resolving it a second time is harmless.
qreal effectiveScale(qreal scale) {
    if (scale > 0) return scale;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
}

// A piece at its own size, its bottom edge on the image's bottom edge (the
// pieces stand at y 0 of a bottom-up image), or stretched to `width`.
void drawPiece(QPainter& painter, const QImage& piece, qreal x, qreal imageHeight,
               std::optional<qreal> width = std::nullopt) {
    if (piece.isNull()) return;
    const QSizeF size = vb::ui::imagePointSize(piece);
    const qreal w = width.value_or(size.width());
    if (w <= 0) return;
    vb::ui::drawImage(painter, piece, QRectF(x, imageHeight - size.height(), w, size.height()));
}

}  // namespace

vb::Bundle QxBaseImageUtil::libraryBundle() { return vb::Bundle::fromResources(QStringLiteral(VB_BUNDLE_ID)); }

QImage QxBaseImageUtil::imageForBundle(const vb::Bundle& bundle, const QString& name, qreal scale) {
    if (name.isEmpty() || !bundle.isValid()) return {};
    scale = effectiveScale(scale);
    if (bundle.space() == vb::Bundle::Space::Resource)
        return vb::ui::imageNamed(bundle.bundleIdentifier(), name, scale);
    // A bundle on disk: the name as given when it carries an extension, else
    // the image types in order.
    const QString suffix = QFileInfo(name).suffix();
    // A dot in the name need not mark a file type: "logo.v2" is tried as it stands first, then as
    // "logo.v2.svg", "logo.v2.png" and so on.
    QStringList tries;
    if (!suffix.isEmpty()) tries << bundle.pathForResource(name, {});
    for (const char* type : {"svg", "png", "tiff", "tif", "jpg", "jpeg", "gif", "bmp"})
        tries << bundle.pathForResource(name, QString::fromLatin1(type));
    // The first path found decides, even when its image turns out null; later types are not tried
    // after it.
    for (const QString& path : tries)
        if (!path.isEmpty()) return vb::ui::imageFromPath(bundle.toHost(path), scale);
    return {};
}

QImage QxBaseImageUtil::baseButtonImage(int type, QSizeF size, const QString& title, qreal scale) {
    if (size.isEmpty()) return {};
    vb::ui::TextAttributes white;
    white.foregroundColor = QColor(Qt::white);
    return baseButtonImage(type, size, vb::ui::AttributedString(title, white), vb::ui::AttributedString::Center, scale);
}

QImage QxBaseImageUtil::baseButtonImage(int type, QSizeF size, const vb::ui::AttributedString& title,
                                        vb::ui::AttributedString::Alignment alignment, qreal scale) {
    if (size.isEmpty()) return {};
    scale = effectiveScale(scale);
    const vb::Bundle bundle = libraryBundle();
    const QImage left = imageForBundle(bundle, QStringLiteral("buttonType%1_l").arg(type), scale);
    const QImage right = imageForBundle(bundle, QStringLiteral("buttonType%1_r").arg(type), scale);
    const QImage centre = imageForBundle(bundle, QStringLiteral("buttonType%1_c").arg(type), scale);

    const qreal w = size.width(), h = size.height();
    // Rounded up to whole pixels, so a fractional size is not cut off: 30.5 points at scale 1 give
    // 31 rows.
    QImage image(QSize(int(std::ceil(w * scale)), int(std::ceil(h * scale))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal leftWidth = vb::ui::imagePointSize(left).width();
    const qreal rightWidth = vb::ui::imagePointSize(right).width();
    // With w 96 and caps of 10 the centre gets 76. When the caps are wider than the button this
    // goes negative: drawPiece then skips the centre, and the right cap, starting at w -
    // rightWidth, still ends at the right edge but overlaps the left one.
    const qreal middleWidth = w - leftWidth - rightWidth;
    drawPiece(painter, left, 0, h);
    drawPiece(painter, centre, leftWidth, h, middleWidth);
    drawPiece(painter, right, leftWidth + middleWidth, h);
    // The title's rectangle is (0, (title height - h) / 2, w, h) counted from
    // the bottom, which puts the text's middle on the image's middle.
    const qreal titleHeight = title.size().height();
    title.draw(painter, QRectF(0, (h - titleHeight) / 2, w, h), alignment);
    return image;
}
