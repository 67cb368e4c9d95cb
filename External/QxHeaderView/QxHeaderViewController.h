#pragma once
// QxHeaderViewController: the main window's header bar. It shows one header
// view at a time out of a queue kept sorted by level (lowest first), slides
// the next one in from above, moves on by a one-shot timer of the displayed
// view's duration, keeps still while a sheet is open on its window, and asks
// two one-time questions (temperature unit, weather location) whose answers
// it keeps in the user defaults.
//
//   QxHeaderViewController* bar = QxHeaderViewController::sharedController();
//   window->titleBarView()->addSubview(bar->view());
//   bar->showDialog(QStringLiteral("Cleaning finished"), 5);
//   QPointer<QxProgressHeaderView> progress = bar->showProgress(title);
//   progress->setProgress(0.4);
//   ...
//   if (progress) progress->dismiss();
//
// The bar owns the views it is given or makes. A view that has left it (out
// of the queue, off the display and not one of the views the bar keeps) is
// deleted once control returns to the event loop, so callers hold the views
// they get back in a QPointer.
//
// Timing runs on the dispatch clock (the timer) and the view kit's animation
// clock (the slide), so tests step both with a ManualClock. Main thread only.

#include "qxheaderview_export.h"

#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/view.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace vb {
class Timer;
}

class QxHeaderView;
class QxImageHeaderView;
class QxDialogHeaderView;
class QxProgressHeaderView;
class QxWeatherHeaderView;
class QxTemperatureUnitHeaderView;
class QxLocatedConfirmHeaderView;

// User defaults keys: YES once the question was answered (absent counts as NO).
// The unit setting of both programs: YES Celsius, NO Fahrenheit.
// Posted in this order when the unit question changes the unit. The new unit
// (a boolean, true for Celsius) is the notification's user information under
// kQxNotificationObjectKey; the object pointer stays null.
inline constexpr const char* kQxTempUnitsChangedNotification = "TempUnitsChanged";
inline constexpr const char* kQxTempChangedNotification = "TempChangedNotification";
inline constexpr const char* kQxNotificationObjectKey = "object";
// Posted by the main window when its weather window closes: the location
// counts as confirmed.
inline constexpr const char* kWeatherLocatedReturnNotification = "kWeatherLocatedReturnNotification";

class QXHEADERVIEW_EXPORT QxHeaderViewController : public QObject {
    Q_OBJECT
public:
    // The one bar of the process, made on first use and never freed.
    static QxHeaderViewController* sharedController();

    // A bar of its own (the shared one, and tests): an empty queue, the sheet
    // and location notices observed, the view loaded at once.
    explicit QxHeaderViewController(QObject* parent = nullptr);
    ~QxHeaderViewController() override;

    // The bar's strip, 381 x 45, which the main window places.
    vb::ui::View* view() const { return view_; }
    // Makes the strip once, then runs awakeFromNib (again on every call).
    void loadView();
    // Queues the logo at once, and the unit question at once while it has not
    // been answered.
    void awakeFromNib();

    // Appends the view, sorts the queue by level and, when `immediately`,
    // shows it.
    void addHeaderView(QxHeaderView* view, bool immediately);
    // Does nothing unless the view is queued; takes it out and, when
    // `immediately` and it is on display, moves on.
    void removeHeaderView(QxHeaderView* view, bool immediately);
    // Displays `view` (nullptr: nothing), sliding it in over the displayed one.
    void replaceView(QxHeaderView* view);
    // The next view: the first queued one when nothing is displayed or the
    // displayed one left the queue, else the one after it (wrapping).
    void timerMethod();

    // A message of `duration` seconds, shown at once.
    QxDialogHeaderView* showDialog(const QString& text, double duration);
    QxDialogHeaderView* showDialog(const vb::ui::AttributedString& text, double duration);
    // The check-up's progress, shown at once until the caller dismisses it.
    QxProgressHeaderView* showProgress(const QString& title);
    QxProgressHeaderView* showProgress(const vb::ui::AttributedString& title);
    // The weather view (one per bar, queued on the first call, with the
    // location question while it is unanswered); the logo leaves the bar.
    QxWeatherHeaderView* showWeather(const QString& city);

    // The unit question's OK: stores the answer, posts the unit notices when
    // the unit changed, and dismisses the question.
    void temUnitReturn();
    // The location question's OK (also the weather window closing): stores
    // the answer and dismisses the question when one is pending.
    void locatedConfirmReturn();

    QxHeaderView* currentHeaderView() const;
    QxImageHeaderView* logoHeader() const;
    QxTemperatureUnitHeaderView* unitHeader() const;
    QxLocatedConfirmHeaderView* locatedHeader() const;
    QList<QxHeaderView*> viewArray() const;
    // The rotation's timer (null while a sheet holds the bar) and the slide.
    std::shared_ptr<vb::Timer> timer() const { return timer_; }
    std::shared_ptr<vb::ui::ViewAnimation> showAnimation() const { return showAnimation_; }

    void receiveWindowWillBeginSheetNotification(const void* window);
    void receiveWindowDidEndSheetNotification(const void* window);

private:
    // The strip, made again when its window deleted it.
    vb::ui::View* ensureView();
    void takeOwnership(QxHeaderView* view);
    void scheduleTimer(double seconds);
    void pruneQueue();
    bool holds(QxHeaderView* view) const;
    // Deletes, from the event loop, the views that have left the bar.
    void scheduleSweep();
    void sweep();
    const void* hostWindow() const;

    QPointer<vb::ui::View> view_;
    QList<QPointer<QxHeaderView>> queue_;
    QPointer<QxHeaderView> current_;
    std::shared_ptr<vb::Timer> timer_;
    std::shared_ptr<vb::ui::ViewAnimation> showAnimation_;
    QPointer<QxImageHeaderView> logo_;
    QPointer<QxTemperatureUnitHeaderView> unit_;
    QPointer<QxLocatedConfirmHeaderView> located_;
    QPointer<QxWeatherHeaderView> weather_;
    QList<QPointer<QxHeaderView>> owned_;
    bool sweepPending_ = false;
};
