#pragma once
// Offscreen pictures of views and windows in named states, for the screenshot
// tool (tools/screenshot) and for tests that look at pixels.
//
//   vb::ui::registerShot({"switch", [] { return makeSwitch(); },
//                         {{"off", [](QWidget* w, vb::ManualClock&) { ... }},
//                          {"on", [](QWidget* w, vb::ManualClock& clock) { flip(w); clock.advanceSeconds(1); }}}});
//
// The tool runs with a ManualClock installed, so a state can step animations to
// an exact moment. Each subject is made fresh for each state.

#include "platform_ui_export.h"

#include "platform/dispatch/clock.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace vb::ui {

struct PLATFORM_UI_EXPORT ShotState {
    QString name;
    std::function<void(QWidget* subject, ManualClock& clock)> apply;
};

struct PLATFORM_UI_EXPORT ShotSubject {
    QString name;
    std::function<QWidget*()> make;  // a view (put into a plain window) or a window
    QList<ShotState> states;         // none: a single state "default"
};

PLATFORM_UI_EXPORT void registerShot(ShotSubject subject);
PLATFORM_UI_EXPORT const QList<ShotSubject>& registeredShots();

// Renders a widget as it looks now, at `scale` device pixels per point, with
// its attached sheet and visible child windows composited at their places.
// Transparent where nothing is drawn.
PLATFORM_UI_EXPORT QImage renderWidget(QWidget* widget, qreal scale = 1.0);

// Makes each registered subject (whose name matches `filter`, a wildcard;
// empty means all) in each state and writes "<dir>/<subject>-<state>.png".
// Answers the files written; errors (a folder that cannot be made, a file that
// cannot be written) go to `errors`.
PLATFORM_UI_EXPORT QStringList writeShots(const QString& directory, const QString& filter, qreal scale,
                                          QStringList* errors);

}  // namespace vb::ui
