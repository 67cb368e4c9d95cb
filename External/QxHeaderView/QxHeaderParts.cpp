/*
 * Draws the header bar's labels, images, busy mark and buttons, and finds the pictures and texts
 * they show. The setters of the label and the image view store a value and ask for a repaint; the
 * layout is worked out afresh while drawing, so there is no cached layout to keep in step. The
 * spinner works alike, with an animation callback feeding the phase it paints. The button cell
 * adds a hover state, which depends on tracking areas being installed for it. The lookups ask the
 * application's bundle before the library's own.
 */
#include "External/QxHeaderView/QxHeaderParts.h"

#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

VB_REGISTER_LIBRARY_BUNDLE()

namespace {
constexpr qreal kImageScale = 2.0;
constexpr qreal kTextInset = 2.0;  // a label's text starts two points in from its sides
const QString kEllipsis = QStringLiteral("\u2026");
}  // namespace

QImage qxHeaderImage(const QString& name) {
    const QString main = vb::mainBundleIdentifier();
    if (!main.isEmpty()) {
        QImage image = vb::ui::imageNamed(main, name, kImageScale);
        if (!image.isNull()) return image;
    }
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, kImageScale);
}

// A miss in the application's table is recognised by getting the key itself back. An application
// entry whose text equals its key therefore counts as missing too, and the library's table is
// asked next.
QString qxHeaderText(const QString& key) {
    const QString main = vb::mainBundleIdentifier();
    if (!main.isEmpty()) {
        const QString text = vb::localString(key, main);
        if (text != key) return text;
    }
    return QXLOCALESTRING(key);
}

// One placeholder is filled per call: "%@ of %@" with "3" gives "3 of %@". A format without a
// placeholder comes back unchanged.
QString qxFormatObject(const QString& format, const QString& argument) {
    QString text = format;
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0) text.replace(at, 2, argument);
    return text;
}

// --- QxHeaderTextField -----------------------------------------------------------------------------

QxHeaderTextField::QxHeaderTextField(const QRectF& frame, QWidget* parent)
    : vb::ui::View(frame, parent), font_(vb::ui::look::font(vb::ui::look::Body)) {}

QString QxHeaderTextField::stringValue() const { return attributed_ ? attributed_->string() : text_; }

void QxHeaderTextField::setStringValue(const QString& text) {
    // The plain and the attributed value exclude each other: each setter clears the other store,
    // and attributed_ wins wherever both could be read.
    text_ = text;
    attributed_.reset();
    setNeedsDisplay();
}

vb::ui::AttributedString QxHeaderTextField::attributedStringValue() const {
    if (attributed_) return *attributed_;
    // Styled on each call, so a later change of font or colour reaches a plain value but leaves an
    // attributed one alone.
    return vb::ui::AttributedString(text_, vb::ui::TextAttributes(font_, color_));
}

void QxHeaderTextField::setAttributedStringValue(const vb::ui::AttributedString& text) {
    attributed_ = text;
    text_.clear();
    setNeedsDisplay();
}

