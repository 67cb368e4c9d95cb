/*
 * Runs the header bar: a queue of views sorted by level, one of them on display, and a single-shot
 * timer that moves on to the next. Views enter through addHeaderView(), and each change of display
 * goes through replaceView(), which restarts the timer and slides the old view out. Dismissing a
 * view or answering a question comes back through removeHeaderView(). The controller owns the
 * views it is given, but deletes them later, in a sweep run from the event loop, once neither the
 * queue, the display nor a named pointer such as logo_ holds them.
 */
#include "External/QxHeaderView/QxHeaderViewController.h"

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderView.h"
#include "External/QxHeaderView/QxImageHeaderView.h"
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "External/QxHeaderView/QxTemperatureUnitHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <chrono>
#include "platform/defaults/keys.h"

namespace {

constexpr double kSlideSeconds = 0.5;

vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }
QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

QxHeaderViewController* QxHeaderViewController::sharedController() {
    // Made on first use. The static is a plain pointer, so no destructor runs for the shared bar
    // at exit.
    static QxHeaderViewController* const shared = new QxHeaderViewController();
    return shared;
}

QxHeaderViewController::QxHeaderViewController(QObject* parent) : QObject(parent) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // The observers are not tied to one window; the handlers compare the sender with the window
    // the bar sits in.
    center.addObserver(this, key(vb::ui::kWindowWillBeginSheetNotification), nullptr,
                       [this](const vb::Notification& n) { receiveWindowWillBeginSheetNotification(n.object); });
    center.addObserver(this, key(vb::ui::kWindowDidEndSheetNotification), nullptr,
                       [this](const vb::Notification& n) { receiveWindowDidEndSheetNotification(n.object); });
    center.addObserver(this, key(kWeatherLocatedReturnNotification), nullptr,
                       [this](const vb::Notification&) { locatedConfirmReturn(); });
    loadView();
}

QxHeaderViewController::~QxHeaderViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
    if (showAnimation_) {
        // The handlers capture this and would schedule a sweep, so they are cleared before the
        // animation is stopped.
        showAnimation_->setDidEnd({});
        showAnimation_->setDidStop({});
        showAnimation_->stopAnimation();
    }
    for (const QPointer<QxHeaderView>& v : owned_) delete v.data();
    // A strip placed inside a parent belongs to that parent and is left for it to delete.
    if (view_ && !view_->parent()) delete view_.data();
}

void QxHeaderViewController::loadView() {
    ensureView();
    awakeFromNib();
}

vb::ui::View* QxHeaderViewController::ensureView() {
    if (!view_) view_ = new vb::ui::View(QRectF(0, 0, QxHeaderView::kWidth, QxHeaderView::kHeight), nullptr);
    return view_;
}

void QxHeaderViewController::awakeFromNib() {
    auto* logo = new QxImageHeaderView(qxHeaderImage(QStringLiteral("headerLogo")));
    logo->setLevel(3);
    logo->setRepeat(0);
    logo_ = logo;
    // Nothing is on display on the first load, so the logo appears without a slide. With repeat 0
    // it stays queued when the question below takes its place, and returns once that is answered.
    addHeaderView(logo, true);

    // The question is asked until it has been answered once; the flag is set in temUnitReturn().
    if (defaults().boolForKey(QxKey::QxTemperatureUnitHeaderViewShowed)) return;
    // A question still waiting in the queue gives way to the new one: its OK
    // button answers the newest question only.
    if (QxTemperatureUnitHeaderView* waiting = unit_) removeHeaderView(waiting, false);
    auto* unit = new QxTemperatureUnitHeaderView();
    unit->setLevel(1);
    unit->setRepeat(1);
    unit->setDuration(kQxHeaderForever);
    // Index 0 stands for Celsius, the same mapping temUnitReturn() uses to read the answer.
    unit->setUnitIdx(defaults().boolForKey(QxKey::tempSelectedType) ? 0 : 1);
    unit->addTarget(this, [this](QObject*) { temUnitReturn(); });
    unit_ = unit;
    addHeaderView(unit, true);
}

