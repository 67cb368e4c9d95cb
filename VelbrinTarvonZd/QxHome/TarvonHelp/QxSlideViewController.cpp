/*
 * Builds a strip of help slides with pictures drawn in code, and shows one of them at a time with
 * hover arrows and page dots. Arrow clicks, two-finger swipes and dot clicks end in nextView or
 * previousView, which move currentIndex_ and pass the slide to showTarget; that swaps the visible
 * slide and brings the dots into line. currentIndex_, currentView_ and the checked dot must
 * therefore change together. The widgets are made on the first call of view(), which the two step
 * methods also make, so stepping works before the view was asked for.
 */
#include "VelbrinTarvonZd/QxHome/TarvonHelp/QxSlideViewController.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/ui/touch.h"

namespace {

constexpr int kWidth = 480;
constexpr int kSlideHeight = 220;
// Leaves 40 points under the slide for the page dots.
constexpr int kHeight = 260;
// Turns a touch device's size into points, at 72 to the inch: 100 mm gives about 283.5.
constexpr double kPointsPerMillimetre = 72.0 / 25.4;

// The arrow pictures: a white chevron on a dark translucent tile.
QIcon arrowIcon(bool next) {
    QPixmap pixmap(37, 59);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(0, 0, 37, 59), 6, 6);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The two x values mirror each other in the 37-point tile (13 + 24), so one polyline serves
    // both directions.
    const double tip = next ? 24 : 13, back = next ? 13 : 24;
    p.drawPolyline(QPolygonF({QPointF(back, 17), QPointF(tip, 29.5), QPointF(back, 42)}));
    return QIcon(pixmap);
}

// The page-dot pictures: a grey dot, and a blue one for the slide shown.
QIcon dotIcon() {
    QIcon icon;
    for (const bool on : {false, true}) {
        QPixmap pixmap(10, 10);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(40, 140, 220) : QColor(190, 190, 196));
        p.drawEllipse(QRectF(1, 1, 8, 8));
        // The On and Off pictures follow the button's checked state, so setChecked alone recolours
        // a dot.
        icon.addPixmap(pixmap, QIcon::Normal, on ? QIcon::On : QIcon::Off);
    }
    return icon;
}

}  // namespace

// ---------------------------------------------------------------- QxSlideView

QxSlideView::QxSlideView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    setAcceptsTouchEvents(true);
}

void QxSlideView::setBackgroundImage(const QImage& image) {
    backgroundImage_ = image;
    setNeedsDisplay();
}

QPushButton* QxSlideView::arrowWithTag(int tag) const {
    // Tag 1 is the previous arrow, tag 2 the next one; callers test the result, as other tags give
    // null.
    if (tag == 1) return previous_;
    if (tag == 2) return next_;
    return nullptr;
}

void QxSlideView::setArrows(QPushButton* previous, QPushButton* next) {
    previous_ = previous;
    next_ = next;
}

void QxSlideView::drawRect(QPainter& painter, const QRectF&) {
    if (backgroundImage_.isNull()) return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1);
    painter.drawImage(QRectF(0, 0, width(), height()), backgroundImage_);
}

void QxSlideView::touchesBeganWithEvent(vb::ui::TouchEvent& event) {
    const QList<vb::ui::Touch> touches = event.touchesMatchingPhase(vb::ui::TouchPhaseTouching, this);
    // Only a two-finger touch starts a swipe; with another number of fingers the earlier start
    // points and tracking flag stay as they were.
    if (touches.size() != 2) return;
    initialPoint_[0] = touches[0].normalizedPosition();
    initialPoint_[1] = touches[1].normalizedPosition();
    deviceSize_ = touches[0].deviceSize() * kPointsPerMillimetre;
    // Starting with equal points makes deltaOrigin zero until a finger moves.
    currentPoint_[0] = initialPoint_[0];
    currentPoint_[1] = initialPoint_[1];
    isTracking_ = false;
}

