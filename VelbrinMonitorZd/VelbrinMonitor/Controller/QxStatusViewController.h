#pragma once
// QxStatusViewController: the readings in the tray. Its view is the item's
// picture: the product icon (the menu's view, moved in while the readings are
// in the tray) and one compact view of the display mode: temperatures, network
// speeds, or processor and memory use with a RAM bar. A click on the readings
// opens the pop window under the item (above it when the tray is at the
// screen's bottom), which holds the pop content the main controller hands over.
//
//   auto* status = new QxStatusViewController;
//   status->setMiniContentView(miniWindow->contentView());
//   status->setPopContentView(popContent);
//   status->showStatusView();                 // the item goes into the tray
//
// Trays have no hover: the host's wheel steps the mode (crossSlider), and
// the tooltip carries the readings as text. A context click anywhere on the
// item opens the product's menu. Readings arrive on the sampler's threads and
// are shown on the main thread.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMinDisplayView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxStatusItemView.h"

#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class QPushButton;
class QProgressBar;
class QxBackgroundView;
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxPopPanel.h"
class QxPopPanel;
class QxStatusLabel;
namespace vb {
class UserDefaults;
}
namespace vb::ui {
class StatusItem;
}

inline constexpr const char* kRefreshMiniWindowDisplay = "RefreshMiniWindowDisplay";

class QxStatusViewController : public QObject,
                               public QxStatusItemDelegate,
                               public QxTouchSliderViewDelegate,
                               public QxMinDisplayViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal kIconWidth = 29, kReadingsWidth = 72, kHeight = 22;

    // defaults: the standard ones when null.
    explicit QxStatusViewController(vb::UserDefaults* defaults = nullptr);
    ~QxStatusViewController() override;

    vb::ui::View* view() const { return view_; }
    QxStatusItemView* displayView() const { return displayView_; }
    vb::ui::View* tempView() const { return tempView_; }
    vb::ui::View* netWorkView() const { return netWorkView_; }
    vb::ui::View* sysWorkView() const { return sysWorkView_; }
    vb::ui::View* menuBarView() const { return menuBarView_; }
    QxStatusLabel* cpuTempTextField() const { return cpuTemp_; }
    QxStatusLabel* gpuTempTextField() const { return gpuTemp_; }
    QxStatusLabel* upSpeedTextField() const { return upSpeed_; }
    QxStatusLabel* downSpeedTextField() const { return downSpeed_; }
    QxStatusLabel* memoryUsageTextField() const { return memoryUsage_; }
    QxStatusLabel* cpuUsageTextField() const { return cpuUsage_; }
    QxMinDisplayView* memoryDisplayView() const { return memoryDisplayView_; }
    QPushButton* purgeRamButton() const { return purgeRamButton_; }
    int purgeTag() const { return purgeTag_; }
    QProgressBar* minIndicator() const { return minIndicator_; }
    QList<QPushButton*> modeButtons() const;
    QxPopPanel* popWnd() const { return popWnd_; }
    vb::ui::StatusItem* statusItem() const { return statusItem_; }
    bool isMouseEnter() const { return isMouseEnter_; }
    // The RAM bar's fill image: "statusMemoryHigh" or "statusMemoryNormal".
    QString memoryLook() const { return memoryLook_; }
    // The readings as text (the item's tooltip).
    QString readingsText() const;

    // --- from the main controller ----------------------------------------------------
    void setMiniContentView(vb::ui::View* view);
    void setPopContentView(vb::ui::View* view);
    vb::ui::View* popContentView() const { return popView_; }
    void setOrderWnds(const QList<vb::ui::Window*>& windows);
    void setMenuBarController(QxMenuBarViewController* menuBar) { menuBar_ = menuBar; }
    void showStatusView();
    void closeStatusView();
    bool isStatusViewVisible() const { return statusItem_ != nullptr; }
    void refreshDisplayView();
    void showPopWindow();
    void hiddenPopWindow();
    // Where the pop window of `popSize` opens for an item at `itemFrame`
    // within the visible frame (Mac screen coordinates).
    static QPointF popOrigin(const QRectF& itemFrame, QSizeF popSize, const QRectF& visible);

    // --- compact views and modes -------------------------------------------------------
    void showTempView();
    void showNetWorkView();
    void showSysWorkView();
    // A mode button (temperature, network, other).
    void refreshDisplayAction(QPushButton* sender);
    void crossSlider(bool left) override;

    // --- pointer and clicks -----------------------------------------------------------
    void mouseUp(QxStatusItemView* view) override;
    void mouseEnter(QxStatusItemView* view) override;
    void mouseExist(QxStatusItemView* view) override;
    void minDisplayViewEntered() override;
    void minDisplayViewExist() override;
    void windowDidResignKey();

    // --- readings (any thread) ----------------------------------------------------------
    void refreshCpuDataOnMainThread(float usage);
    void refreshMemeroyDataOnMainThread(const QVariantMap& reading);
    void refreshTempDataMainThread(const QVariantMap& reading);
    void refreshNetInfoOnMainThread(const QVariantMap& reading);
    void refreshMemoryViewStat(bool high);

    // --- purge ------------------------------------------------------------------------
    void purgeRamAction();
    void startPurgeRam();
    void endPurgeRAM();
    void hiddenRamResultText() { purgeTag_ = 0; }
    void weatherWindowIsOpened(const QVariantList& windowAndFlag);
    void showMainWnd();

private:
    vb::UserDefaults& defaults() const;
    void build();
    void showOnly(vb::ui::View* shown);
    int mode() const;
    void setMode(int mode);
    void updateToolTip();

    vb::UserDefaults* defaults_;
    QPointer<vb::ui::View> view_;
    QxBackgroundView* backView_ = nullptr;
    vb::ui::View* menuBarView_ = nullptr;
    QxStatusItemView* displayView_ = nullptr;
    vb::ui::View *tempView_ = nullptr, *netWorkView_ = nullptr, *sysWorkView_ = nullptr;
    QPushButton *changeTempButton_ = nullptr, *changeSysButton_ = nullptr, *changeNetButton_ = nullptr;
    QxStatusLabel *cpuTemp_ = nullptr, *gpuTemp_ = nullptr, *upSpeed_ = nullptr, *downSpeed_ = nullptr,
                  *memoryUsage_ = nullptr, *cpuUsage_ = nullptr;
    QxStatusLabel *cpuTempLabel_ = nullptr, *gpuTempLabel_ = nullptr, *memoryUsageLabel_ = nullptr,
                  *cpuUsageLabel_ = nullptr;
    QxMinDisplayView* memoryDisplayView_ = nullptr;
    QProgressBar* minIndicator_ = nullptr;
    QPushButton* purgeRamButton_ = nullptr;
    int purgeTag_ = 0;
    QString memoryLook_;
    QPointer<QxPopPanel> popWnd_;
    QPointer<vb::ui::View> popView_;
    QList<QPointer<vb::ui::Window>> orderWnds_;
    vb::ui::StatusItem* statusItem_ = nullptr;
    QPointer<QxMenuBarViewController> menuBar_;
    bool isMouseEnter_ = false;
    QVariantList openedWeatherWinArray_;
    std::shared_ptr<vb::Timer> purgeResultTimer_;
    std::vector<vb::ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
