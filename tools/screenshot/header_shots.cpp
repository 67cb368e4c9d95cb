// The header bar's views, each on its own strip of 381 x 45 points, and the
// bar itself. Their pictures and texts are the header library's own.
#include "tools/screenshot/header_shots.h"

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "External/QxHeaderView/QxImageHeaderView.h"
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "External/QxHeaderView/QxTemperatureUnitHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"

namespace vb::tools {

namespace {

using vb::ui::ShotState;

// Finds the view or controller a state works on: the widget itself if it is a T, otherwise the
// first T among its descendants. The second case serves locatedWindow() and barGround(), which
// wrap their subject. The result is null when there is no T, and the states use it untested, so a
// factory must supply what its states ask for.
template <class T>
T* subject(QWidget* w) {
    if (auto* self = qobject_cast<T*>(w)) return self;
    return w->findChild<T*>();
}

// Turns a callback for one class into the general form a ShotState holds. The lookup runs when the
// state is applied and not at registration, when no widget exists yet. The callback is captured by
// value because it has to outlive this call.
template <class T>
ShotState on(const QString& name, std::function<void(T*, ManualClock&)> apply) {
    return {name, [apply](QWidget* w, ManualClock& clock) { apply(subject<T>(w), clock); }};
}

// Stands in where a view wants an action for its button. Having a target can change the picture:
// the dialog's "with-button" state differs from "message" by nothing but an addTarget call with
// this function.
void noAction(QObject*) {}

// --- weather ---------------------------------------------------------------------------------------

QxWeatherHeaderView* filledWeather() {
    // The common starting point of the weather states; each of them changes just what it is about.
    // The view is its own target, so the target lives as long as the view.
    auto* weather = new QxWeatherHeaderView();
    weather->setCity(QStringLiteral("Lyon"));
    weather->setTemperature(23.5);
    weather->setTemperatureMin(QStringLiteral("17"));
    weather->setTemperatureMax(QStringLiteral("26"));
    weather->setWeatherType(1);
    weather->addTarget(weather, noAction);
    return weather;
}

// "filled" has an empty function and shows the factory's view as it is. The others work on top of
// those values, so a change in filledWeather() reaches them too.
QList<ShotState> weatherStates() {
    QList<ShotState> states{
        {QStringLiteral("filled"), {}},
        on<QxWeatherHeaderView>(
            QStringLiteral("range-without-maximum"),
            [](QxWeatherHeaderView* w, ManualClock&) { w->setTemperatureMax(QStringLiteral("--")); }),
        on<QxWeatherHeaderView>(QStringLiteral("fahrenheit"),
                                [](QxWeatherHeaderView* w, ManualClock&) {
                                    // The numbers are given already converted, to match the values
                                    // of the filled view: 23.5 * 1.8 + 32 = 74.3, while 17 and 26
                                    // become 62.6 and 78.8, rounded to 63 and 79. Change them
                                    // together with filledWeather() to keep the two pictures
                                    // comparable.
                                    w->setTemperatureUnit(2);
                                    w->setTemperature(74.3);
                                    w->setTemperatureMin(QStringLiteral("63"));
                                    w->setTemperatureMax(QStringLiteral("79"));
                                }),
        on<QxWeatherHeaderView>(QStringLiteral("loading"),
                                [](QxWeatherHeaderView* w, ManualClock& clock) {
                                    w->startAnimation();
                                    // Moves the clock on after the start so that the picture
                                    // catches the loading animation under way and not at its first
                                    // frame.
                                    clock.advanceSeconds(0.3);
                                }),
    };
    // Adds a state such as "code-2" for each listed code. Code 1 is not repeated because "filled"
    // already shows it. The lambda copies the code, as the loop variable is gone by the time the
    // state is applied.
    for (int code : {2, 3, 4, 8, 10, 11, 16, 17, 18, 19})
        states.append(
            on<QxWeatherHeaderView>(QStringLiteral("code-%1").arg(code),
                                    [code](QxWeatherHeaderView* w, ManualClock&) { w->setWeatherType(code); }));
    return states;
}

// --- the location question and its tip ---------------------------------------------------------------

// A window with room under the bar for the tip.
QWidget* locatedWindow() {
    // Sized around the strip of 381 by 45 that is placed at (10, 30): 10 points on either side
    // make 401, and 30 below plus 10 above make 85.
    auto* window = new vb::ui::Window(QRectF(200, 300, 401, 85), vb::ui::BorderlessWindowMask);
    window->setBackgroundColor(Qt::white);
    auto* question = new QxLocatedConfirmHeaderView(QStringLiteral("Lyon"));
    question->addTarget(question, noAction);
    window->contentView()->addSubview(question);
    question->setFrameOrigin(QPointF(10, 30));
    return window;
}

// --- the bar ---------------------------------------------------------------------------------------

QWidget* barGround() {
    auto* ground = new vb::ui::View(QRectF(0, 0, 381, 45), nullptr);
    // The ground is passed as the parent so that the controller lives as long as it does, and so
    // that subject() can find the controller among its children when a state is applied.
    auto* bar = new QxHeaderViewController(ground);
    ground->addSubview(bar->view());
    return ground;
}

}  // namespace

// Registers a factory and a list of states for each subject. A state with an empty function
// pictures what the factory built; the rest adjust it first, mostly through on<T>.
void registerHeaderShots() {
    vb::ui::registerShot(
        {QStringLiteral("QxImageHeaderView"),
         [] { return static_cast<QWidget*>(new QxImageHeaderView(qxHeaderImage(QStringLiteral("headerLogo")))); },
         {{QStringLiteral("logo"), {}}}});

    vb::ui::registerShot(
        {QStringLiteral("QxDialogHeaderView"),
         [] {
             return static_cast<QWidget*>(new QxDialogHeaderView(QStringLiteral("Cleaning finished: 1.2 GB freed")));
         },
         {
             {QStringLiteral("message"), {}},
             on<QxDialogHeaderView>(QStringLiteral("with-button"),
                                    [](QxDialogHeaderView* d, ManualClock&) { d->addTarget(d, noAction); }),
             {QStringLiteral("long-text"),
              [](QWidget* w, ManualClock&) {
                  // Replaces the text in the field of a finished view, to show how a message much
                  // longer than the strip is handled.
                  subject<QxDialogHeaderView>(w)->dialogField()->setStringValue(QStringLiteral(
                      "3 threats were found in your Downloads folder and moved to the quarantine for review"));
              }},
         }});

    vb::ui::registerShot(
        {QStringLiteral("QxTemperatureUnitHeaderView"),
         [] {
             auto* question = new QxTemperatureUnitHeaderView();
             question->addTarget(question, noAction);
             return static_cast<QWidget*>(question);
         },
         {
             {QStringLiteral("celsius"), {}},
             on<QxTemperatureUnitHeaderView>(QStringLiteral("fahrenheit"),
                                             [](QxTemperatureUnitHeaderView* q, ManualClock&) { q->setUnitIdx(1); }),
         }});

    vb::ui::registerShot({QStringLiteral("QxLocatedConfirmHeaderView"),
                          locatedWindow,
                          {
                              {QStringLiteral("question"), {}},
                              on<QxLocatedConfirmHeaderView>(QStringLiteral("tip"),
                                                             [](QxLocatedConfirmHeaderView* q, ManualClock& clock) {
                                                                 // The handler is called directly with a made-up
                                                                 // event, so no real pointer is needed. The point
                                                                 // (100, 50) lies within the question, which covers x
                                                                 // 10 to 391 and y 30 to 75 of its window.
                                                                 q->mouseEntered(vb::ui::Event(vb::ui::MouseEntered,
                                                                                               q->window(),
                                                                                               QPointF(100, 50)));
                                                                 // Gives the tip 1.25 seconds of clock time to appear
                                                                 // before the picture is taken.
                                                                 clock.advanceSeconds(1.25);
                                                             }),
                          }});

    vb::ui::registerShot(
        {QStringLiteral("QxProgressHeaderView"),
         [] {
             // Progress is left untouched here, which is what state "0" shows. The other states
             // pass fractions of 1, not percentages.
             auto* progress = new QxProgressHeaderView();
             progress->setTitle(QStringLiteral("Scanning caches and logs..."));
             return static_cast<QWidget*>(progress);
         },
         {
             {QStringLiteral("0"), {}},
             on<QxProgressHeaderView>(QStringLiteral("0.45"),
                                      [](QxProgressHeaderView* p, ManualClock&) { p->setProgress(0.45); }),
             on<QxProgressHeaderView>(QStringLiteral("1"),
                                      [](QxProgressHeaderView* p, ManualClock&) {
                                          p->setTitle(QStringLiteral("Scan finished"));
                                          p->setProgress(1);
                                      }),
         }});

    vb::ui::registerShot({QStringLiteral("QxWeatherHeaderView"), [] { return static_cast<QWidget*>(filledWeather()); },
                          weatherStates()});

    // The bar as the main window starts it: the logo, and the unit question
    // sliding in over it unless it was answered on this machine.
    vb::ui::registerShot(
        {QStringLiteral("QxHeaderViewController"),
         barGround,
         {
             on<QxHeaderViewController>(QStringLiteral("at-start"),
                                        [](QxHeaderViewController*, ManualClock& clock) { clock.advanceSeconds(1); }),
             on<QxHeaderViewController>(QStringLiteral("mid-slide"),
                                        [](QxHeaderViewController* bar, ManualClock& clock) {
                                            // Lets the movement of the start finish first. Without
                                            // this second the dialog's slide would begin while the
                                            // unit question may still be moving.
                                            clock.advanceSeconds(1);
                                            bar->showDialog(QStringLiteral("Cleaning finished"), 5);
                                            // A short step, to stop while the dialog is still on
                                            // its way in.
                                            clock.advanceSeconds(0.25);
                                        }),
             on<QxHeaderViewController>(QStringLiteral("progress"),
                                        [](QxHeaderViewController* bar, ManualClock& clock) {
                                            // showProgress returns the view it puts up, so the
                                            // value is set before the clock moves and the bar
                                            // already stands at 0.6 during the slide.
                                            bar->showProgress(QStringLiteral("Checking your Mac..."))->setProgress(0.6);
                                            clock.advanceSeconds(1);
                                        }),
             on<QxHeaderViewController>(QStringLiteral("weather"),
                                        [](QxHeaderViewController* bar, ManualClock& clock) {
                                            // The returned view is filled here before time passes,
                                            // so it slides in with its texts in place.
                                            QxWeatherHeaderView* w = bar->showWeather(QStringLiteral("Lyon"));
                                            w->setCity(QStringLiteral("Lyon"));
                                            w->setTemperature(18.2);
                                            w->setTemperatureMin(QStringLiteral("12"));
                                            w->setTemperatureMax(QStringLiteral("21"));
                                            w->setWeatherType(2);
                                            // Both questions are taken away if they are there, so
                                            // that they do not cover the weather. The null tests
                                            // are needed because the unit question is absent on a
                                            // machine where it was answered.
                                            if (QxHeaderView* q = bar->unitHeader()) bar->removeHeaderView(q, true);
                                            if (QxHeaderView* q = bar->locatedHeader()) bar->removeHeaderView(q, true);
                                            // Comes last so that the arrival of the weather and
                                            // the removals above share the same second and have
                                            // time to settle.
                                            clock.advanceSeconds(1);
                                        }),
         }});
}

}  // namespace vb::tools