QxHeaderView* QxHeaderViewController::currentHeaderView() const { return current_; }
QxImageHeaderView* QxHeaderViewController::logoHeader() const { return logo_; }
QxTemperatureUnitHeaderView* QxHeaderViewController::unitHeader() const { return unit_; }
QxLocatedConfirmHeaderView* QxHeaderViewController::locatedHeader() const { return located_; }

// --- the queue ------------------------------------------------------------------------------------

QList<QxHeaderView*> QxHeaderViewController::viewArray() const {
    QList<QxHeaderView*> out;
    for (const QPointer<QxHeaderView>& v : queue_)
        if (v) out.append(v);
    return out;
}

void QxHeaderViewController::pruneQueue() {
    queue_.removeIf([](const QPointer<QxHeaderView>& v) { return v.isNull(); });
}

void QxHeaderViewController::takeOwnership(QxHeaderView* view) {
    // dismiss() goes to the bar recorded here, so a view handed to another bar follows the newer
    // one.
    view->bar_ = this;
    if (!owned_.contains(view)) owned_.append(view);
}

void QxHeaderViewController::addHeaderView(QxHeaderView* view, bool immediately) {
    if (!view) return;
    takeOwnership(view);
    // The sort below dereferences each entry, so views destroyed elsewhere must be dropped first.
    pruneQueue();
    if (!queue_.contains(view)) queue_.append(view);
    // Adding a queued view again makes no duplicate but does re-sort, which picks up a changed
    // level. The stable sort keeps equal levels in order of arrival: a level 0 message joining
    // levels 1 and 3 goes to the front.
    std::stable_sort(
        queue_.begin(), queue_.end(),
        [](const QPointer<QxHeaderView>& a, const QPointer<QxHeaderView>& b) { return a->level() < b->level(); });
    if (immediately) replaceView(view);
}

void QxHeaderViewController::removeHeaderView(QxHeaderView* view, bool immediately) {
    if (!view || !queue_.contains(view)) return;
    queue_.removeAll(view);
    // The view has already left the queue, so timerMethod() does not find it and starts again at
    // the head. Without immediately, a view on display stays there until something replaces it.
    if (immediately && view == current_) timerMethod();
    scheduleSweep();
}

void QxHeaderViewController::timerMethod() {
    pruneQueue();
    if (queue_.isEmpty()) {
        replaceView(nullptr);
        return;
    }
    // Steps through the queue and wraps: in a queue of three, index 2 is followed by (2 + 1) % 3 =
    // 0. A current view that is no longer queued counts as -1 and leads to the head, the lowest
    // level.
    const qsizetype at = current_ ? queue_.indexOf(current_.data()) : -1;
    const qsizetype next = at < 0 ? 0 : (at + 1) % queue_.size();
    replaceView(queue_.at(next));
}

// --- the display ----------------------------------------------------------------------------------

void QxHeaderViewController::scheduleTimer(double seconds) {
    // A view shown "forever" gets a timer as well; 100000000 seconds is a little over three years.
    const auto interval = std::chrono::duration_cast<vb::Clock::Duration>(std::chrono::duration<double>(seconds));
    timer_ = vb::Timer::singleShot(
        interval, [this] { timerMethod(); }, this);
}

