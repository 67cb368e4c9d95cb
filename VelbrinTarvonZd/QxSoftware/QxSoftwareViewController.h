#pragma once
// The software page: software home, updates, uninstall and discounts.

#include <QVariant>

#include "VelbrinTarvonZd/QxPage/QxMonitorViewPage.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
}

class QxSoftwareViewController : public QxPageController, public QxMonitorViewPage {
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
    // The monitor's type 2: the uninstall window for `object`.
    void showMonitorView(int type, const QVariant& object) override;

private:
    vb::UserDefaults& defaults_;
    int workStatus_ = 0;
};
