/*
 * Asks the user to confirm a city as the weather location and explains the question in a tip
 * window below the bar. The pointer entering the view places the tip, fades it in and starts a
 * one-shot timer, which leads to the fade-out and finally to closeTip. A process-wide pointer lets
 * one fade-out run at a time, and a sheet beginning on a window cuts the tip short. The view owns
 * the tip window, so its destructor stops the timer and the fade callback before deleting that
 * window.
 */
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"

#include <chrono>

namespace {

constexpr double kFadeSeconds = 1.25;
constexpr double kTipSeconds = 3.0;

// The view whose tip is fading out; the fade runs once at a time in the
// process. A view that goes away during its fade clears it.
const QxLocatedConfirmHeaderView* gFadingOut = nullptr;

// Null when the view does not sit in a vb window; mouseEntered then shows nothing.
vb::ui::Window* hostWindow(const QWidget* view) { return qobject_cast<vb::ui::Window*>(view->window()); }

}  // namespace

QxLocatedConfirmHeaderView::QxLocatedConfirmHeaderView(const QString& city, QWidget* parent)
    : QxDialogHeaderView(
          [&city] {
              // The base class needs the finished text before this class's members exist, so it is
              // built in place from the city alone.
              vb::ui::TextAttributes attributes;
              attributes.foregroundColor = QColor::fromRgbF(30 / 255.0, 30 / 255.0, 30 / 255.0, 1.0);
              return vb::ui::AttributedString(qxFormatObject(qxHeaderText(QStringLiteral("Home-1-9-4")), city),
                                              attributes);
          }(),
          parent) {
    // The text ends at x = 75 + 180 = 255, which leaves 5 before the Setting button at 260.
    dialogField()->setFrame(QRectF(75, 10, 180, 20));

    settingButton_ = new QxHeaderButton(QRectF(260, 12, 60, 20), this);
    settingButton_->headerCell()->setBezelStyle(QxHeaderButtonCell::RecessedBezelStyle);
    settingButton_->setButtonType(vb::cells::ButtonCell::MomentaryPushIn);
    settingButton_->setBordered(false);
    settingButton_->setImagePosition(vb::cells::ButtonCell::NoImage);
    settingButton_->setTitle(QStringLiteral("Setting"));
    vb::ui::TextAttributes link(settingButton_->headerCell()->font(),
                                QColor::fromRgbF(33 / 255.0, 149 / 255.0, 215 / 255.0, 1.0));
    settingButton_->headerCell()->setAttributedTitle(vb::ui::AttributedString(QStringLiteral("Setting"), link));
    settingButton_->headerCell()->setAlignment(vb::cells::TextAlignmentCenter);
    settingButton_->setTarget(this);
    settingButton_->setAction([this](QObject*) { settingButtonClick(); });

    button()->setImage(qxHeaderImage(QStringLiteral("headerTemUnitOK")));

    // The tip: a see-through borderless window as wide as the bar less 10.
    const QRectF content(0, 0, bounds().width() - 10, 20);
    tipsWindow_ = new vb::ui::Window(content, vb::ui::BorderlessWindowMask);
    // The window must survive closing, because the same tip is shown again the next time the
    // pointer enters.
    tipsWindow_->setReleasedWhenClosed(false);
    tipsWindow_->setMovableByWindowBackground(false);
    tipsWindow_->setBackgroundColor(Qt::transparent);
    tipsWindow_->setOpaque(false);
    tipsWindow_->setHasShadow(false);
    // The box is made before the text, so the text is stacked on top of it. Its alpha is 0.8 * 255
    // = 204.
    auto* box = new vb::ui::View(content, tipsWindow_->contentView());
    box->setBackgroundColor(QColor(100, 100, 100, qRound(0.8 * 255)));
    auto* tipText = new QxHeaderTextField(content, tipsWindow_->contentView());
    tipText->setAlignment(vb::ui::AttributedString::Center);
    tipText->setTextColor(Qt::white);
    tipText->setStringValue(qxHeaderText(QStringLiteral("Home-1-9-5")));

    // The null object means a sheet on any window is heard, not just one on the window that holds
    // the bar.
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(vb::ui::kWindowWillBeginSheetNotification), nullptr,
        [this](const vb::Notification&) { receiveWindowWillBeginSheetNotification(); });
    addTrackingArea();
}