void QxHeaderViewController::replaceView(QxHeaderView* view) {
    // Also covers a queue of one, where the next view is the current one: it stays put and no new
    // timer starts. Past this line a null view implies that current_ is set.
    if (view == current_) return;
    if (!view) {
        current_->removeFromSuperview();
        current_ = nullptr;
        scheduleSweep();
        return;
    }
    takeOwnership(view);
    if (timer_) timer_->invalidate();
    scheduleTimer(view->duration());

    if (QxHeaderView* shown = current_) {
        // The running slide is stopped before anything else is moved. Its handler puts both views
        // at their end frames, so the frame read next is a resting place, and a view that was
        // sliding out is detached before it may be added again.
        if (auto running = std::move(showAnimation_)) running->stopAnimation();
        const QRectF rest = shown->frame();
        // The new view starts one height above the strip, at y = 45, and comes down to rest while
        // the old one goes from rest to y = -45.
        view->setFrameOrigin(QPointF(0, view->bounds().height()));
        ensureView()->addSubview(view);
        const QRectF below(rest.x(), -rest.height(), rest.width(), rest.height());
        // Each view's end frame: below the strip means it has slid out.
        const QList<QPair<QPointer<QxHeaderView>, QRectF>> ends = {{view, rest}, {shown, below}};
        auto slide = vb::ui::ViewAnimation::create({{view, view->frame(), rest, vb::ui::ViewAnimationEffect::None},
                                                    {shown, rest, below, vb::ui::ViewAnimationEffect::None}},
                                                   kSlideSeconds, vb::ui::AnimationCurve::EaseInOut);
        // Used for both a finished and an interrupted slide, so either way the outgoing view is
        // detached and the incoming one is exactly in place. The guarded pointers skip a view
        // destroyed in the meantime.
        auto settle = [this, ends] {
            for (const auto& [v, end] : ends) {
                if (!v) continue;
                if (end.y() < 0)
                    v->removeFromSuperview();
                else
                    v->setFrame(end);
            }
            scheduleSweep();
        };
        slide->setDidEnd(settle);
        slide->setDidStop(settle);
        showAnimation_ = slide;
        slide->startAnimation();
        // A one-time view leaves the rotation as soon as it is replaced. It survives the slide
        // because holds() counts a view that still has a superview.
        if (shown->repeat() == 1) queue_.removeAll(shown);
    } else {
        ensureView()->addSubview(view);
    }
    current_ = view;
    scheduleSweep();
}

// --- messages, weather and the questions ------------------------------------------------------------

QxDialogHeaderView* QxHeaderViewController::showDialog(const QString& text, double duration) {
    auto* dialog = new QxDialogHeaderView(text);
    dialog->setDuration(duration);
    // Level 0 and repeat 1 are the base defaults, so the message goes on display at once and is
    // dropped when replaced. The bar owns the returned view and deletes it after that, so a caller
    // should not keep a bare pointer to it.
    addHeaderView(dialog, true);
    return dialog;
}

QxDialogHeaderView* QxHeaderViewController::showDialog(const vb::ui::AttributedString& text, double duration) {
    auto* dialog = new QxDialogHeaderView(text);
    dialog->setDuration(duration);
    addHeaderView(dialog, true);
    return dialog;
}

QxProgressHeaderView* QxHeaderViewController::showProgress(const QString& title) {
    auto* progress = new QxProgressHeaderView();
    // No timeout is meant to end a progress view: it stays until it is dismissed or another view
    // replaces it.
    progress->setDuration(kQxHeaderForever);
    progress->setTitle(title);
    addHeaderView(progress, true);
    return progress;
}

QxProgressHeaderView* QxHeaderViewController::showProgress(const vb::ui::AttributedString& title) {
    auto* progress = new QxProgressHeaderView();
    progress->setDuration(kQxHeaderForever);
    progress->setTitle(title);
    addHeaderView(progress, true);
    return progress;
}

QxWeatherHeaderView* QxHeaderViewController::showWeather(const QString& city) {
    // Asked while unanswered, and not twice at a time: located_ marks a question that is still
    // open.
    if (!defaults().boolForKey(QxKey::QxLocatedConfirmHeaderViewShowed) && !located_) {
        auto* located = new QxLocatedConfirmHeaderView(city);
        located->setLevel(1);
        located->setDuration(kQxHeaderForever);
        located->addTarget(this, [this](QObject*) { locatedConfirmReturn(); });
        located_ = located;
        // Queued without being shown. If the logo is on display, its dismissal below brings up the
        // head of the queue, so this level 1 question comes before the level 2 weather view.
        addHeaderView(located, false);
    }
    if (!weather_) {
        // One weather view for the bar, and so for the process.
        auto* weather = new QxWeatherHeaderView();
        weather->setLevel(2);
        weather->setRepeat(0);
        weather->setDuration(kQxHeaderForever);
        weather_ = weather;
        takeOwnership(weather);
        addHeaderView(weather, false);
    }
    if (QxImageHeaderView* logo = logo_) {
        // Cleared first, because holds() would otherwise keep the logo alive after it has left the
        // bar. If a message is on display, the logo just drops out of the queue and the message
        // stays.
        logo_ = nullptr;
        logo->dismiss();
    }
    return weather_;
}

