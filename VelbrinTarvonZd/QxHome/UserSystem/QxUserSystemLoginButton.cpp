/*
 * Draws two captions that can be followed by animated dots, one on a clickable button with a
 * picture and one centred on its own. Each view owns a QxProgressDots, whose timer changes the dot
 * text and calls back into setNeedsDisplay; the next drawRect reads the text again. Whether
 * progress is on is not stored separately: it is the existence of the timer.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/drawing.h"

namespace {

constexpr auto kDotsInterval = std::chrono::milliseconds(300);

// QPainter places text at a point by its baseline, so the ascent is added to let callers pass the
// top left corner.
void drawLine(QPainter& painter, const QPointF& at, const QString& text) {
    painter.setPen(Qt::black);
    painter.drawText(at + QPointF(0, QFontMetricsF(painter.font()).ascent()), text);
}

}  // namespace

QxProgressDots::QxProgressDots(std::function<void()> changed) : changed_(std::move(changed)) {}

// The timer's callback holds a bare this, so it must not fire once the object is gone.
QxProgressDots::~QxProgressDots() {
    if (timer_) timer_->invalidate();
}

// The old timer goes first, so switching on twice leaves one timer and starts again at one dot.
// Switching off keeps the last text_, which is why the views test haveProgress() before drawing
// it.
void QxProgressDots::setOn(bool on) {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (on) {
        step_ = 0;
        text_ = QStringLiteral(".");
        timer_ = vb::Timer::repeating(kDotsInterval, [this] { tick(); });
    }
    if (changed_) changed_();
}

void QxProgressDots::tick() {
    // Uses step_ before advancing it: after the "." from setOn the ticks give "", ".", "..", "..."
    // and then "" again.
    text_ = QString(step_, QLatin1Char('.'));
    step_ = (step_ + 1) % 4;
    if (changed_) changed_();
}

QxUserSystemLoginButton::QxUserSystemLoginButton(QWidget* parent)
    : vb::ui::View(parent), dots_([this] { setNeedsDisplay(); }) {}

void QxUserSystemLoginButton::setTitle(const QString& title) {
    title_ = title;
    setNeedsDisplay();
}

void QxUserSystemLoginButton::setImage(const QImage& image) {
    image_ = image;
    setNeedsDisplay();
}

void QxUserSystemLoginButton::mouseDown(vb::ui::Event&) {
    if (action_) action_();
}

void QxUserSystemLoginButton::drawRect(QPainter& painter, const QRectF&) {
    // Drawn in the painter's top-down coordinates.
    const QRectF box(QPointF(), size());
    const QImage background =
        vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("userSystemButton_bg"), 2.0);
    if (!background.isNull())
        vb::ui::drawImage(painter, background, QRectF(QPointF(), vb::ui::imagePointSize(background)));
    // The picture in points, whatever its pixel density.
    const QSizeF imageSize = image_.isNull() ? QSizeF(0, 0) : vb::ui::imagePointSize(image_);
    // Rounded down to a whole point and lifted by one: a 17 point picture in a 32 point button
    // gives floor(7.5) - 1 = 6.
    const QPointF imageAt(20, std::floor((box.height() - imageSize.height()) / 2) - 1);
    if (!image_.isNull()) vb::ui::drawImage(painter, image_, QRectF(imageAt, imageSize));
    const QFontMetricsF metrics(painter.font());
    const QString title = metrics.elidedText(title_, Qt::ElideMiddle, box.width());
    const QSizeF titleSize = metrics.size(Qt::TextSingleLine, title);
    const double x = haveProgress() ? imageAt.x() + 30 : box.width() - (imageAt.x() + imageSize.width()) - 30;
    const double y = (box.height() - titleSize.height()) / 2;
    drawLine(painter, QPointF(x, y), title);
    if (haveProgress()) drawLine(painter, QPointF(x + titleSize.width() + 2, y), timeTitle());
}

QxWaitingCell::QxWaitingCell(QWidget* parent) : vb::ui::View(parent), dots_([this] { setNeedsDisplay(); }) {}

void QxWaitingCell::setStringValue(const QString& caption) {
    caption_ = caption;
    setNeedsDisplay();
}

void QxWaitingCell::drawRect(QPainter& painter, const QRectF&) {
    const QRectF box(QPointF(), size());
    const QFontMetricsF metrics(painter.font());
    const QString caption = metrics.elidedText(caption_, Qt::ElideMiddle, box.width());
    const QSizeF captionSize = metrics.size(Qt::TextSingleLine, caption);
    // The longest dots count too, so the caption does not move while they change.
    const double free = box.width() - captionSize.width() - (haveProgress() ? metrics.horizontalAdvance("...") : 0);
    // With a box 200 wide, a caption of 100 and dots of 12, 88 is free and the caption starts at
    // 44, however many dots are showing.
    const QPointF at(free / 2, (box.height() - captionSize.height()) / 2);
    drawLine(painter, at, caption);
    if (haveProgress()) drawLine(painter, at + QPointF(captionSize.width() + 2, 0), progressValue());
}
