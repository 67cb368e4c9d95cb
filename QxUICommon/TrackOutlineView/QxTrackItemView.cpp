/*
 * Shows one row of the navigation tree and turns mouse input into requests to that tree. The row
 * never opens or closes its container itself: the triangle and the button call expandItem() or
 * collapseItem(), and whether the row is open is read back from the container's height.
 * strXOffset_, the title's x, ties the parts together: setters and drawRect() write it, and the
 * triangle, its press test and the running mark read it. The open/close button exists only after
 * initParam() and shows while the pointer is over the row.
 */
#include "TrackOutlineView/QxTrackItemView.h"

#include "TrackOutlineView/QxTrackOutlineView.h"
#include "platform/bundles/bundle.h"
#include "platform/ui/look.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace vb::ui;
namespace geo = QxTrackGeometry;

namespace {

constexpr const char* kOpenTitleKey = "Left-1-17";
constexpr const char* kClosedTitleKey = "Left-1-18";

// The text shadow of rows that are not selected: white, blur 1, offset (1, -1).
Shadow rowShadow() { return Shadow{QPointF(1, -1), 1, Qt::white}; }

// The library's own default table; the key itself when the table lacks it.
QString ownString(const char* key) {
    return vb::Bundle::fromResources(QStringLiteral(VB_BUNDLE_ID)).localizedString(QString::fromLatin1(key));
}

// The default text attributes the badge number is measured with.
QFont defaultTextFont() { return look::font(12); }
QFont badgeNumberFont() {
    QFont f = look::font(11, true);  // "Helvetica-Bold" maps to the suite's face
    return f;
}

// The cast gives null for anything but a Qt mouse event, so other events count as not coming from
// a trackpad.
bool fromTrackpadTouch(const Event& event) {
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event.qtEvent());
    return mouse && mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchPad;
}

}  // namespace

QxTrackItemView::QxTrackItemView(const QRectF& frame, const QImage& image, const QImage& highImage,
                                 const QxTrackTitle& title, QWidget* parent)
    : View(frame, parent), iconImage_(image), highImage_(highImage) {
    // At most one of title_ and titleAttribute_ is set here; with neither, the row has no text and
    // strXOffset_ keeps its initial value.
    if (const auto* plain = std::get_if<QString>(&title))
        title_ = *plain;
    else if (const auto* attributed = std::get_if<AttributedString>(&title))
        titleAttribute_ = *attributed;
    indicator_ = new QxTrackRunningMark(QRectF(0, 0, geo::kRunningMarkSize, geo::kRunningMarkSize), this);
    indicator_->hide();
    setAutoresizingMask(ViewWidthSizable);
    if (title_ || titleAttribute_) strXOffset_ = currentTitleX();
}

QxTrackItemView::~QxTrackItemView() = default;

// --- state ---------------------------------------------------------------------------------

double QxTrackItemView::trackItemOffset() const { return imagePointSize(iconInUse()).width() + 3; }

void QxTrackItemView::setHighlighted(bool highlighted) {
    isHighlighted_ = highlighted;
    update();
}

// No open flag is stored: a container of height 0 is closed and any other height counts as open,
// even one part way through a change.
bool QxTrackItemView::isExpandStat() const { return childView_ && childView_->frame().height() != 0; }

// A row is visible when no ancestor up to and including the tree has height 0, so one closed
// container hides everything nested in it. The row's own height is not looked at, and a row
// outside its tree is not visible.
bool QxTrackItemView::isVisible() const {
    for (const View* v = superview(); v; v = v->superview()) {
        if (v->frame().height() == 0) return false;
        if (v == trackOutlineView_) return true;
    }
    return false;
}

bool QxTrackItemView::inContainer() const { return trackOutlineView_ && superview() != trackOutlineView_; }

double QxTrackItemView::visibleRectHeight() const {
    // The row's rectangle, clipped by each ancestor up to its window.
    QRectF r(rect());
    // Each step moves the rectangle into the parent's coordinates and then cuts it to the parent:
    // a row 30 high at y 80 in a parent 100 high leaves 20. The running mark's placement depends
    // on whether this is 0.
    const QWidget* w = this;
    while (w->parentWidget() && !w->isWindow()) {
        r.translate(w->pos());
        w = w->parentWidget();
        r &= QRectF(w->rect());
        if (r.isEmpty()) return 0;
    }
    return r.height();
}