void QxHeaderTextField::setAlignment(vb::ui::AttributedString::Alignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void QxHeaderTextField::setTextColor(const QColor& color) {
    color_ = color;
    setNeedsDisplay();
}

void QxHeaderTextField::setFont(const QFont& font) {
    font_ = font;
    setNeedsDisplay();
}

void QxHeaderTextField::setTruncatesLastVisibleLine(bool truncates) {
    truncates_ = truncates;
    setNeedsDisplay();
}

vb::ui::AttributedString QxHeaderTextField::fitted() const {
    const vb::ui::AttributedString full = attributedStringValue();
    // The same inset is taken off again when drawing, so a 280 point field has 276 points for
    // text. Measuring and drawing must agree on it.
    const qreal room = bounds().width() - 2 * kTextInset;
    if (!truncates_ || full.length() == 0 || full.size().width() <= room) return full;
    // The first `keep` characters, each with its own attributes, and the ellipsis.
    auto cut = [&full](int keep) {
        vb::ui::AttributedString out;
        for (int i = 0; i < keep; ++i) out.append(full.string().mid(i, 1), full.attributesAt(i));
        // With keep at 0 the ellipsis takes the style of character 0, which exists because an
        // empty text has already been returned above.
        out.append(kEllipsis, full.attributesAt(std::max(0, keep - 1)));
        return out;
    };
    // The longest head that fits with the ellipsis (none at all when even that is too wide).
    int lo = 0, hi = full.length() - 1;
    // Binary search for the largest count that fits; the full length is ruled out already, so hi
    // starts one below it. For 10 characters the first try is (0 + 9 + 1) / 2 = 5, then lo becomes
    // 5 or hi becomes 4. Rounding up matters: with lo = 4 and hi = 5, rounding down would try 4
    // for ever.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (cut(mid).size().width() <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}

QString QxHeaderTextField::displayedString() const { return fitted().string(); }

void QxHeaderTextField::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const vb::ui::AttributedString text = fitted();
    if (text.length() == 0) return;
    const QRectF box = qtRect(bounds());
    painter.save();
    // Text that is too wide with truncation off, or a lone ellipsis in a tiny field, is cut at the
    // field's edge here.
    painter.setClipRect(box, Qt::IntersectClip);
    text.draw(painter, box.adjusted(kTextInset, 0, -kTextInset, 0), alignment_, false);
    painter.restore();
}

// --- QxHeaderImageView -----------------------------------------------------------------------------

QxHeaderImageView::QxHeaderImageView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

void QxHeaderImageView::setImage(const QImage& image) {
    image_ = image;
    setNeedsDisplay();
}

void QxHeaderImageView::setScaling(Scaling scaling) {
    scaling_ = scaling;
    setNeedsDisplay();
}

// In a 45 x 45 view, ProportionallyDown turns a 90 x 30 image into 45 x 15 at y = 15, while a 20 x
// 20 image keeps its size and lands at (12.5, 12.5). Without an image the result is an empty
// rectangle in each mode, and drawRect() then paints no image.
QRectF QxHeaderImageView::imageRect() const {
    const QRectF b = bounds();
    const QSizeF own = vb::ui::imagePointSize(image_);
    if (own.isEmpty()) return QRectF();
    QSizeF size = own;
    switch (scaling_) {
    case AxesIndependently: return b;
    case None: break;
    case ProportionallyDown:
        if (own.width() <= b.width() && own.height() <= b.height()) break;
        [[fallthrough]];
    case ProportionallyUpOrDown: size = own.scaled(b.size(), Qt::KeepAspectRatio); break;
    }
    return QRectF(b.x() + (b.width() - size.width()) / 2, b.y() + (b.height() - size.height()) / 2, size.width(),
                  size.height());
}

void QxHeaderImageView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF rect = imageRect();
    if (rect.isEmpty()) return;
    painter.save();
    // An unscaled image may be larger than the view, so the overhang is clipped.
    painter.setClipRect(qtRect(bounds()), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    vb::ui::drawImage(painter, image_, qtRect(rect));
    painter.restore();
}

// --- QxHeaderSpinner -------------------------------------------------------------------------------

QxHeaderSpinner::QxHeaderSpinner(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}

QxHeaderSpinner::~QxHeaderSpinner() {
    // The animation's callback captures this, so it must be stopped before the spinner goes away.
    if (spin_) spin_->stopAnimation();
}

void QxHeaderSpinner::startAnimation() {
    // A second start is ignored; otherwise the running animation would be replaced without being
    // stopped.
    if (spin_) return;
    spin_ = vb::ui::RepeatingAnimation::create(1.0, [this](double phase) {
        phase_ = phase;
        setNeedsDisplay();
    });
    spin_->setContext(this);
    spin_->startAnimation();
}

void QxHeaderSpinner::stopAnimation() {
    if (!spin_) return;
    // spin_ is emptied before the stop, so isAnimating() is already false and the next repaint
    // shows the idle look.
    auto spin = std::move(spin_);
    spin->stopAnimation();
    setNeedsDisplay();
}

void QxHeaderSpinner::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF box = qtRect(bounds());
    const qreal radius = std::min(box.width(), box.height()) / 2;
    if (radius <= 0) return;
    constexpr int kSpokes = 12;
    // Phase 0.5 gives spoke 6. The modulo brings a phase of exactly 1.0 back to spoke 0.
    const int lead = int(std::floor(phase_ * kSpokes)) % kSpokes;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    for (int i = 0; i < kSpokes; ++i) {
        // The lead spoke is the brightest; the ones behind it fade.
        const int behind = (lead - i + kSpokes) % kSpokes;
        QColor c(255, 255, 255);
        c.setAlphaF(isAnimating() ? std::max(0.2, 1.0 - behind / double(kSpokes)) : 0.5);
        QPen pen(c, std::max(1.5, radius / 5));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
    painter.restore();
}

// --- QxHeaderButtonCell ----------------------------------------------------------------------------

vb::ui::AttributedString QxHeaderButtonCell::attributedTitle() const {
    // An explicit attributed title wins. After that a bordered recessed button gets white text
    // while on and dark grey while off, and other buttons keep the base class's title.
    if (attributedTitle_) return *attributedTitle_;
    if (bezelStyle_ == RecessedBezelStyle && isBordered()) {
        const bool on = state() != vb::cells::OffState;
        return vb::ui::AttributedString(
            title(), vb::ui::TextAttributes(font(), on ? QColor(255, 255, 255) : QColor(60, 60, 60)));
    }
    return ButtonCell::attributedTitle();
}

void QxHeaderButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    if (bezelStyle_ != RecessedBezelStyle) return ButtonCell::drawBezelWithFrame(painter, frame, view);
    // A pressed button gets the dark fill before its state changes; the title colour above follows
    // the state alone.
    const bool on = state() != vb::cells::OffState || isHighlighted();
    const bool border = !borderOnlyInside_ || mouseInside_;
    if (!on && !border) return;
    // The half-point inset keeps the one-point outline inside the frame. Half the height as radius
    // gives round ends: a 32 x 15 frame becomes 31 x 14 with radius 7.
    const QRectF r = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = vb::ui::roundedRectPath(r, r.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) painter.fillPath(path, QColor(0, 0, 0, 110));
    if (border) {
        painter.setPen(QColor(255, 255, 255, 140));
        painter.drawPath(path);
    }
    painter.restore();
}

