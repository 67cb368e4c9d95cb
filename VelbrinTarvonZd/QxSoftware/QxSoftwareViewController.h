#pragma once
// The software page: software home, updates, uninstall and discounts.

#include <QVariant>

#include "VelbrinTarvonZd/QxHome/QxPageController.h"

namespace vb {
class UserDefaults;
}

class QxSoftwareViewController : public QxPageController {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxSoftwareViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);

    // Sub-page 0 (software home), 1 (updates), 2 (uninstall) or 3 (discounts);
    // other numbers change nothing.
    void setWorkStatus(int status);
    int workStatus() const { return workStatus_; }
    // The uninstall window for `object` (an application); it comes with the
    // uninstall page, until then the request is logged.
    void showUninstallWnd(const QVariant& object);

private:
    vb::UserDefaults& defaults_;
    int workStatus_ = 0;
};
