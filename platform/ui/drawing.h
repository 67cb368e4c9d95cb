#pragma once
// Drawing helpers for the views: named images from a bundle at any scale,
// per-corner rounded rectangles, gradients at an angle, clip paths, ring
// sectors, text with attributed ranges and shadows, grey copies of images.
//
// Images are QImages whose devicePixelRatio is their scale, so
// imagePointSize() is the size the views lay out with.
//
//   QImage icon = vb::ui::imageNamed("com.velbrin.tarvon.uicommon", "switch", 2.0);
//   vb::ui::drawImage(p, icon, view->qtRect({0, 0, 57, 20}));

#include "platform_ui_export.h"

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace vb::ui {

// --- images ----------------------------------------------------------------------

// The image `name` (without extension) of the bundle's resources, rendered at
// `scale` device pixels per point: SVG drawn at that scale, bitmaps scaled
// (a "name@2x" bitmap is preferred from scale 1.5 on). Null when missing.
PLATFORM_UI_EXPORT QImage imageNamed(const QString& bundleIdentifier, const QString& name, qreal scale = 1.0);
// The same from a file or resource path.
PLATFORM_UI_EXPORT QImage imageFromPath(const QString& path, qreal scale = 1.0);
// Size in points (pixels / devicePixelRatio).
PLATFORM_UI_EXPORT QSizeF imagePointSize(const QImage& image);
// Draws the whole image (or `source`, in points) into `target` (painter
// coordinates), scaled to fit it.
PLATFORM_UI_EXPORT void drawImage(QPainter& painter, const QImage& image, const QRectF& target, qreal opacity = 1.0,
                                  const QRectF& source = QRectF());
// A copy with saturation 0 (luminance kept, alpha kept).
PLATFORM_UI_EXPORT QImage desaturatedCopy(const QImage& image);
// A copy of the image at `opacity`.
PLATFORM_UI_EXPORT QImage imageWithOpacity(const QImage& image, qreal opacity);

// --- shapes ----------------------------------------------------------------------

struct PLATFORM_UI_EXPORT CornerRadii {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;  // as seen on screen
};
PLATFORM_UI_EXPORT QPainterPath roundedRectPath(const QRectF& rect, CornerRadii radii);
PLATFORM_UI_EXPORT QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

// A ring sector around `centre` (painter coordinates) between two radii.
// Angles in degrees, counter-clockwise from the positive x axis as seen on
// screen; `clockwise` runs the outer arc the other way.
PLATFORM_UI_EXPORT QPainterPath ringSectorPath(QPointF centre, qreal outerRadius, qreal innerRadius, qreal startDegrees,
                                               qreal endDegrees, bool clockwise = false);

// Fills `path` with a linear gradient through `stops`, running at `angle`
// degrees across the path's bounds (0: left to right, 90: bottom to top as seen
// on screen; in a flipped view pass flipped = true and 90 runs top to bottom).
PLATFORM_UI_EXPORT void fillGradient(QPainter& painter, const QPainterPath& path, const QGradientStops& stops,
                                     qreal angleDegrees, bool flipped = false);
PLATFORM_UI_EXPORT void fillGradient(QPainter& painter, const QRectF& rect, const QGradientStops& stops,
                                     qreal angleDegrees, bool flipped = false);
// Evenly spaced stops.
PLATFORM_UI_EXPORT QGradientStops gradientStops(const QList<QColor>& colors);

// Saves the painter, intersects its clip with `path`, restores when it ends.
class PLATFORM_UI_EXPORT ClipScope {
public:
    ClipScope(QPainter& painter, const QPainterPath& path);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    QPainter& painter_;
};

// --- text ------------------------------------------------------------------------------

struct PLATFORM_UI_EXPORT Shadow {
    QPointF offset{0, -1};  // y up: (0, -1) falls one point below the text
    qreal blurRadius = 0;
    QColor color = QColor(0, 0, 0, 85);
};

struct PLATFORM_UI_EXPORT TextAttributes {
    TextAttributes() = default;
    TextAttributes(QFont f, QColor color) : font(std::move(f)), foregroundColor(color) {}

    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<bool> underline;
    std::optional<Shadow> shadow;
    std::optional<QString> link;  // drawn underlined in the link colour unless told otherwise
};

// A text with attributes over ranges, drawn in one paragraph.
class PLATFORM_UI_EXPORT AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(QString text, TextAttributes attributes = {});

    const QString& string() const { return text_; }
    int length() const { return int(text_.size()); }
    void append(const QString& text, const TextAttributes& attributes = {});
    // Later attributes win over earlier ones where ranges overlap.
    void addAttributes(int start, int length, const TextAttributes& attributes);
    void setBaseAttributes(const TextAttributes& attributes) { base_ = attributes; }
    // Effective attributes at an index (base, then the ranges in order).
    TextAttributes attributesAt(int index) const;
    // Whether any range carries attributes of its own (else the base holds throughout).
    bool hasRangeAttributes() const { return !ranges_.isEmpty(); }

    enum Alignment { Left, Right, Center };
    // Size of the text laid out in one line (width <= 0) or wrapped to `width`.
    QSizeF size(qreal width = 0) const;
    // Draws inside `rect` (painter coordinates), top-aligned, wrapping when the
    // text is wider; returns the rectangle used.
    QRectF draw(QPainter& painter, const QRectF& rect, Alignment alignment = Left, bool wrap = true) const;

private:
    struct Range {
        int start, length;
        TextAttributes attributes;
    };
    QString text_;
    TextAttributes base_;
    QList<Range> ranges_;
};

// Plain text with one set of attributes.
PLATFORM_UI_EXPORT QRectF drawText(QPainter& painter, const QString& text, const QRectF& rect,
                                   const TextAttributes& attributes,
                                   AttributedString::Alignment alignment = AttributedString::Left);
// `text` cut in the middle to fit `width` in `font` (an ellipsis in place of
// what is cut). On the main thread each text, font and width is measured once
// and kept for the paints that follow (the oldest fall out).
PLATFORM_UI_EXPORT QString middleElided(const QString& text, const QFont& font, qreal width);
// Text centred vertically in `rect`.
PLATFORM_UI_EXPORT QRectF drawTextCentredVertically(QPainter& painter, const AttributedString& text, const QRectF& rect,
                                                    AttributedString::Alignment alignment = AttributedString::Left);

// Blurs the alpha of an ARGB image in place (three box passes ~ Gaussian).
PLATFORM_UI_EXPORT void blurImage(QImage& image, qreal radius);

}  // namespace vb::ui
