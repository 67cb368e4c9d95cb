#pragma once
// QxNetViewController: the network page of the pop window, 240 x 200 points:
// the one-minute speed graph on top and, while the firewall runs, the five
// programs with the most traffic (the firewall service's connection groups,
// every two seconds), else a view with a link that switches the firewall on.
//
//   auto* net = new QxNetViewController;        // local delegate of the firewall service
//   pop->addSubview(net->view());
//
// Readings ("kNetWorkInfoNotifiaction") arrive on the sampler's thread and
// reach the graph on the main thread; "FWListenSwitchNotification" NO empties
// the list and shows the switch-on view, YES shows the list and, when its
// "mode" says the firewall only observes (connections logged, not blocked),
// "observing only" over the graph (its "reason" as the tip). Main thread only
// otherwise.

#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/view.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QStandardItemModel;
class QxNetDataView;
class QxNetInfoImageCell;
class QxNetOutlineView;
namespace vb::cells {
class Button;
}

class QxNetViewController : public QObject, public QxFWNetServerDelegate {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 240, kHeight = 200;
    static constexpr int kShownRows = 5;

    // Becomes the firewall service's local delegate unless `useServer` is off (tests).
    explicit QxNetViewController(bool useServer = true);
    ~QxNetViewController() override;

    vb::ui::View* view() const { return view_; }
    QxNetDataView* netDataView() const { return netDataView_; }
    QxNetOutlineView* processOutlineView() const { return outline_; }
    vb::ui::View* fireWallCloseView() const { return closeView_; }
    vb::ui::View* fireWallContentView() const { return contentView_; }
    vb::cells::Button* openButton() const { return openButton_; }
    const QList<QxFWConnectionItemRef>& logsArray() const { return logsArray_; }
    float totalSpeed() const { return totalSpeed_; }
    // The rows the list shows (at most five).
    int shownRowCount() const;
    // The row cell as drawn for row `row`.
    std::unique_ptr<QxNetInfoImageCell> preparedCell(int row) const;

    void showCloseView();
    void showFireWallView();
    bool isShowingCloseView() const;
    // The "observing only" line over the graph.
    bool isShowingObservingOnly() const;
    QLabel* modeField() const { return modeField_; }
    void turnOnFireWall();
    void stopFWListen(const vb::Notification& notification);
    void refreshNetInfo(const vb::Notification& notification);
    void requstLogsItemWithData(const QList<QxFWConnectionItemRef>& items) override;
    static double connectionStopTime(const QxFWConnectionItem& item);
    void viewWillHidden();

    // The firewall service's calls; tests replace them.
    std::function<bool()> startFWListen;
    std::function<void(bool on)> fireWallSwitchTell;

private:
    void reloadData();
    void showMode(const QString& mode, const QString& reason);

    vb::ui::View* view_;
    QxNetDataView* netDataView_;
    vb::ui::View* contentView_;
    vb::ui::View* closeView_;
    vb::cells::Button* openButton_;
    QLabel* modeField_;
    QxNetOutlineView* outline_;
    QStandardItemModel* model_;
    QImage upImage_, downImage_;
    QList<QxFWConnectionItemRef> logsArray_;
    float totalSpeed_ = 0;
    bool useServer_;
    vb::ObserverToken readings_, switches_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
