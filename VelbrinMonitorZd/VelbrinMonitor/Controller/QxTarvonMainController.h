#pragma once
// QxTarvonMainController: the monitor's main controller. It owns the floating
// mini window (one of three compact panels: network, temperatures, processor
// and memory) and the pop window beside it with the four panels (processes by
// processor and by memory, temperatures and fans, network) and the weather,
// and the status-item controller that shows the readings in the tray instead.
// It shows the readings, frees memory on request, counts the hours of use and
// opens the main application.
//
//   QxTarvonMainController main(menuBar);      // windows made, set up, observing
//   main.showMenuBarItem = [&] { ... };        // the application delegate's
//   main.displayMinWnd();                      // the readings in their place
//
// The place: "DisplayWndFlag" 0 the mini window, 1 the tray; without a tray
// host the tray is not offered (the flag is kept, the mini window shows).
// Main thread only; readings arrive on the sampler's threads and are shown on
// the main thread.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxBaseWindow.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxPopButtonContentView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxTouchSliderView.h"

#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QxBackgroundView;
class QxColorAnimationView;

#include "QxController/QxFlyWindow.h"
class QxFlyWindow;
class QxHandButton;
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxMinContentWnd.h"
class QxNetViewController;
class QxProcessViewController;
class QxStateButton;
class QxStatusViewController;
class QxTemperatureViewController;
class QxUpdateWndController;
class QxWeatherMonitorServer;
class QxWeatherViewController;
namespace vb {
class UserDefaults;
}

class QxTarvonMainController : public QObject,
                               public QxBaseWindowDelegate,
                               public QxTouchSliderViewDelegate,
                               public QxPopButtonContentViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal kMiniWidth = 120, kMiniHeight = 60, kPopWidth = 300, kPopHeight = 340;

    struct Options {
        vb::UserDefaults* defaults = nullptr;  // the standard ones when null
        // The panels register with the sampler, the firewall and the weather
        // server (off in tests, which feed readings themselves).
        bool useServices = true;
        std::shared_ptr<QxWeatherMonitorServer> weather;  // the shared one when null
        QStringList arguments;                            // the process's, when empty
        std::function<void()> openMainApplication;        // replaces the real opening (tests)
    };

    explicit QxTarvonMainController(QxMenuBarViewController* menuBar, Options options);
    explicit QxTarvonMainController(QxMenuBarViewController* menuBar = nullptr);
    ~QxTarvonMainController() override;

    // --- the application delegate's side ------------------------------------------------
    std::function<void()> showMenuBarItem, closeMenuBarItem;
    // Opens the main application (the distributed "OpenMainWnd" to a running
    // one, else launched from its bundle); replaceable.
    std::function<void()> openMainApplication;
    // Frees memory and answers the bytes freed (blocks; runs on a thread of its own).
    std::function<std::uint64_t()> purgeMemory;
    // The memory share in use now (active + wired of the total).
    std::function<double()> memoryShare;
    // The purge's experience (type 11, kilobytes freed) for the account service.
    std::function<void(qint64 type, qint64 count)> sendExperience;
    // Whether the tray is offered (a tray host runs).
    std::function<bool()> trayAvailable;
    // Seconds the purge thread waits before its result (2).
    double purgeResultDelay = 2.0;

    void displayMinWnd();
    void reOpenMainWnd();
    void visitHelpWebsite();
    void vistMainPageAction();
    void linkForumWebsit();
    void updateNow();

    // --- readings (main thread) ------------------------------------------------------------
    void refreshCpuDataOnMainThread(float usage);
    void refreshMemeroyDataOnMainThread(const QVariantMap& reading);
    void refreshTempDataOnMainThread(const QVariantMap& reading);
    void refreshNetInfoOnMainThread(const QVariantMap& reading);

    // --- purge -------------------------------------------------------------------------
    void purgeRam();
    void setOverPurgeRamStat(std::uint64_t freed);
    bool purgeRamAnimation() const { return purgeRamAnimation_; }
    int purgeTag() const { return purgeTag_; }

    // --- weather -----------------------------------------------------------------------
    void displayWeather(bool show);
    void refreshWeatherUI();
    void weatherFlagChanged(const QVariant& oldValue, const QVariant& newValue);

    // --- places, windows and panels --------------------------------------------------------
    void initMinWindow();
    void resetWindowFrame();
    // The pop window's origin for the mini window's frame `mini`, the pop
    // window's size and the visible frame.
    static QPointF popOrigin(const QRectF& mini, QSizeF pop, const QRectF& visible);
    void resetMinWndPos(QPointF point);
    void restoreMinWindowPos();
    void showDisplayWndStat();
    void displayWndChange();
    void flyAnimationWithKind(int kind);
    void quitApplication();
    void windowAppear(const QObject* window);
    void windowDisAppear(const QObject* window);
    void windowDelayAppear(const QObject* window);
    void windowDelayDisAppear(const QObject* window);
    void animationStop() override;
    void orderPopWindow();
    void updateWindowsForefront();
    void updateWindowsBack();
    void initMinWindowDisplay(bool animate, bool back);
    void minWndDisplayAction();
    void longitudinalSlider(bool up) override;
    void popButtonStateChanged(QxPopButtonContentView* view) override;
    static int nextMode(int mode);
    // A frame text as the window system writes it ("{{x, y}, {w, h}}", also
    // "x y w h"); none when it cannot be read or the size is not positive.
    static std::optional<QRectF> frameFromString(const QString& text);
    static int previousMode(int mode);

    // --- parts (tests look) ---------------------------------------------------------------
    QxMinContentWnd* miniWindow() const { return miniWindow_; }
    QxCustomWindow* popWindow() const { return popWindow_; }
    QxStatusViewController* statusControl() const { return statusControl_.get(); }
    QxProcessViewController* processCpuControl() const { return processCpuControl_.get(); }
    QxProcessViewController* processRAMControl() const { return processRAMControl_.get(); }
    QxTemperatureViewController* temperatureVC() const { return temperatureVC_.get(); }
    QxNetViewController* netCotrol() const { return netCotrol_.get(); }
    QxWeatherViewController* weather() const { return weather_.get(); }
    QxUpdateWndController* updateWndControl() const { return updateWndControl_.get(); }
    vb::ui::View* minAnimationView() const;
    vb::ui::View* currentMiniPanel() const;
    vb::ui::View* miniSysView() const { return miniSysView_; }
    vb::ui::View* miniTempView() const { return miniTempView_; }
    vb::ui::View* miniNetView() const { return miniNetView_; }
    vb::ui::View* popWndContentView() const { return popWndContentView_; }
    vb::ui::View* popWndDataView() const { return popWndDataView_; }
    QxPopButtonContentView* popButtonView() const { return popButtonView_; }
    QxStateButton* popWndLockButton() const { return popWndLockButton_; }
    QxStateButton* displayChangeButton() const { return displayChangeButton_; }
    QxStateButton* changeDisplayButton() const { return changeDisplayButton_; }
    QPushButton* purgeRamButton() const { return purgeRamButton_; }
    QxColorAnimationView* memoryProgressBar() const { return memoryProgressBar_; }
    QProgressBar* memoryIndicator() const { return memoryIndicator_; }
    QxHandButton* weatherIconButton() const { return weatherIconButton_; }
    QxHandButton* comIconButton() const { return comIconButton_; }
    vb::ui::Window* alertKillWnd() const { return alertKillWnd_; }
    QxFlyWindow* flyWindow() const { return flyWindow_; }
    bool popWnd() const { return popWndLocked_; }
    // Names of the images shown on the buttons ("windowlock", ...).
    QString lockImageName() const { return lockImage_; }
    QString displayChangeImageName() const { return displayChangeImage_; }
    QString changeDisplayImageName() const { return changeDisplayImage_; }
    QString weatherIconImageName() const { return weatherIconImage_; }
    const std::shared_ptr<vb::Timer>& appearTimer() const { return appearTimer_; }
    const std::shared_ptr<vb::Timer>& disappearTimer() const { return disappearTimer_; }
    QLabel* text(const QString& name) const;  // "cpuTextField", "memoryTextField2", ...

