/*
 * Builds the panel from the stored arguments at the first window() or showWindow() call, so
 * defaults passed by pointer must still exist then.
 */
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWndController.h"

QxPreferenceWndController::QxPreferenceWndController(QString monitorBundle, vb::UserDefaults* defaults,
                                                     vb::UserDefaults* globalDefaults)
    : monitorBundle_(std::move(monitorBundle)), defaults_(defaults), global_(globalDefaults) {}

QxPreferenceWndController::~QxPreferenceWndController() = default;

QxPreferenceWindow& QxPreferenceWndController::window() {
    if (!window_) window_ = std::make_unique<QxPreferenceWindow>(monitorBundle_, defaults_, global_);
    return *window_;
}

void QxPreferenceWndController::showWindow() {
    QxPreferenceWindow& panel = window();
    // show() alone does not bring forward a panel that is already visible behind others.
    panel.show();
    panel.raise();
    panel.activateWindow();
}