void QxHeaderViewController::temUnitReturn() {
    QxTemperatureUnitHeaderView* unit = unit_;
    if (!unit) return;
    vb::UserDefaults& d = defaults();
    // Recorded even when the unit stays the same, so the question is not asked again.
    d.setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
    d.synchronize();
    const bool celsius = unit->unitIdx() == 0;
    // With Celsius stored, answering index 0 posts nothing; answering index 1 stores false and
    // posts both notifications. The setting is written before posting, so observers that read the
    // defaults see the new unit.
    if (celsius != d.boolForKey(QxKey::tempSelectedType)) {
        d.setBool(celsius, QxKey::tempSelectedType);
        d.synchronize();
        const QVariantMap info{{key(kQxNotificationObjectKey), celsius}};
        auto& center = vb::NotificationCenter::defaultCenter();
        center.postNotificationName(key(kQxTempUnitsChangedNotification), nullptr, info);
        center.postNotificationName(key(kQxTempChangedNotification), nullptr, info);
    }
    // The pointer is cleared before dismissing so that the sweep may delete the view. The deletion
    // waits for the event loop, which matters because this runs from the view's own button action.
    unit_ = nullptr;
    unit->dismiss();
}

void QxHeaderViewController::locatedConfirmReturn() {
    vb::UserDefaults& d = defaults();
    // Reached from the OK button and from the notification, so the flag is recorded even when no
    // question is open.
    d.setBool(true, QxKey::QxLocatedConfirmHeaderViewShowed);
    d.synchronize();
    if (QxLocatedConfirmHeaderView* located = located_) {
        located_ = nullptr;
        located->dismiss();
    }
}

// --- sheets ---------------------------------------------------------------------------------------

const void* QxHeaderViewController::hostWindow() const {
    // Null while the strip is not inside a window of the view kit; the sheet handlers then ignore
    // the notification.
    if (!view_) return nullptr;
    return qobject_cast<vb::ui::Window*>(view_->window());
}

void QxHeaderViewController::receiveWindowWillBeginSheetNotification(const void* window) {
    if (!window || window != hostWindow()) return;
    if (timer_) timer_->invalidate();
    // An empty timer_ marks the rotation as held for the sheet.
    timer_.reset();
}

void QxHeaderViewController::receiveWindowDidEndSheetNotification(const void* window) {
    if (!window || window != hostWindow()) return;
    // If a view was put up during the sheet, replaceView() has already started its timer and it is
    // left running. Otherwise the current view gets its full duration again: a 5 second message
    // held after 3 seconds stays 5 more.
    if (!timer_ && current_) scheduleTimer(current_->duration());
}

// --- ownership ------------------------------------------------------------------------------------

bool QxHeaderViewController::holds(QxHeaderView* view) const {
    // The superview test protects a view that is still sliding out after leaving the queue.
    if (view == current_ || view->superview() || queue_.contains(view)) return true;
    // The named views stay alive even while neither queued nor shown, so these pointers must be
    // cleared to let them go.
    return view == logo_ || view == unit_ || view == located_ || view == weather_;
}

void QxHeaderViewController::scheduleSweep() {
    // Several requests before the event loop runs again share one sweep.
    if (sweepPending_) return;
    sweepPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before sweeping, so a request made during the sweep schedules another one.
            sweepPending_ = false;
            sweep();
        },
        Qt::QueuedConnection);
}

void QxHeaderViewController::sweep() {
    owned_.removeIf([](const QPointer<QxHeaderView>& v) { return v.isNull(); });
    // Iterates over a copy, so a change to owned_ while views are being deleted cannot upset the
    // loop.
    const QList<QPointer<QxHeaderView>> owned = owned_;
    // A view since taken over by another bar is not deleted here, as its bar_ no longer points to
    // this one.
    for (const QPointer<QxHeaderView>& v : owned)
        if (v && v->bar_ == this && !holds(v)) delete v.data();
    owned_.removeIf([](const QPointer<QxHeaderView>& v) { return v.isNull(); });
}