void QxHeaderButtonCell::addTrackingAreasForView(vb::cells::CellHost* view, const QRectF& frame,
                                                 const QVariant& userInfo, QPointF mouseLocation) {
    (void)mouseLocation;
    // Without the hover-only border no tracking area is added here. The setter merely stores the
    // flag, so it has to be set before the areas are built for hovering to be noticed.
    if (borderOnlyInside_)
        view->addTrackingArea(frame, vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, userInfo);
}

void QxHeaderButtonCell::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    mouseInside_ = true;
    if (controlView()) controlView()->updateCell(this);
}

void QxHeaderButtonCell::mouseExited(const vb::ui::Event& event) {
    (void)event;
    mouseInside_ = false;
    if (controlView()) controlView()->updateCell(this);
}

// --- QxHeaderButton ----------------------------------------------------------------------------------

QxHeaderButton::QxHeaderButton(const QRectF& frame, QWidget* parent) : vb::cells::Button(frame, parent) {
    // Installing this cell type is what lets headerCell() succeed; if another kind of cell is set
    // later, headerCell() returns null.
    setCell(std::make_unique<QxHeaderButtonCell>());
}

QxHeaderButtonCell* QxHeaderButton::headerCell() const { return dynamic_cast<QxHeaderButtonCell*>(cell()); }
