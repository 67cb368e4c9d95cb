#pragma once
// The introduction panel beside the sidebar: summaries of the last clean and
// scans, and links that start scans and open logs through its delegate (the
// main window). It is redrawn for the sidebar's selected entry whenever a
// page is shown.

#include <QObject>
#include <QPointer>

#include "VelbrinTarvonZd/QxHome/QxTrackItem.h"
#include "platform/ui/view.h"

class QxIntroductDelegate {
public:
    virtual ~QxIntroductDelegate() = default;
    virtual void startFullScanTrojan() = 0;
    virtual void startQuickScan() = 0;
    virtual void showSecurityLogs() = 0;
    virtual void setFileMonStat(bool stat) = 0;
};

class QxIntroductViewController : public QObject {
    Q_OBJECT
public:
    explicit QxIntroductViewController(QObject* parent = nullptr);
    ~QxIntroductViewController() override;

    vb::ui::View* view();
    void setDelegate(QxIntroductDelegate* delegate) { delegate_ = delegate; }
    QxIntroductDelegate* delegate() const { return delegate_; }

    // Redraws the panel for the sidebar's entry.
    void reloadIntroductView(const QxTrackItemRef& item, bool isAnimation);
    QxTrackItemRef shownItem() const { return item_; }
    int reloadCount() const { return reloads_; }
    bool lastAnimation() const { return animation_; }

private:
    QPointer<vb::ui::View> view_;
    QxIntroductDelegate* delegate_ = nullptr;
    QxTrackItemRef item_;
    int reloads_ = 0;
    bool animation_ = false;
};