private:
    vb::UserDefaults& defaults() const;
    void buildWindows();
    void awakeFromNib();
    void observe();
    int displayFlag() const;
    bool usesTray() const;
    void setWindowsLevel(int level);
    void windowSetAppear();
    void windowSetDisAppear();
    bool companionVisible() const;
    vb::ui::View* panelForMode(int mode) const;
    void startAnimations(QWidget* current, const QRectF& currentEnd, QWidget* replace, const QRectF& replaceEnd);
    void setButtonImage(QxStateButton* button, QString& stored, const QString& name);

    QPointer<QxMenuBarViewController> menuBar_;
    Options options_;
    std::unique_ptr<QxUpdateWndController> updateWndControl_;
    std::unique_ptr<QxProcessViewController> processCpuControl_, processRAMControl_;
    std::unique_ptr<QxNetViewController> netCotrol_;
    std::unique_ptr<QxTemperatureViewController> temperatureVC_;
    std::unique_ptr<QxWeatherViewController> weather_;
    std::unique_ptr<QxStatusViewController> statusControl_;
    QString minWindowRect_;

    QPointer<QxMinContentWnd> miniWindow_;
    QPointer<QxCustomWindow> popWindow_;
    QxBackgroundView *minContentView_ = nullptr, *minMoveContentView_ = nullptr;
    QxTouchSliderView* minAnimationView_ = nullptr;
    vb::ui::View *miniSysView_ = nullptr, *miniTempView_ = nullptr, *miniNetView_ = nullptr;
    vb::ui::View *popWndContentView_ = nullptr, *popWndDataView_ = nullptr, *displayWeatherView_ = nullptr;
    QxPopButtonContentView* popButtonView_ = nullptr;
    QxStateButton *popWndLockButton_ = nullptr, *displayChangeButton_ = nullptr, *changeDisplayButton_ = nullptr;
    QxHandButton *weatherIconButton_ = nullptr, *comIconButton_ = nullptr;
    QPushButton* purgeRamButton_ = nullptr;
    QProgressBar* memoryIndicator_ = nullptr;
    QxColorAnimationView* memoryProgressBar_ = nullptr;
    vb::ui::View* purgBackImage_ = nullptr;
    QHash<QString, QLabel*> texts_;
    QPointer<vb::ui::Window> alertKillWnd_;
    QPointer<QxFlyWindow> flyWindow_;
    QString lockImage_, displayChangeImage_, changeDisplayImage_, weatherIconImage_;

    std::shared_ptr<vb::Timer> appearTimer_, disappearTimer_, useTimer_;
    std::shared_ptr<vb::ui::ViewAnimation> theAnim_, popAnimation_;
    bool popWndLocked_ = false;
    bool isShowMenuIcon_ = false;
    bool purgeRamAnimation_ = false;
    int purgeTag_ = 0;
    bool trayRefusalLogged_ = false;
    std::vector<vb::ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
