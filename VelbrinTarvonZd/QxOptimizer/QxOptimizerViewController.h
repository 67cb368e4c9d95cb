#pragma once
// The optimizer page: its main view, default applications, launch items and
// options.

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
}

class QxOptimizerViewController : public QxPageController {
    Q_OBJECT
public:
    enum class Shown { Main, DefaultApp, Launch, Options };

    // init:defaultSet: — the first argument is reserved and ignored.
    QxOptimizerViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);

    void showMainView();
    // sender: nil from the main window.
    void showDefaultAppView(QObject* sender);
    void showLaunchView(QObject* sender);
    void showOptionsView(QObject* sender);

    Shown shown() const { return shown_; }

private:
    vb::UserDefaults& defaults_;
    Shown shown_ = Shown::Main;
};