void QxSlideView::touchesMovedWithEvent(vb::ui::TouchEvent& event) {
    const QList<vb::ui::Touch> touches = event.touchesMatchingPhase(vb::ui::TouchPhaseTouching, this);
    if (touches.size() != 2) return;
    currentPoint_[0] = touches[0].normalizedPosition();
    currentPoint_[1] = touches[1].normalizedPosition();
    if (isTracking_) return;
    const QPointF d = deltaOrigin();
    // Passing the distance on either axis ends the wait. A mainly vertical move thus uses up the
    // sequence: with x still within the distance neither branch below runs, and later sideways
    // movement is ignored until a new two-finger touch begins.
    if (std::abs(d.x()) <= kSwipeDistance && std::abs(d.y()) <= kSwipeDistance) return;
    isTracking_ = true;  // one slide per touch sequence
    if (!delegate_) return;
    // Fingers moving left give a negative x, which leads to the next slide.
    if (d.x() < -kSwipeDistance)
        delegate_->leftSlideAction(this);
    else if (d.x() > kSwipeDistance)
        delegate_->rightSlideAction(this);
}

// Compares the smaller coordinate of the two fingers then and now, so the order in which the
// touches are listed doesn't matter. Positions are fractions of the device: with x from 0.4 and
// 0.6 to 0.3 and 0.5 on a device 283.5 points wide, the result is -0.1 * 283.5, about -28 points.
QPointF QxSlideView::deltaOrigin() const {
    const double x =
        std::min(currentPoint_[0].x(), currentPoint_[1].x()) - std::min(initialPoint_[0].x(), initialPoint_[1].x());
    const double y =
        std::min(currentPoint_[0].y(), currentPoint_[1].y()) - std::min(initialPoint_[0].y(), initialPoint_[1].y());
    return {x * deviceSize_.width(), y * deviceSize_.height()};
}

// ---------------------------------------------------------------- controller

namespace {

// Enter and leave of the controller's view, for the arrows.
class HoverFilter : public QObject {
public:
    // Parented to the watched view, so the filter goes when the view does.
    HoverFilter(QxSlideViewController* owner, QObject* parent) : QObject(parent), owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Enter) owner_->mouseEntered();
        if (event->type() == QEvent::Leave) owner_->mouseExited();
        // Only listens; false lets the event go on to the view.
        return false;
    }

private:
    QxSlideViewController* owner_;
};

}  // namespace

QxSlideViewController::QxSlideViewController(QObject* parent) : QObject(parent) {}

QxSlideViewController::~QxSlideViewController() {
    // A view that was put into another widget belongs to that parent and is left to it.
    if (view_ && !view_->parent()) delete view_.data();
}

QWidget* QxSlideViewController::view() {
    // awakeFromNib appends to the slide and dot arrays, so it runs only while there is no view; a
    // second run would add a second set.
    if (!view_) awakeFromNib();
    return view_;
}

