/*
 * Provides a text label and an image view that redraw when their value changes, and a banner made
 * of them with an icon, two captions and a count beside each. The label and the banner's icon let
 * the mouse through, so its events reach the banner, which compares the point with the frames of
 * its parts. Moving lights up a caption and sets the cursor; a press passes 0 or 1 to the
 * delegate.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"

#include <QPainter>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

// --- QxStaticTextField ---------------------------------------------------------------------------

QxStaticTextField::QxStaticTextField(const QRectF& frame, QWidget* parent) : CellView(frame, parent) {
    auto cell = std::make_unique<vb::cells::TextFieldCell>();
    cell->setBackgroundColor(Qt::transparent);
    cell->setDrawsBackground(false);
    cell->setEditable(false);
    cell->setFont(vb::ui::look::font(13));
    // The view takes over the cell. The colour methods cast it back to TextFieldCell, so it must
    // not be replaced by another kind.
    setCell(std::move(cell));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString QxStaticTextField::stringValue() const { return cell()->stringValue(); }

void QxStaticTextField::setStringValue(const QString& text) {
    cell()->setStringValue(text);
    setNeedsDisplay();
}

QColor QxStaticTextField::textColor() const { return static_cast<vb::cells::TextFieldCell*>(cell())->textColor(); }

void QxStaticTextField::setTextColor(const QColor& color) {
    static_cast<vb::cells::TextFieldCell*>(cell())->setTextColor(color);
    setNeedsDisplay();
}

// --- QxTileImageView -----------------------------------------------------------------------------

void QxTileImageView::setImage(const QImage& image) {
    image_ = image;
    setNeedsDisplay();
}

void QxTileImageView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    // The image is drawn into the whole bounds, whatever its own size; a null image leaves the
    // view empty.
    if (!image_.isNull()) vb::ui::drawImage(painter, image_, qtRect(bounds()));
}

// --- QxContainerView -----------------------------------------------------------------------------

QxContainerView::QxContainerView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    iconImgView_ = new QxTileImageView(QRectF(0, 2, 62, 47), this);
    iconImgView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    discountCountField_ = new QxStaticTextField(QRectF(50, 26, 29, 17), this);
    freeCountField_ = new QxStaticTextField(QRectF(50, 7, 29, 17), this);
    // The counts keep the highlight colour for good, as normalCaptions() resets only the two
    // captions.
    discountCountField_->setTextColor(textHLColor_);
    freeCountField_->setTextColor(textHLColor_);
    discountField_ = new QxStaticTextField(QRectF(74, 26, 96, 17), this);
    discountField_->setStringValue(QXLOCALESTRING(QStringLiteral("Software-1-7")));
    freeField_ = new QxStaticTextField(QRectF(74, 7, 76, 17), this);
    freeField_->setStringValue(QXLOCALESTRING(QStringLiteral("Software-1-8")));
    normalCaptions();
    setDiscountCount(0);
    setFreeCount(0);
    updateTrackingAreas();
}

void QxContainerView::setIconImg(const QImage& image) {
    iconImg_ = image;
    iconImgView_->setImage(image);
    // The frame is also the area that reacts to the mouse, so that follows the image's size. A
    // null image keeps the last frame.
    if (!image.isNull()) iconImgView_->setFrameSize(vb::ui::imagePointSize(image));
}

void QxContainerView::setDiscountCount(int count) {
    discountCount_ = count;
    // Pads to two places, so 7 becomes a space and 7, while 12 fills both; a larger number takes
    // the room it needs.
    discountCountField_->setStringValue(QString::asprintf("%2d", count));
}

void QxContainerView::setFreeCount(int count) {
    freeCount_ = count;
    freeCountField_->setStringValue(QString::asprintf("%2d", count));
}

void QxContainerView::updateTrackingAreas() {
    // Without this, each call would add one more area on top of the old ones.
    removeAllTrackingAreas();
    addTrackingArea(
        bounds(),
        vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveInKeyWindow, this);
}

QPointF QxContainerView::pointOf(const vb::ui::Event& event) const {
    return convertPointFromWindow(event.locationInWindow());
}

bool QxContainerView::inside(QPointF point, const vb::ui::View* part) const {
    // A part's frame is in this view's coordinates, so the point has to come from pointOf(), which
    // converts it from the window's.
    return vb::ui::mouseInRect(point, part->frame(), isFlipped());
}

void QxContainerView::normalCaptions() {
    discountField_->setTextColor(textColor_);
    freeField_->setTextColor(textColor_);
}

// Treated as a move, so a caption lights up at once when the pointer enters right on it.
void QxContainerView::mouseEntered(const vb::ui::Event& event) { mouseMoved(event); }

void QxContainerView::mouseMoved(const vb::ui::Event& event) {
    const QPointF point = pointOf(event);
    const bool onIcon = inside(point, iconImgView_);
    const bool onDiscount = inside(point, discountField_);
    const bool onFree = inside(point, freeField_);
    setCursor(onIcon || onDiscount || onFree ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Resets both first, so the caption the pointer has just left does not stay lit.
    normalCaptions();
    if (onDiscount) discountField_->setTextColor(textHLColor_);
    if (onFree) freeField_->setTextColor(textHLColor_);
}

void QxContainerView::mouseExited(const vb::ui::Event& event) {
    (void)event;
    setCursor(Qt::ArrowCursor);
    normalCaptions();
}

void QxContainerView::mouseDown(vb::ui::Event& event) {
    const QPointF point = pointOf(event);
    setCursor(Qt::ArrowCursor);
    normalCaptions();
    if (!delegate_) return;
    // The icon counts as part of the discount caption and is tested first, so it wins if a large
    // image reaches over the free caption. With the initial frames, a press at (68, 15) lies
    // between icon and caption and reports nothing.
    if (inside(point, iconImgView_) || inside(point, discountField_))
        delegate_->clicked(this, 0);
    else if (inside(point, freeField_))
        delegate_->clicked(this, 1);
}