void QxTrackItemView::setXOffset(double offset) {
    xOffset_ = offset;
    // Recomputed at once, so that a press or a running mark that comes before the next paint
    // already uses the new offset.
    if (title_ || titleAttribute_) strXOffset_ = currentTitleX();
    update();
}

// Must give the same x as drawRect() works out for the title, or presses would miss the drawn
// triangle. Without an icon, an offset of 20 in bounds starting at 0 gives 25; an icon 16 wide
// makes it 44.
double QxTrackItemView::currentTitleX() const {
    const QImage icon = iconInUse();
    return geo::titleX(geo::textAreaX(bounds().x(), xOffset_, imagePointSize(icon).width(), !icon.isNull()));
}

// --- open/close button -----------------------------------------------------------------

QString QxTrackItemView::openButtonTitle() { return ownString(kOpenTitleKey); }
QString QxTrackItemView::closedButtonTitle() { return ownString(kClosedTitleKey); }

void QxTrackItemView::initParam() {
    // The button is built once, so displayButton_ and the images have to be set before this call;
    // later calls return here.
    if (!displayButton_ || button_) return;
    QSizeF size(geo::kTextButtonWidth, geo::kTextButtonHeight);
    auto* b = new QxTrackToggleButton(QRectF(QPointF(0, 0), size), this);
    if (!expandImage_.isNull()) {
        size = imagePointSize(expandImage_);
        b->setFrameSize(size);
        b->setImage(expandImage_);
        b->setAlternateImage(collapseImage_);
    } else {
        b->setTitle(openButtonTitle());
        b->setAlternateTitle(closedButtonTitle());
        b->setFont(look::font(11));
        b->setTextColor(QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
    }
    // State 0 stands for an open row and 1 for a closed one, as in setExpandStat() and
    // setCollapseStat().
    b->setState(isExpandStat() ? 0 : 1);
    b->setAction([this](QxTrackToggleButton* sender) { buttonAction(sender); });
    // Stays hidden at (0, 0) until resetButtonFrame() places and shows it.
    b->hide();
    button_ = b;
    installTrackingArea();
}

void QxTrackItemView::resetButtonFrame() {
    if (!button_) return;
    // Worked out anew each time, because the row's width and the badge may have changed. A 42 x 10
    // button at the end of a 200 x 30 row with a badge goes to (132, 10).
    const QPointF origin =
        geo::buttonOrigin(bounds().width(), bounds().height(), button_->frame().size(), expandAtEnd_, badgeCount_ != 0);
    button_->setFrameOrigin(origin);
    button_->show();
}

// Only brings the button in line with the row. setState() does not run the action, so this cannot
// start another expand or collapse.
void QxTrackItemView::setExpandStat() {
    if (!button_) return;
    button_->setState(0);
    if (mouseEntered_) resetButtonFrame();
}

void QxTrackItemView::setCollapseStat() {
    if (!button_) return;
    button_->setState(1);
    if (mouseEntered_) resetButtonFrame();
}

void QxTrackItemView::buttonAction(QxTrackToggleButton*) {
    QxTrackOutlineView* tree = trackOutlineView_;
    if (!tree) return;
    // The click has already flipped the button's state, so the direction is taken from the
    // container's height instead. A row without a child view asks to expand.
    if (childView_ && childView_->frame().height() != 0)
        tree->collapseItem(this, true);
    else
        tree->expandItem(this, true);
}

// --- running mark ----------------------------------------------------------------------

void QxTrackItemView::setNeedAnimation(bool needAnimation) {
    // Repeating the same value neither moves nor restarts the mark; its position is worked out
    // only when it is switched on.
    if (needAnimation_ == needAnimation) return;
    needAnimation_ = needAnimation;
    if (!needAnimation) {
        indicator_->stopAnimation();
        indicator_->hide();
        return;
    }
    const double attributedWidth = titleAttribute_ ? titleAttribute_->size().width() : 0;
    const QPointF origin = geo::runningMarkOrigin(strXOffset_, bounds().y(), bounds().height(), childView_ != nullptr,
                                                  !iconImage_.isNull(), imagePointSize(iconImage_).width(),
                                                  attributedWidth, visibleRectHeight());
    indicator_->setFrame(QRectF(origin, QSizeF(geo::kRunningMarkSize, geo::kRunningMarkSize)));
    indicator_->show();
    indicator_->startAnimation();
}

// --- mouse -------------------------------------------------------------------------------

void QxTrackItemView::installTrackingArea() {
    addTrackingArea(bounds(), TrackingMouseEnteredAndExited | TrackingMouseMoved | TrackingActiveAlways);
}

// The old area was made for the earlier bounds; without removing it first, areas would pile up
// with each update.
void QxTrackItemView::updateTrackingAreas() {
    removeAllTrackingAreas();
    installTrackingArea();
}

void QxTrackItemView::mouseDown(Event& event) {
    event.accept();  // the row keeps the press, so that the release comes here
    // A press with more than one finger on the trackpad does not arm the triangle.
    if (fromTrackpadTouch(event) && trackOutlineView_ && trackOutlineView_->touchCount() > 1) return;
    // The same condition as in drawRect(): a row with a normal icon, or without a child view, has
    // no triangle to press.
    if (!childView_ || !iconImage_.isNull()) return;
    const QPointF p = convertPointFromWindow(event.locationInWindow());
    if (geo::inTriangleZone(p.x(), strXOffset_, isExpandStat())) {
        // The press only darkens the triangle; the toggling waits for mouseUp(), and mouseExited()
        // calls it off by clearing this flag.
        expandMouseDown_ = true;
        update();
    }
}

void QxTrackItemView::mouseUp(Event& event) {
    event.accept();
    // Expanding, collapsing and selecting run code outside the row that may delete the row or the
    // tree. The guarded pointers turn null in that case and are checked again after each such
    // call; the row's members are not touched once the selection has been made.
    const QPointer<QxTrackOutlineView> tree = trackOutlineView_;
    const QPointer<QxTrackItemView> self = this;
    if (expandMouseDown_ && tree) {
        if (isExpandStat())
            tree->collapseItem(this, true);
        else
            tree->expandItem(this, true);
    }
    if (!self) return;
    expandMouseDown_ = false;
    update();
    if (!tree) return;
    tree->setSelectedRowByItem(obj_, true);
    if (tree) tree->setFocus(Qt::MouseFocusReason);
}

void QxTrackItemView::mouseEntered(const Event&) {
    // setExpandStat() and setCollapseStat() read this flag, so that they show the button only
    // while the pointer is over the row.
    mouseEntered_ = true;
    resetButtonFrame();
}

void QxTrackItemView::mouseExited(const Event&) {
    expandMouseDown_ = false;
    mouseEntered_ = false;
    if (button_) button_->hide();
    update();
}

// --- drawing ------------------------------------------------------------------------------

geo::BadgeLayout QxTrackItemView::badgeLayout() const {
    // A count of 0 means no badge and gives an empty layout.
    if (badgeCount_ == 0) return {};
    const QString text = QString::asprintf("%d", badgeCount_);
    const QFontMetricsF fm(defaultTextFont());
    return geo::badgeLayout(bounds().x(), bounds().width(), bounds().height(),
                            QSizeF(fm.horizontalAdvance(text), fm.height()));
}

TextAttributes QxTrackItemView::plainTitleAttributes() const {
    const QxTrackOutlineView* tree = trackOutlineView_;
    QColor color = Qt::black;
    // White is used only on the selection image; without that image a selected row keeps the
    // tree's normal colours, and without a tree the text is black.
    if (isHighlighted_ && tree && !tree->highBackImage().isNull())
        color = Qt::white;
    else if (tree)
        color = inContainer() ? tree->subFontColor() : tree->fontColor();
    return TextAttributes(look::font(fontSize_), color);
}

// The order of the steps matters: later parts paint over earlier ones, and the title step stores
// strXOffset_, which the triangle step then reads.
void QxTrackItemView::drawRect(QPainter& p, const QRectF&) {
    const double W = bounds().width(), H = bounds().height();
    const QxTrackOutlineView* tree = trackOutlineView_;

    // Selection background: the tree's image across the row, centred vertically.
    if (isHighlighted_ && tree && !tree->highBackImage().isNull()) {
        const QImage back = tree->highBackImage();
        // The image is stretched across the width but keeps its own height: 24 high in a row of
        // 30, it starts at y 3.
        const double h = imagePointSize(back).height();
        drawImage(p, back, qtRect(QRectF(bounds().x(), (H - h) / 2, W, h)));
    }

    // Icon.
    const QImage icon = iconInUse();
    const QSizeF iconSize = imagePointSize(icon);
    double textX = geo::textAreaX(bounds().x(), xOffset_, iconSize.width(), !icon.isNull());
    const double textWidth = W - textX;
    if (!icon.isNull()) drawImage(p, icon, qtRect(geo::iconRect(xOffset_, H, iconSize)));

    // Badge.
    if (badgeCount_ != 0) {
        const geo::BadgeLayout badge = badgeLayout();
        // There is no active window while another application is in front, so the badge then takes
        // the colours for V false.
        const QWidget* main = QApplication::activeWindow();
        const geo::BadgeColors colors =
            geo::badgeColors(main && main->QWidget::isVisible(), hasFocus(), isHighlighted_);
        QPainterPath shape;
        shape.addRoundedRect(qtRect(badge.rect), geo::kBadgeRadiusX, geo::kBadgeRadiusY);
        p.fillPath(shape, colors.fill);
        const QFont font = badgeNumberFont();
        const double numberHeight = QFontMetricsF(font).height();
        // The layout was measured with the 12 point default font, but the number is drawn in 11
        // point bold. A box as high as the drawing font, aligned to its top, puts the bottom of
        // the text on numberOrigin.
        const QRectF numberBox(badge.numberOrigin.x(), badge.numberOrigin.y(), badge.rect.width(), numberHeight);
        p.setFont(font);
        p.setPen(colors.number);
        p.drawText(qtRect(numberBox), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QString::asprintf("%d", badgeCount_));
    }

    // Title; the shadow of a row that is not selected stays for the triangle too.
    const bool shadowed = !isHighlighted_;
    if (title_ || titleAttribute_) {
        textX += 5;
        AttributedString text;
        if (titleAttribute_) {
            text = *titleAttribute_;
            // A title that brings its own shadow on the first character keeps it. The length is
            // tested first because an empty text has no character 0 to ask.
            if (shadowed && text.length() > 0 && !text.attributesAt(0).shadow) {
                TextAttributes shadow;
                shadow.shadow = rowShadow();
                text.addAttributes(0, text.length(), shadow);
            }
        } else {
            TextAttributes attributes = plainTitleAttributes();
            if (shadowed) attributes.shadow = rowShadow();
            // Cutting in the middle keeps the start and the end of a long title readable. The font
            // is dereferenced unchecked, so plainTitleAttributes() must always set one.
            const QString elided = QFontMetricsF(*attributes.font).elidedText(*title_, Qt::ElideMiddle, textWidth);
            text = AttributedString(elided, attributes);
        }
        const double textHeight = text.size().height();
        const QRectF area = geo::integral(QRectF(textX, (H - textHeight) / 2, textWidth, textHeight));
        text.draw(p, qtRect(area), AttributedString::Left, false);
        // Keeps the x just drawn, so that the triangle below and the next press in mouseDown()
        // line up with the title.
        strXOffset_ = textX;
    }

    // Disclosure triangle.
    if (childView_ && iconImage_.isNull()) {
        const bool open = isExpandStat();
        QColor fill;
        if (expandMouseDown_)
            fill = isHighlighted_ ? QColor::fromRgbF(0.8f, 0.8f, 0.8f) : geo::darkGrayColor();
        else
            fill = isHighlighted_ ? QColor(Qt::white) : geo::grayColor();
        QPolygonF shape;
        for (const QPointF& pt : geo::disclosureTriangle(strXOffset_, H, open)) shape << qtPoint(pt);
        p.save();
        p.setPen(Qt::NoPen);
        if (shadowed) {
            const Shadow s = rowShadow();
            QColor c = s.color;
            c.setAlphaF(0.7f);
            p.setBrush(c);
            // The shadow's offset is given with y up and the shape is already in painter
            // coordinates, so y is negated: (1, -1) moves the copy one right and one down. It is
            // drawn first, so the triangle covers all but its edge.
            p.drawPolygon(shape.translated(s.offset.x(), -s.offset.y()));
        }
        p.setBrush(fill);
        p.drawPolygon(shape);
        p.restore();
    }
}
