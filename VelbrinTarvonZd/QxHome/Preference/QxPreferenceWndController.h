#pragma once
// The preferences panel's window controller: it owns the panel
// (QxPreferenceWindow), made on first use and kept for the life of the
// application.
//
//   QxPreferenceWndController preferences(monitorBundle, &defaults);
//   preferences.window().initPreferenceView();

#include <QString>

#include <memory>

#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWindow.h"

namespace vb {
class UserDefaults;
}

class QxPreferenceWndController {
public:
    explicit QxPreferenceWndController(QString monitorBundle, vb::UserDefaults* defaults = nullptr,
                                       vb::UserDefaults* globalDefaults = nullptr);
    ~QxPreferenceWndController();
    QxPreferenceWndController(const QxPreferenceWndController&) = delete;
    QxPreferenceWndController& operator=(const QxPreferenceWndController&) = delete;

    QxPreferenceWindow& window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    // The panel when it has been made, null before.
    QxPreferenceWindow* loadedWindow() const { return window_.get(); }
    // Brings the panel to the front.
    void showWindow();

private:
    QString monitorBundle_;
    vb::UserDefaults* defaults_;
    vb::UserDefaults* global_;
    std::unique_ptr<QxPreferenceWindow> window_;
};