QxLocatedConfirmHeaderView::~QxLocatedConfirmHeaderView() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
    if (gFadingOut == this) gFadingOut = nullptr;
    // The completion captures this, so it is dropped before the object goes away.
    if (fade_) fade_->setCompletion({});
    // Detaches the tip from its parent window before it is deleted. If the window is already gone,
    // the QPointer is null and both steps do nothing.
    closeTip();
    delete tipsWindow_.data();
}

bool QxLocatedConfirmHeaderView::isTipFadingOut() { return gFadingOut != nullptr; }

void QxLocatedConfirmHeaderView::settingButtonClick() {
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kLocatedConfirmSettingNotification));
}

void QxLocatedConfirmHeaderView::addTrackingArea() {
    View::addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxLocatedConfirmHeaderView::updateTrackingAreas() {
    View::updateTrackingAreas();
    // Old areas go first; otherwise each update would add another one and the pointer would be
    // reported more than once.
    removeAllTrackingAreas();
    addTrackingArea();
}

void QxLocatedConfirmHeaderView::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    vb::ui::Window* window = hostWindow(this);
    if (!tipsWindow_ || !window || tipsWindow_->isVisible() || window->attachedSheet()) return;
    // A sheet can close a tip while its timer still runs. That timer would cut the new tip short,
    // so it is stopped here.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    tipsWindow_->setAlphaValue(0);
    // Centred under the bar, touching its bottom edge.
    const QPointF p = convertPointToView(QPointF(0, 0), nullptr);
    const QRectF w = window->frame();
    const QRectF tip = tipsWindow_->frame();
    // With a bar 381 wide and a tip 371 wide, the tip is inset by (381 - 371) / 2 = 5. The y
    // origin is the tip's lower edge, so taking off its height puts its top against the bar.
    tipsWindow_->setFrameOrigin(
        QPointF(w.x() + p.x() + (bounds().width() - tip.width()) / 2, w.y() + p.y() - tip.height()));
    window->addChildWindow(tipsWindow_);
    tipsWindow_->orderFront();
    QPointer<vb::ui::Window> tipWindow = tipsWindow_;
    auto fadeIn = vb::ui::ValueAnimation::create(
        0, 1,
        [tipWindow](double alpha) {
            if (tipWindow) tipWindow->setAlphaValue(alpha);
        },
        kFadeSeconds);
    fadeIn->setContext(tipsWindow_);
    fadeIn->startAnimation();
    // The three seconds count from the start of the fade-in, so the tip stays fully opaque for
    // about 3 - 1.25 = 1.75 s.
    timer_ = vb::Timer::singleShot(
        std::chrono::milliseconds(qRound64(kTipSeconds * 1000)), [this] { dismissTipsWindow(); }, this);
}

void QxLocatedConfirmHeaderView::dismissTipsWindow() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // A call during a running fade-out ends here, so the fade is not started again from full
    // opacity.
    if (!tipsWindow_ || !tipsWindow_->isVisible() || gFadingOut) return;
    gFadingOut = this;
    QPointer<vb::ui::Window> tipWindow = tipsWindow_;
    fade_ = vb::ui::ValueAnimation::create(
        1, 0,
        [tipWindow](double alpha) {
            if (tipWindow) tipWindow->setAlphaValue(alpha);
        },
        kFadeSeconds);
    fade_->setContext(this);
    // The flag is ignored: however the fade ended, the tip is closed and the process-wide slot is
    // freed.
    fade_->setCompletion([this](bool) {
        closeTip();
        if (gFadingOut == this) gFadingOut = nullptr;
    });
    fade_->startAnimation();
}

void QxLocatedConfirmHeaderView::receiveWindowWillBeginSheetNotification() {
    // The timer is left running; when it fires, dismissTipsWindow finds the tip hidden and only
    // clears the timer.
    if (tipsWindow_ && tipsWindow_->isVisible()) closeTip();
}

void QxLocatedConfirmHeaderView::closeTip() {
    if (!tipsWindow_) return;
    // Both steps check the present state first, so closing a tip twice, by a sheet and then by the
    // end of a fade, does no harm.
    if (vb::ui::Window* parent = tipsWindow_->parentWindow()) parent->removeChildWindow(tipsWindow_);
    if (tipsWindow_->isVisible()) tipsWindow_->close();
}
