// "MondoSwitch" (on, off, disabled), "QxPanelView" (three values) and
// "QxClickTextFiled" (label, editing), each on a white ground.
#include "tools/screenshot/switch_gauge_shots.h"

#include "Common/QxClickTextFiled.h"
#include "MondoSwitch/MondoSwitch.h"
#include "QxPanelView/QxPanelView.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"

#include <QLineEdit>

namespace vb::tools {

namespace {

using vb::ui::ShotState;

// A white ground of `size` holding `make(ground)`.
template <class Make>
QWidget* onGround(QSizeF size, Make make) {
    // The ground has no parent, so it belongs to whoever gets it back. Whatever `make` returns is
    // dropped: it must parent its control to the ground, or subject() could not find the control
    // later.
    auto* ground = new vb::ui::View(QRectF(QPointF(0, 0), size), nullptr);
    ground->setBackgroundColor(Qt::white);
    make(ground);
    return ground;
}

// Searches the whole tree below the ground by type and gives the first match, or null when there
// is none. The states below use the result unchecked, so a scene must hold a control of the type
// they name.
template <class T>
T* subject(QWidget* ground) {
    return ground->findChild<T*>();
}

// Captures `progress` by value, since the state's function runs after this call has returned. The
// clock moves only once the new value is set, so the three seconds count from the change.
ShotState gaugeAt(const QString& name, double progress) {
    return {name, [progress](QWidget* w, ManualClock& clock) {
                subject<QxPanelView>(w)->setProgress(progress);
                clock.advanceSeconds(3);
            }};
}

}  // namespace

void registerSwitchAndGaugeShots() {
    vb::ui::registerShot(
        {QStringLiteral("MondoSwitch"),
         [] {
             // The ground leaves a margin about the switch: 20 + 57 + 20 = 97 wide and 10 + 22 +
             // 10 = 42 high. Change both rectangles together.
             return onGround({97, 42}, [](QWidget* g) { new MondoSwitch({20, 10, 57, 22}, g); });
         },
         {
             // isOn() reads YES on a fresh switch.
             {QStringLiteral("on"), {}},
             {QStringLiteral("off"), [](QWidget* w, ManualClock&) { subject<MondoSwitch>(w)->setOn(true, false); }},
             {QStringLiteral("disabled"), [](QWidget* w, ManualClock&) { subject<MondoSwitch>(w)->setEnable(false); }},
         }});

    vb::ui::registerShot({QStringLiteral("QxPanelView"),
                          [] {
                              return onGround({160, 90}, [](QWidget* g) { new QxPanelView({10, 10, 140, 70}, g); });
                          },
                          {gaugeAt(QStringLiteral("0.2"), 0.2), gaugeAt(QStringLiteral("0.5"), 0.5),
                           gaugeAt(QStringLiteral("0.85"), 0.85)}});

    vb::ui::registerShot({QStringLiteral("QxClickTextFiled"),
                          [] {
                              // The field gets its text while the scene is made, so both states
                              // start from the same content.
                              return onGround({120, 50}, [](QWidget* g) {
                                  auto* field = new QxClickTextFiled({20, 10, 80, 30}, g);
                                  field->setStringValue(QStringLiteral("2160 rpm"));
                              });
                          },
                          {
                              {QStringLiteral("label"), {}},
                              {QStringLiteral("editing"),
                               [](QWidget* w, ManualClock&) { subject<QxClickTextFiled>(w)->startEditing(); }},
                          }});
}

}  // namespace vb::tools
