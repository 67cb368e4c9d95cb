#pragma once
// QxStatViewController: the statistics page. It shows one of its five monitor
// pages at a time in its content area and, in a row along the bottom, the mini
// view of every page, in page order from the left:
//   0 disks   1 activity   2 temperatures and fans   3 network   4 battery
// A click on a mini view (a borderless toggle button over it, tagged with the
// page's index) or a two-finger swipe over the content area (QxTouchView; the
// battery page is skipped on a machine without a battery, which cannot be
// clicked either) switches pages; a pointer above the row stays centred on the
// mini view of the page on show. Each switch reports one usage action.
//
// Creating the page starts the statistics client (QxStatClientMonitor), whose
// notifications the monitor pages observe from then on; loading its view
// loads every monitor page's view.
//
//   auto page = std::make_unique<QxStatViewController>(nullptr, defaults, guide);
//   page->loadView();            // builds the row, selects page 0
//   page->showTempView();
//
// Main thread only.

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "QxTouchView/QxTouchView.h"
#include "VelbrinTarvonZd/QxPage/QxMonitorViewPage.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QxNoviceIntroduct;
class QxBatteryMonitorController;
class QxTempMonitorController;
namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

class QxStatViewController : public QxPageController,
                             public QxMonitorViewPage,
                             public QxTouchViewDataSource,
                             public QxTouchViewDelegate,
                             public QxStatMonitorViewControllerDelegate {
    Q_OBJECT
public:
    enum Page { DiskPage = 0, ActivityPage = 1, TempPage = 2, NetPage = 3, BatteryPage = 4, PageCount = 5 };
    static constexpr double kRowHeight = QxStatMonitorViewController::kMiniViewSize.height();
    static constexpr QSizeF kPointerSize{18, 9};

    // init:defaultSet: — the first argument is reserved and ignored; the
    // monitor pages read their settings from `defaults`. `guide`: the new-user
    // guide whose statistics overlays (flag 2) go over the content area (none
    // when null). `startClient`: starts the statistics client (the shared
    // client's startRunMonitor unless given).
    QxStatViewController(const void* reserved, vb::UserDefaults& defaults, QxNoviceIntroduct* guide = nullptr,
                         std::function<void()> startClient = {}, QObject* parent = nullptr);
    ~QxStatViewController() override;

    void loadView() override;
    // Builds the row and selects page 0 (loadView calls it).
    void awakeFromNib();

    const std::vector<std::unique_ptr<QxStatMonitorViewController>>& monitorViewArray() const { return pages_; }
    QxStatMonitorViewController* monitorPage(int index) const;
    QxTempMonitorController* tempMonitor() const;
    QxBatteryMonitorController* batteryMonitor() const;
    QxStatMonitorViewController* selectedMonitorView() const { return selected_; }
    // The index of the page on show (-1 before the view loaded).
    int selectedIndex() const;

    void showActivityView();
    void showTempView();
    // The monitor's types 0 and 1 show the temperatures, 3 the activity.
    void showMonitorView(int type, const QVariant& object) override;

    // Action of the buttons over the mini views (the sender's tag is the index).
    void minViewSelected(QObject* sender);
    void minViewSelectedTemp(QxStatMonitorViewController* page);

    // QxTouchViewDataSource / QxTouchViewDelegate.
    QxSnapshotPtr preItem(QxTouchView* view) override;
    QxSnapshotPtr nextItem(QxTouchView* view) override;
    void goBack(QxTouchView* view, const QVariant& info) override;
    void goForward(QxTouchView* view, const QVariant& info) override;
    void wantsLayer(QxTouchView* view, bool flag) override;
    bool wantsLayer() const { return wantsLayer_; }

    // QxStatMonitorViewControllerDelegate: a monitor page asks to be shown.
    bool respondsToStatMonitorViewControllerDidSelected() const override { return true; }
    void statMonitorViewControllerDidSelected(QxStatMonitorViewController* page) override;

    // Outlets.
    vb::ui::View* bottomView() const { return bottomView_; }
    vb::ui::View* contentView() const { return contentView_; }
    vb::ui::View* miniDirectView() const { return miniDirectView_; }
    QxTouchView* touchView() const { return touchView_; }
    // The clickable area over mini view `index`.
    vb::cells::Button* miniButton(int index) const;

    // The usage report of a page switch (tests record it).
    void setSendUserAction(std::function<void()> send) { sendUserAction_ = std::move(send); }

private:
    QxSnapshotPtr neighbour(int step);
    void sendUserAction();
    QxStatMonitorViewController* pageFromInfo(const QVariant& info) const;
    bool canShow(QxStatMonitorViewController* page) const;

    vb::UserDefaults& defaults_;
    QxNoviceIntroduct* guide_;
    std::vector<std::unique_ptr<QxStatMonitorViewController>> pages_;
    QxStatMonitorViewController* selected_ = nullptr;
    QPointer<vb::ui::View> bottomView_, contentView_, miniDirectView_;
    QPointer<QxTouchView> touchView_;
    QList<QPointer<vb::cells::Button>> miniButtons_;
    std::function<void()> sendUserAction_;
    bool wantsLayer_ = false;
};