QImage QxSlideViewController::slidePicture(int index) {
    static const QColor tops[] = {QColor(52, 152, 219), QColor(46, 174, 120), QColor(230, 126, 34),
                                  QColor(142, 68, 173)};
    static const char* keys[] = {"welcome-2-1", "welcome-2-2", "welcome-2-3", "welcome-2-4"};
    QImage image(kWidth, kSlideHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor top = tops[std::clamp(index, 0, 3)];
    QLinearGradient fill(0, 0, 0, kSlideHeight);
    fill.setColorAt(0, top.lighter(120));
    fill.setColorAt(1, top.darker(130));
    // Covers the whole image, whose pixels QImage leaves uninitialised.
    p.fillRect(image.rect(), fill);
    // A large mark per slide: the cleaner's sweep, the shield, the gauge, the toolbox.
    p.setPen(QPen(QColor(255, 255, 255, 220), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c(kWidth / 2.0, 90);
    switch (index) {
    case 0:
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: this arc
        // runs from 30 to 270 degrees.
        p.drawArc(QRectF(c.x() - 50, c.y() - 50, 100, 100), 30 * 16, 240 * 16);
        p.drawLine(c + QPointF(-20, 0), c + QPointF(0, 20));
        p.drawLine(c + QPointF(0, 20), c + QPointF(35, -25));
        break;
    case 1: {
        QPainterPath shield;
        shield.moveTo(c + QPointF(0, -55));
        shield.lineTo(c + QPointF(45, -40));
        shield.cubicTo(c + QPointF(45, 10), c + QPointF(25, 40), c + QPointF(0, 55));
        shield.cubicTo(c + QPointF(-25, 40), c + QPointF(-45, 10), c + QPointF(-45, -40));
        shield.closeSubpath();
        p.drawPath(shield);
        break;
    }
    case 2:
        p.drawArc(QRectF(c.x() - 55, c.y() - 45, 110, 110), 0, 180 * 16);
        p.drawLine(c + QPointF(0, 10), c + QPointF(30, -25));
        break;
    default:
        p.drawRoundedRect(QRectF(c.x() - 55, c.y() - 25, 110, 70), 8, 8);
        p.drawLine(c + QPointF(-20, -25), c + QPointF(-20, -40));
        p.drawLine(c + QPointF(-20, -40), c + QPointF(20, -40));
        p.drawLine(c + QPointF(20, -40), c + QPointF(20, -25));
        break;
    }
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    // The caption band begins at y 165, clear of the marks, which end above 150.
    p.drawText(QRectF(0, 165, kWidth, 40), Qt::AlignCenter, QXLOCALESTRING(QString::fromLatin1(keys[index])));
    return image;
}

void QxSlideViewController::awakeFromNib() {
    view_ = new QWidget;
    view_->setFixedSize(kWidth, kHeight);
    view_->setAttribute(Qt::WA_Hover);
    view_->installEventFilter(new HoverFilter(this, view_));
    animationView_ = new QWidget(view_);
    animationView_->setGeometry(0, 0, kWidth, kSlideHeight);

    const double w = kWidth, h = kSlideHeight;
    // Centres the arrows vertically: (220 - 59) / 2 is 80.5, cut to 80. The next arrow starts at
    // 480 - 37 - 5 = 438.
    const QRect previousFrame(5, static_cast<int>((h - 59) / 2), 37, 59);
    const QRect nextFrame(static_cast<int>(w - 37 - 5), static_cast<int>((h - 59) / 2), 37, 59);
    for (int i = 0; i < kSlideCount; ++i) {
        auto* slide = new QxSlideView(QRectF(0, 0, w, h), animationView_);
        // Each slide carries its own pair of arrows, which therefore appear and vanish with it.
        auto* previous = new QPushButton(slide);
        previous->setGeometry(previousFrame);
        previous->setFlat(true);
        previous->setIcon(arrowIcon(false));
        previous->setIconSize(previousFrame.size());
        connect(previous, &QPushButton::clicked, this, [this] { previousView(nullptr); });
        auto* next = new QPushButton(slide);
        next->setGeometry(nextFrame);
        next->setFlat(true);
        next->setIcon(arrowIcon(true));
        next->setIconSize(nextFrame.size());
        connect(next, &QPushButton::clicked, this, [this] { nextView(nullptr); });
        // Hidden until the pointer enters the view or a step shows the one for its direction.
        previous->hide();
        next->hide();
        slide->setArrows(previous, next);
        slide->setDelegate(this);
        slide->setBackgroundImage(slidePicture(i));
        slide->hide();
        slideArray_.append(slide);
    }
    currentIndex_ = 0;
    currentView_ = slideArray_.first();
    currentView_->show();

    // Page dots, centred, 30 apart.
    float x = (static_cast<float>(kWidth) + static_cast<float>(kSlideCount - 1) * -30.0f) / 2.0f;
    const QIcon dots = dotIcon();
    // x is a dot's left edge: with four slides it starts at (480 - 90) / 2 = 195 and goes on to
    // 225, 255 and 285.
    for (int i = 0; i < kSlideCount; ++i, x += 30.0f) {
        auto* dot = new QPushButton(view_);
        // The top lies at 260 - 26 - 10 = 224, just below the slide.
        dot->setGeometry(static_cast<int>(x), kHeight - 26 - 10, 10, 10);
        dot->setCursor(Qt::PointingHandCursor);
        dot->setCheckable(true);
        dot->setFlat(true);
        dot->setIcon(dots);
        dot->setIconSize(QSize(10, 10));
        // The dot's slide index, read back by flagButtonAction.
        dot->setProperty("tag", i);
        dot->setChecked(i == 0);
        connect(dot, &QPushButton::clicked, this, [this, dot] { flagButtonAction(dot); });
        flagButtonArray_.append(dot);
    }
}

// Jumps to the given slide, or moves one on when target is null or not one of the slides. There is
// no wrap-around: a single step on the last slide does nothing.
void QxSlideViewController::nextView(QxSlideView* target) {
    // Makes sure the slides exist before the array is read.
    view();
    if (target && slideArray_.contains(target)) {
        currentIndex_ = static_cast<int>(slideArray_.indexOf(target));
    } else {
        if (currentIndex_ == slideArray_.size() - 1) return;
        target = slideArray_[++currentIndex_];
    }
    // The pointer may already be inside the view, in which case no enter event would reveal the
    // new slide's arrow. Only the arrow in the direction of travel is set, and it is hidden on the
    // last slide.
    if (QPushButton* next = target->arrowWithTag(2)) next->setHidden(currentIndex_ == slideArray_.size() - 1);
    subtype_ = FromRight;
    showTarget(target);
}

// Mirrors nextView towards the first slide, where a single step back does nothing.
void QxSlideViewController::previousView(QxSlideView* target) {
    view();
    if (target && slideArray_.contains(target)) {
        currentIndex_ = static_cast<int>(slideArray_.indexOf(target));
    } else {
        if (currentIndex_ == 0) return;
        target = slideArray_[--currentIndex_];
    }
    if (QPushButton* previous = target->arrowWithTag(1)) previous->setHidden(currentIndex_ == 0);
    subtype_ = FromLeft;
    showTarget(target);
}

// The dots follow currentIndex_, not target, so callers must set the index first. Setting each dot
// also clears the one checked before.
void QxSlideViewController::showTarget(QxSlideView* target) {
    replaceCurrentView(target);
    for (qsizetype i = 0; i < flagButtonArray_.size(); ++i) flagButtonArray_[i]->setChecked(i == currentIndex_);
}

void QxSlideViewController::replaceCurrentView(QxSlideView* view) {
    // Showing the current slide again hides nothing and isn't counted as a transition.
    if (currentView_ && currentView_ != view) {
        currentView_->hide();
        ++transitions_;
    }
    currentView_ = view;
    // A null view leaves no slide visible; the hover methods check for that.
    if (view) view->show();
}

void QxSlideViewController::flagButtonAction(QPushButton* dot) {
    const int tag = dot->property("tag").toInt();
    if (tag == currentIndex_) {
        // The click has already toggled the checkable button off, so the current slide's dot is
        // checked again.
        dot->setChecked(true);
        return;
    }
    if (tag < 0 || tag >= slideArray_.size()) return;
    // Goes straight to the slide, without showing those between: from slide 0, dot 3 calls
    // nextView with slide 3, which sets the index to 3 and hides the next arrow.
    if (tag > currentIndex_)
        nextView(slideArray_[tag]);
    else
        previousView(slideArray_[tag]);
}

void QxSlideViewController::leftSlideAction(QxSlideView*) { nextView(nullptr); }
void QxSlideViewController::rightSlideAction(QxSlideView*) { previousView(nullptr); }

void QxSlideViewController::mouseEntered() {
    if (!currentView_) return;
    QPushButton* previous = currentView_->arrowWithTag(1);
    QPushButton* next = currentView_->arrowWithTag(2);
    // Ends of the strip keep the arrow that would lead nowhere hidden; a lone slide would show
    // neither.
    const bool first = currentIndex_ == 0, last = currentIndex_ == slideArray_.size() - 1;
    if (previous) previous->setHidden(first);
    if (next) next->setHidden(last);
}

void QxSlideViewController::mouseExited() {
    if (!currentView_) return;
    // Touches the current slide's arrows only, since those of the others are out of sight with
    // their slides.
    for (int tag : {1, 2})
        if (QPushButton* arrow = currentView_->arrowWithTag(tag)) arrow->hide();
}
