/*
 * Runs the floating mini window, its pop window and the move of the readings between them and the
 * tray. Readings come in as notifications, are queued to the main thread by observe(), and end in
 * the labels that texts_ keeps by name. The chosen place and mini panel live in the user defaults;
 * showDisplayWndStat and initMinWindowDisplay rebuild the screen from them, so a new choice is
 * stored before either is called. The pop content is one view, held by the pop window or lent to
 * the status controller. Queued work checks alive_, which the destructor clears first.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMainController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonReadings.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxNetViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxProcessViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxTemperatureViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxMinContentWnd.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Update/QxUpdateWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Weather/QxWeatherViewController.h"

#include "QxController/QxBackgroundView.h"
#include "QxController/QxColorAnimationView.h"
#include "QxController/QxFlyWindow.h"
#include "QxController/QxHandButton.h"
#include "QxController/QxStateButton.h"
#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"
#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxColorUtils.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxSizeText.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserNotificationManager.h"
#include "outside/QxUtility/QxUtility.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/distributed_center.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"
#include "platform/workspace/workspace.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"

namespace {

// Payloads travel in a notification's userInfo under this key. The notification's own object field
// is used here for the window an event concerns.
const QString kObject = QStringLiteral("object");

// With y counted from the top, the child rects in buildWindows read downwards: a label at y 4
// stands above one at y 20.
class FlippedView : public vb::ui::View {
public:
    using vb::ui::View::View;
    bool isFlipped() const override { return true; }
};

QImage image(const QString& name) { return QxMonitorImage(name); }

// Light text on the mini window's dark body, dark text on the pop window's light one.
QLabel* reading(QWidget* parent, const QRect& frame, qreal size, Qt::Alignment alignment = Qt::AlignRight,
                bool dark = false) {
    QLabel* l = qxmonitor::label(parent, frame, size, alignment | Qt::AlignVCenter);
    l->setStyleSheet(dark ? QStringLiteral("color: rgb(40, 44, 52)") : QStringLiteral("color: rgb(235, 238, 242)"));
    return l;
}

// Setting a style sheet polishes the label again: only a new colour does.
void setColor(QLabel* label, const QColor& color) {
    // color.name() has the form #rrggbb, so two colours that differ in alpha alone give the same
    // sheet and cause no new polish.
    const QString sheet = QStringLiteral("color: %1").arg(color.name());
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

// Writes the form that frameFromString reads back: a 120 by 60 frame at (10, 20) becomes "{{10,
// 20}, {120, 60}}".
QString rectToString(const QRectF& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

// Braces and commas become blanks and the rest is split into numbers, so "{{10, 20}, {120, 60}}"
// turns into 10, 20, 120, 60. Anything but four numbers gives no frame, and so does a width or
// height of 0 or less; the caller then uses its default place.
std::optional<QRectF> QxTarvonMainController::frameFromString(const QString& text) {
    QString digits = text;
    digits.replace(QLatin1Char('{'), QLatin1Char(' ')).replace(QLatin1Char('}'), QLatin1Char(' '));
    digits.replace(QLatin1Char(','), QLatin1Char(' '));
    const QStringList parts = digits.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

QxTarvonMainController::QxTarvonMainController(QxMenuBarViewController* menuBar)
    : QxTarvonMainController(menuBar, Options{}) {}

// The hooks are filled before the windows are built, because awakeFromNib already uses some of
// them: initMinWindow asks trayAvailable, and the "toUpdate" argument calls openMainApplication.
// They can be replaced later, and the callers test most of them for being empty.
QxTarvonMainController::QxTarvonMainController(QxMenuBarViewController* menuBar, Options options)
    : menuBar_(menuBar), options_(std::move(options)) {
    if (options_.arguments.isEmpty()) options_.arguments = QCoreApplication::arguments();
    // A main application that is already running is only asked, across processes, to show its
    // window. Otherwise it is launched from its bundle path, and a failed launch ends in a log
    // line with nothing shown to the user.
    openMainApplication = [] {
        if (tarvonRunningApplication()) {
            vb::DistributedNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("OpenMainWnd"));
            return;
        }
        const QString path = QxMonitorManager::sharedManager()->tarvonBundlePath();
        const auto result = vb::workspace::launchApplicationAtMacPath(path);
        if (!result.ok())
            vb::logAt(vb::LogLevel::Warning, "monitor", "the main application could not be opened: %s",
                      qPrintable(result.error));
    };
    if (options_.openMainApplication) openMainApplication = options_.openMainApplication;
    purgeMemory = [] { return QxUtility::shareUtility()->purgeMemory(); };
    memoryShare = [] {
        const QVariantList sizes =
            QxMonitorFuction::sharedFuction()->memoryStateInfo().value(QStringLiteral("SizeArray")).toList();
        // The share is entries 2 and 3 over entry 4: with 3, 1 and 8 it is 0.5. A short list or a
        // total of 0 or less gives 0, which also keeps the division away from zero.
        if (sizes.size() < 5 || sizes.at(4).toDouble() <= 0) return 0.0;
        return (sizes.at(2).toDouble() + sizes.at(3).toDouble()) / sizes.at(4).toDouble();
    };
    sendExperience = [](qint64 type, qint64 count) {
        QxUserSystemManager::sharedManager()->sendUserAction(QxExperienceInfo::experienceWithType(type, count));
    };
    trayAvailable = [] { return vb::ui::StatusItem::isAvailable(); };

    // Creation.
    updateWndControl_ = std::make_unique<QxUpdateWndController>();
    minWindowRect_ = defaults().objectForKey(QxKey::miniWindowFrame).toString();
    processCpuControl_ =
        std::make_unique<QxProcessViewController>(QxProcessViewController::Processor, options_.useServices);
    processRAMControl_ =
        std::make_unique<QxProcessViewController>(QxProcessViewController::Memory, options_.useServices);
    netCotrol_ = std::make_unique<QxNetViewController>(options_.useServices);
    // The panel controllers must exist by now, since awakeFromNib puts the processor list into the
    // pop window that buildWindows creates.
    buildWindows();
    awakeFromNib();
}

// Tear-down runs from the outside in. First nothing new may arrive (alive_, observers, timers,
// animations), then the panels' views leave the windows, then the controllers go, and the windows
// are deleted last. Deleting a window earlier would take along child views that the controllers
// still own.
QxTarvonMainController::~QxTarvonMainController() {
    *alive_ = false;
    observers_.clear();
    defaults().removeObserver(this);
    for (auto* t : {&appearTimer_, &disappearTimer_, &useTimer_})
        if (*t) (*t)->invalidate();
    if (theAnim_) theAnim_->stopAnimation();
    if (popAnimation_) popAnimation_->stopAnimation();
    // The panels own their views: out of the windows before either goes.
    for (QWidget* v : std::initializer_list<QWidget*>{processCpuControl_->view(), processRAMControl_->view(),
                                                      temperatureVC_->view(), netCotrol_->view(), weather_->view()})
        if (v) v->setParent(nullptr);
    weather_.reset();
    temperatureVC_.reset();
    netCotrol_.reset();
    processCpuControl_.reset();
    processRAMControl_.reset();
    // The status controller may be holding the pop content at this point. Taking it back before
    // that controller goes leaves it a child of the pop window, and it is deleted there with the
    // rest.
    if (popWndContentView_->parentWidget() != minContentView_) popWndContentView_->setParent(minContentView_);
    statusControl_.reset();
    delete flyWindow_;
    delete popWindow_;
    delete miniWindow_;
}

vb::UserDefaults& QxTarvonMainController::defaults() const {
    return options_.defaults ? *options_.defaults : vb::UserDefaults::standard();
}

// An unknown name gives null, so callers that use the result directly depend on buildWindows
// having registered that name.
QLabel* QxTarvonMainController::text(const QString& name) const { return texts_.value(name); }

// The interface file: the mini window with its three panels and buttons, the
// pop window with the pop content.
void QxTarvonMainController::buildWindows() {
    miniWindow_ = new QxMinContentWnd(QRectF(0, 0, kMiniWidth, kMiniHeight));
    miniWindow_->awakeFromNib();
    minMoveContentView_ = new QxBackgroundView(QRectF(0, 0, kMiniWidth, kMiniHeight), miniWindow_->contentView());
    minAnimationView_ = new QxTouchSliderView(QRectF(0, 20, kMiniWidth, 40), minMoveContentView_);
    const QRectF panel(0, 0, kMiniWidth, 40);

    // The three panels start without a parent. initMinWindowDisplay puts the chosen one into
    // minAnimationView_, and currentMiniPanel finds it again by looking there.
    miniSysView_ = new FlippedView(panel, nullptr);
    qxmonitor::label(miniSysView_, {8, 4, 30, 16}, 9)->setText(QStringLiteral("CPU"));
    qxmonitor::label(miniSysView_, {8, 20, 30, 16}, 9)->setText(QStringLiteral("RAM"));
    // At this point the panel holds nothing but its captions, so the loop can colour every label
    // grey. Run after the readings are added, it would overwrite their lighter sheet. The other
    // two panels follow the same order.
    for (QLabel* l : miniSysView_->findChildren<QLabel*>())
        l->setStyleSheet(QStringLiteral("color: rgb(170, 178, 190)"));
    texts_[QStringLiteral("cpuTextField2")] = reading(miniSysView_, {36, 4, 40, 16}, 11, Qt::AlignLeft);
    texts_[QStringLiteral("memoryTextField2")] = reading(miniSysView_, {36, 20, 40, 16}, 11, Qt::AlignLeft);
    memoryProgressBar_ = new QxColorAnimationView(QRectF(80, 4, 32, 32), miniSysView_);
    purgBackImage_ = new vb::ui::View(QRectF(80, 4, 32, 32), miniSysView_);
    // A radius of 16 on a 32 by 32 view makes a disc, which is then lowered to lie behind the
    // progress view created before it.
    purgBackImage_->setCornerRadius(16);
    purgBackImage_->setBackgroundColor(QColor(255, 255, 255, 25));
    purgBackImage_->lower();
    memoryIndicator_ = qxmonitor::spinner(miniSysView_, QRect(80, 18, 32, 4));
    purgeRamButton_ =
        qxmonitor::button(miniSysView_, QRect(86, 10, 20, 20), QStringLiteral("↻"), [this] { purgeRam(); });
    purgeRamButton_->setFlat(true);
    purgeRamButton_->setStyleSheet(QStringLiteral("color: rgb(235, 238, 242); border: none"));

    miniTempView_ = new FlippedView(panel, nullptr);
    qxmonitor::label(miniTempView_, {8, 4, 40, 16}, 9)->setText(QStringLiteral("CPU"));
    qxmonitor::label(miniTempView_, {8, 20, 40, 16}, 9)->setText(QStringLiteral("GPU"));
    for (QLabel* l : miniTempView_->findChildren<QLabel*>())
        l->setStyleSheet(QStringLiteral("color: rgb(170, 178, 190)"));
    texts_[QStringLiteral("cpuTempTextField")] = reading(miniTempView_, {48, 4, 64, 16}, 11);
    texts_[QStringLiteral("gpuTempTextField")] = reading(miniTempView_, {48, 20, 64, 16}, 11);

    miniNetView_ = new FlippedView(panel, nullptr);
    qxmonitor::label(miniNetView_, {8, 4, 14, 16}, 10)->setText(QStringLiteral("↑"));
    qxmonitor::label(miniNetView_, {8, 20, 14, 16}, 10)->setText(QStringLiteral("↓"));
    for (QLabel* l : miniNetView_->findChildren<QLabel*>())
        l->setStyleSheet(QStringLiteral("color: rgb(170, 178, 190)"));
    texts_[QStringLiteral("upSpeedTextField")] = reading(miniNetView_, {22, 4, 90, 16}, 11);
    texts_[QStringLiteral("downSpeedTextField")] = reading(miniNetView_, {22, 20, 90, 16}, 11);

    // The mini window's button row (y up: at the bottom).
    comIconButton_ = new QxHandButton(QRectF(6, 2, 16, 16), minMoveContentView_);
    // Both icon buttons take the same spot and have the same action. refreshWeatherUI swaps the
    // logo for the weather picture, and displayWeather(false) swaps it back.
    weatherIconButton_ = new QxHandButton(QRectF(6, 2, 16, 16), minMoveContentView_);
    changeDisplayButton_ = new QxStateButton(QRectF(76, 2, 16, 16), minMoveContentView_);
    displayChangeButton_ = new QxStateButton(QRectF(98, 2, 16, 16), minMoveContentView_);
    for (QxStateButton* b :
         {static_cast<QxStateButton*>(comIconButton_), static_cast<QxStateButton*>(weatherIconButton_),
          changeDisplayButton_, displayChangeButton_})
        b->setTitle(QString());
    comIconButton_->setAction([this](QxButtonBase*) { reOpenMainWnd(); });
    weatherIconButton_->setAction([this](QxButtonBase*) { reOpenMainWnd(); });
    changeDisplayButton_->setAction([this](QxButtonBase*) { minWndDisplayAction(); });
    displayChangeButton_->setAction([this](QxButtonBase*) { displayWndChange(); });
    miniWindow_->setChangeDisplayButton(displayChangeButton_);

    // The pop window and its content.
    popWindow_ = new QxCustomWindow(QRectF(0, 0, kPopWidth, kPopHeight));
    popWindow_->awakeFromNib();
    minContentView_ = new QxBackgroundView(QRectF(0, 0, kPopWidth, kPopHeight), popWindow_->contentView());
    // This is the view that travels to the tray and back. The background view around it stays in
    // the pop window, so the frame picture is not part of what the status controller receives.
    popWndContentView_ = new FlippedView(QRectF(0, 0, kPopWidth, kPopHeight), minContentView_);
    displayWeatherView_ = new FlippedView(QRectF(50, 8, 240, 60), popWndContentView_);
    popWndDataView_ = new FlippedView(QRectF(50, 74, 240, 200), popWndContentView_);
    popWndDataView_->setCornerRadius(0);
    popButtonView_ = new QxPopButtonContentView(QRectF(5, 80, 40, 110), popWndContentView_);
    popWndLockButton_ = new QxStateButton(QRectF(16, 300, 16, 16), popWndContentView_);
    popWndLockButton_->setTitle(QString());
    popWndLockButton_->setAction([this](QxButtonBase*) { orderPopWindow(); });
    qxmonitor::label(popWndContentView_, {50, 282, 40, 16}, 9)->setText(QStringLiteral("CPU"));
    texts_[QStringLiteral("cpuTextField")] = reading(popWndContentView_, {80, 282, 40, 16}, 10, Qt::AlignLeft, true);
    qxmonitor::label(popWndContentView_, {130, 282, 40, 16}, 9)->setText(QStringLiteral("RAM"));
    texts_[QStringLiteral("memoryTextField")] =
        reading(popWndContentView_, {160, 282, 40, 16}, 10, Qt::AlignLeft, true);
    qxmonitor::label(popWndContentView_, {50, 300, 70, 16}, 9)->setText(QStringLiteral("In total"));
    texts_[QStringLiteral("upTotalTextField")] =
        reading(popWndContentView_, {120, 300, 80, 16}, 9, Qt::AlignRight, true);
    texts_[QStringLiteral("downTotalTextField")] =
        reading(popWndContentView_, {205, 300, 85, 16}, 9, Qt::AlignRight, true);
    qxmonitor::label(popWndContentView_, {50, 316, 70, 16}, 9)->setText(QStringLiteral("This month"));
    texts_[QStringLiteral("upFlowText")] = reading(popWndContentView_, {120, 316, 80, 16}, 9, Qt::AlignRight, true);
    texts_[QStringLiteral("downFlowText")] = reading(popWndContentView_, {205, 316, 85, 16}, 9, Qt::AlignRight, true);
    // A direct child label that is not in texts_ is a caption and turns grey. The loop has to come
    // last, since a reading not yet registered would be taken for a caption. Labels inside nested
    // views are left alone.
    for (QLabel* l : popWndContentView_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!texts_.values().contains(l)) l->setStyleSheet(QStringLiteral("color: rgb(110, 118, 130)"));
}

void QxTarvonMainController::setButtonImage(QxStateButton* button, QString& stored, const QString& name) {
    // `stored` must be the member that belongs to this button: it records by name which picture
    // the button shows.
    stored = name;
    button->setImage(image(name));
    button->update();
}

void QxTarvonMainController::awakeFromNib() {
    // State 0 is set before the delegate, so this step cannot reach popButtonStateChanged and
    // start its slide. The matching panel, the processor list, is put in place directly below.
    popButtonView_->setState(0);
    popButtonView_->hide();
    popButtonView_->setDelegate(this);
    temperatureVC_ = std::make_unique<QxTemperatureViewController>();
    popWindow_->setBaseWindowDelegate(this);
    popWndDataView_->addSubview(processCpuControl_->view());
    processCpuControl_->view()->setFrame(popWndDataView_->bounds());
    // alertKillWnd_ follows the list last chosen in the pop window. companionVisible and
    // showDisplayWndStat look at this one alert, so popButtonStateChanged must change it together
    // with the list.
    alertKillWnd_ = processCpuControl_->alertKillWnd();
    for (QLabel* l : texts_) l->clear();
    popWndLocked_ = defaults().boolForKey(QxKey::kLockPopWindow);
    if (popWndLocked_) {
        setButtonImage(popWndLockButton_, lockImage_, QStringLiteral("windowlock_down"));
        popWndLockButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-6")));
    } else {
        setButtonImage(popWndLockButton_, lockImage_, QStringLiteral("windowlock"));
        popWndLockButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-5")));
    }
    // The status controller has to exist before initMinWindow, which passes its view to the mini
    // window.
    statusControl_ = std::make_unique<QxStatusViewController>(options_.defaults);
    statusControl_->setMenuBarController(menuBar_);
    statusControl_->setMiniContentView(miniWindow_->contentView());
    initMinWindow();
    memoryIndicator_->hide();
    purgeRamButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-16")));
    minContentView_->setBgImage(image(QStringLiteral("minWindowContent")));
    minMoveContentView_->setBgImage(image(QStringLiteral("minMoveWindoContent")));
    minAnimationView_->setSliderDelegate(this);
    // With services off the manager is null, and neither the hourly timer nor the first count
    // runs.
    if (QxUserActionManager* manager = options_.useServices ? QxUserActionManager::shareManager() : nullptr) {
        useTimer_ = vb::Timer::repeating(
            std::chrono::seconds(3600), [manager] { manager->addUseSoftwareTime(); }, this);
        manager->addUseSoftwareTime();  // fired once at once
    }
    // observe() also connects the handler that stores the mini window's frame. By now
    // initMinWindow has read the saved frame and applied it.
    observe();
    if (options_.useServices) QxUserActionManager::shareManager()->applicationLaunch();
    // Has to stand before setOrderWnds and displayWeather below, which both reach into it.
    // showDisplayWndStat and companionVisible use it without a null check as well.
    weather_ = std::make_unique<QxWeatherViewController>(options_.weather);
    // Exactly one argument after the program name counts. With a second one beside "toUpdate" the
    // main application is not opened.
    if (options_.arguments.size() == 2 && options_.arguments.at(1) == u"toUpdate") reOpenMainWnd();
    statusControl_->setOrderWnds(
        {processCpuControl_->alertKillWnd(), processRAMControl_->alertKillWnd(), weather_->weathWnd()});
    weatherIconButton_->hide();
    weatherIconButton_->setImageEntered(image(QStringLiteral("enteredButton")));
    comIconButton_->show();
    comIconButton_->setImage(image(QStringLiteral("logoButton")));
    // Comes last because it decides between the two icons: with weather on but no information yet,
    // the logo shown just above stays until refreshWeatherUI has something to draw.
    displayWeather(defaults().boolForKey(QxKey::IsOpenWhetherFlag));
}

void QxTarvonMainController::observe() {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Wraps a handler for posts from other threads: the payload is copied out while the
    // notification is still there, and the handler runs later on the main thread. By then the
    // controller may be gone, so the weak flag is checked first.
    auto onMain = [this](std::function<void(const QVariant&)> fn) {
        return [alive = std::weak_ptr<bool>(alive_), fn](const vb::Notification& n) {
            const QVariant object = n.userInfo.value(kObject);
            vb::dispatch::asyncMain([alive, fn, object] {
                if (auto a = alive.lock(); a && *a) fn(object);
            });
        };
    };
    // These handlers are not queued. They get the window as a bare pointer from the notification,
    // and a delayed call could find that window already deleted.
    auto now = [this](std::function<void(const vb::Notification&)> fn) { return fn; };
    auto add = [&](const char* name, vb::NotificationHandler handler) {
        observers_.push_back(center.observe(QString::fromLatin1(name), nullptr, std::move(handler)));
    };
    // Not passed through onMain, because toMap() turns a value that is no dictionary into an empty
    // map, and the display would then drop to 0 percent. The type is checked first, on the posting
    // thread.
    add("kMemoryNotification", [this](const vb::Notification& n) {
        const QVariant object = n.userInfo.value(kObject);
        if (!vb::read::isDictionary(object)) return;  // no dictionary: ignored
        vb::dispatch::asyncMain([alive = std::weak_ptr<bool>(alive_), this, map = object.toMap()] {
            if (auto a = alive.lock(); a && *a) refreshMemeroyDataOnMainThread(map);
        });
    });
    add("kCpuNotification", onMain([this](const QVariant& o) { refreshCpuDataOnMainThread(o.toFloat()); }));
    add("kTempInfoNotifiaction", onMain([this](const QVariant& o) { refreshTempDataOnMainThread(o.toMap()); }));
    add("kNetWorkInfoNotifiaction", onMain([this](const QVariant& o) { refreshNetInfoOnMainThread(o.toMap()); }));
    add("kWindowAppearNotification",
        now([this](const vb::Notification& n) { windowAppear(static_cast<const QObject*>(n.object)); }));
    add("kWindowDisAppearNotification",
        now([this](const vb::Notification& n) { windowDisAppear(static_cast<const QObject*>(n.object)); }));
    add("kWindowDelayAppearNotification",
        now([this](const vb::Notification& n) { windowDelayAppear(static_cast<const QObject*>(n.object)); }));
    add("kWindowDelayDisAppearNotification",
        now([this](const vb::Notification& n) { windowDelayDisAppear(static_cast<const QObject*>(n.object)); }));
    add("kWindowDoubleClickNotification", [this](const vb::Notification&) { reOpenMainWnd(); });
    add("kRestoreMinWindowPos", [this](const vb::Notification&) { restoreMinWindowPos(); });
    add("RefreshNotification", [this](const vb::Notification&) { showDisplayWndStat(); });
    add("RefreshMiniWindowDisplay", [this](const vb::Notification&) { initMinWindowDisplay(false, false); });
    add("kResetMinWndPos", [this](const vb::Notification& n) { resetMinWndPos(n.userInfo.value(kObject).toPointF()); });
    add("PurgeRAM", [this](const vb::Notification&) { purgeRam(); });
    add("QxWeatherDidChangedNotification", [this](const vb::Notification& n) {
        // Weather notifications without a true finished flag are passed over, so the icon is
        // redrawn only when new information is complete.
        if (n.userInfo.value(QStringLiteral("QxWeatherKeyFinished")).toBool()) refreshWeatherUI();
    });
    if (options_.useServices) {
        vb::DistributedNotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("VelbrinTarvonUpdateNotify"),
            [this](const QString&, const QVariant&) { updateNow(); });
    }
    // Registered under `this`, which is how the destructor removes it. The handler gets the old
    // and the new value, so weatherFlagChanged can skip writes that change nothing.
    defaults().addObserver(this, QxKey::IsOpenWhetherFlag,
                           [this](const QString&, const QVariant& oldValue, const QVariant& newValue) {
                               weatherFlagChanged(oldValue, newValue);
                           });
    // The mini window's frame is kept whenever it moves.
    connect(miniWindow_, &vb::ui::Window::windowDidMove, this,
            [this] { defaults().setObject(rectToString(miniWindow_->frame()), QxKey::miniWindowFrame); });
}

// --- start, links, update ------------------------------------------------------------------

void QxTarvonMainController::displayMinWnd() {
    // quitApplication stores this flag whenever it shows or hides the readings, so a monitor that
    // was hidden stays hidden here.
    if (defaults().boolForKey(QxKey::MinWindowDisplayStat)) showDisplayWndStat();
}

void QxTarvonMainController::reOpenMainWnd() {
    if (openMainApplication) openMainApplication();
}

void QxTarvonMainController::visitHelpWebsite() {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()));
}
void QxTarvonMainController::vistMainPageAction() {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinMainPage()));
}
void QxTarvonMainController::linkForumWebsit() {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinFormPage()));
}

void QxTarvonMainController::updateNow() {
    // initMinWindow puts the mini and pop windows at status level. At the normal level the update
    // window would open beneath them.
    updateWndControl_->window()->setLevel(vb::ui::StatusWindowLevel);
    updateWndControl_->window()->makeKeyAndOrderFront();
    updateWndControl_->openNewVersionInfo();
}

// --- readings -------------------------------------------------------------------------------

void QxTarvonMainController::refreshCpuDataOnMainThread(float usage) {
    processCpuControl_->reloadUsage(usage);
    const QString t = qxreadings::percentText(usage);
    texts_.value(QStringLiteral("cpuTextField"))->setText(t);
    texts_.value(QStringLiteral("cpuTextField2"))->setText(t);
    // Only the mini window's label takes the load colour. The one in the pop window keeps the dark
    // text it was built with, to stay readable on the light ground.
    setColor(texts_.value(QStringLiteral("cpuTextField2")), QxColorUtils::currentCPUColor(usage));
}

void QxTarvonMainController::refreshMemeroyDataOnMainThread(const QVariantMap& reading) {
    // While the purge display runs, readings are dropped whole: setProgress would break into the
    // ring's animation. The labels and the memory list pause with it, until setOverPurgeRamStat
    // clears the flag three seconds after the result.
    if (purgeRamAnimation_) return;
    const float usage = reading.value(QStringLiteral("MemoryUsage")).toFloat();
    memoryProgressBar_->setProgress(usage);
    processRAMControl_->reloadUsage(usage);
    const QString t = qxreadings::percentText(usage);
    texts_.value(QStringLiteral("memoryTextField"))->setText(t);
    texts_.value(QStringLiteral("memoryTextField2"))->setText(t);
    setColor(texts_.value(QStringLiteral("memoryTextField2")), QxColorUtils::currentMemoryColor(usage));
}

void QxTarvonMainController::refreshTempDataOnMainThread(const QVariantMap& reading) {
    // A missing value reads as false, which asks temperatureText for the unit other than Celsius.
    const bool celsius = defaults().objectForKey(QxKey::tempSelectedType).toBool();
    // Each pair joins a key of the reading to the label that shows it. The label named for the GPU
    // gets its value from "NorthbgTemp".
    for (const auto& [key, name] : {std::pair{QStringLiteral("CpuTemp"), QStringLiteral("cpuTempTextField")},
                                    {QStringLiteral("NorthbgTemp"), QStringLiteral("gpuTempTextField")}}) {
        const qxreadings::TemperatureText t = qxreadings::temperatureText(reading, key, celsius);
        QLabel* label = texts_.value(name);
        label->setText(t.text);
        // Without a sensor there is no temperature to grade, so the label goes back to the neutral
        // colour and does not keep that of an earlier reading.
        setColor(label, t.hasSensor ? t.color : qxreadings::neutralColor());
    }
}

void QxTarvonMainController::refreshNetInfoOnMainThread(const QVariantMap& reading) {
    // Flows and totals are whole byte counts and go through convertSizeByB. Speeds are fractional
    // and go through convertSizeByKB, with "/s" added. A key that is missing from the reading
    // counts as 0.
    QxMonitorManager* manager = QxMonitorManager::sharedManager();
    auto bytes = [&](const char* key) {
        return manager->convertSizeByB(reading.value(QString::fromLatin1(key)).toULongLong());
    };
    texts_.value(QStringLiteral("upFlowText"))->setText(bytes("UpFlowKey"));
    texts_.value(QStringLiteral("downFlowText"))->setText(bytes("DownFlowKey"));
    texts_.value(QStringLiteral("downTotalTextField"))->setText(bytes("bytesRecv"));
    texts_.value(QStringLiteral("upTotalTextField"))->setText(bytes("bytesSend"));
    texts_.value(QStringLiteral("downSpeedTextField"))
        ->setText(
            QStringLiteral("%1/s").arg(manager->convertSizeByKB(reading.value(QStringLiteral("DownSpeed")).toFloat())));
    texts_.value(QStringLiteral("upSpeedTextField"))
        ->setText(
            QStringLiteral("%1/s").arg(manager->convertSizeByKB(reading.value(QStringLiteral("UpSpeed")).toFloat())));
}

// --- purge ----------------------------------------------------------------------------------

void QxTarvonMainController::purgeRam() {
    // The tag is -1 from the start of a purge until ten seconds after its result. A request in
    // that time starts no second purge but still posts "EndPurgeRAM", so that whoever waits for
    // the end is answered.
    if (purgeTag_ == -1) {
        vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("EndPurgeRAM"));
        return;
    }
    if (options_.useServices) QxUserActionManager::shareManager()->purgeRam();
    purgeRamAnimation_ = true;
    purgeTag_ = -1;
    // The spinner takes the place of button, ring and disc. setOverPurgeRamStat undoes all of
    // these, so both lists must stay in step.
    purgeRamButton_->hide();
    qxmonitor::setSpinning(memoryIndicator_, true);
    memoryProgressBar_->hide();
    purgBackImage_->hide();
    // The purge blocks: a thread of its own, which touches no window.
    auto purge = purgeMemory;
    // The hook and the delay are copied here on the main thread, so the worker reads no member
    // that might change or vanish while it runs.
    const double delay = purgeResultDelay;
    vb::dispatch::startThread(QStringLiteral("purge RAM"), [purge, delay, alive = std::weak_ptr<bool>(alive_), this] {
        // An empty hook counts as 0 bytes freed, and the result still goes through the normal end,
        // which brings the button back.
        const std::uint64_t freed = purge ? purge() : 0;
        vb::sleepForSeconds(delay);
        vb::dispatch::asyncMain([alive, freed, this] {
            // The worker carries `this` along without using it. Only here, back on the main
            // thread, is it used, and only if the controller still lives.
            if (auto a = alive.lock(); a && *a) setOverPurgeRamStat(freed);
        });
    });
}

// Ends a purge in timed steps, counted from this call: the ring starts its animation at once,
// moves on to the memory share after 1 second, normal readings return after 3, and a new purge is
// accepted after 10. Readings let in earlier would disturb the ring.
void QxTarvonMainController::setOverPurgeRamStat(std::uint64_t freed) {
    purgeRamButton_->show();
    memoryProgressBar_->show();
    qxmonitor::setSpinning(memoryIndicator_, false);
    purgBackImage_->show();
    // Measured once, now, and captured for the step a second later, so the ring shows the share as
    // it stood when the purge result came in.
    const double share = memoryShare ? memoryShare() : 0.0;
    memoryProgressBar_->animateProgress(0.0, 1.0);
    auto alive = std::weak_ptr<bool>(alive_);
    // Runs fn on the main thread after the delay, or drops it if the controller has been destroyed
    // in the meantime. That makes it fit for lambdas that capture `this`.
    auto later = [alive](double seconds, std::function<void()> fn) {
        vb::dispatch::asyncMainAfter(
            std::chrono::duration_cast<vb::Clock::Duration>(std::chrono::duration<double>(seconds)), [alive, fn] {
                if (auto a = alive.lock(); a && *a) fn();
            });
    };
    later(1.0, [this, share] { memoryProgressBar_->animateProgress(share, 1.0); });
    later(3.0, [this] { purgeRamAnimation_ = false; });
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("EndPurgeRAM"));
    // Whole division: 5000 freed bytes are passed on as 4, and anything below 1024 as 0.
    if (sendExperience) sendExperience(11, qint64(freed / 1024));
    QxUserNotification notice;
    notice.title = QStringLiteral("Velbrin");
    notice.subtitle = QXLOCALESTRING(QStringLiteral("notification-1-12"));
    notice.deliveryDate = vb::now();
    notice.informativeText = qxmonitor::fill(QXLOCALESTRING(QStringLiteral("notification-1-13")),
                                             {QxMonitorManager::sharedManager()->convertSizeByB(freed)});
    // The click may come long after this, so the callback captures nothing of the controller and
    // just posts a notification. A notice that closes without being activated does nothing.
    QxUserNotificationManager::shareManager()->scheduleNotification(notice, [](bool activated) {
        if (activated)
            vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("DisplayChangeNotification"),
                                                                         nullptr, {{kObject, 3}});
    });
    // Clearing the tag is what lets purgeRam start again.
    later(10.0, [this] { purgeTag_ = 0; });
}

// --- weather ----------------------------------------------------------------------------------

void QxTarvonMainController::displayWeather(bool show) {
    // The weather icon is hidden in both cases. It comes back only through refreshWeatherUI, once
    // there is information to show.
    weatherIconButton_->hide();
    if (show) {
        displayWeatherView_->addSubview(weather_->view());
        weather_->view()->setFrameOrigin(QPointF(0, 0));
        weather_->view()->show();
        refreshWeatherUI();
    } else {
        comIconButton_->show();
        // The view is taken out only if it sits in this pop content; one placed elsewhere is not
        // disturbed.
        if (weather_->view()->superview() == displayWeatherView_) weather_->view()->removeFromSuperview();
    }
    // The server hears of the choice in both directions. One given in the options goes before the
    // shared one, and with neither present nobody is told.
    if (options_.weather || options_.useServices)
        (options_.weather ? options_.weather : QxWeatherMonitorServer::shareMonitor())->setShowWeather(show);
}

void QxTarvonMainController::refreshWeatherUI() {
    auto server =
        options_.weather ? options_.weather : (options_.useServices ? QxWeatherMonitorServer::shareMonitor() : nullptr);
    const auto info = server ? server->weatherInfo() : nullptr;
    // With no server or no information yet, both icons stay as they are.
    if (!info) return;
    comIconButton_->hide();
    weatherIconButton_->show();
    // A weather code of 3 gives the name "B3". The name only records what is shown; the picture
    // itself is made from the code on the next line.
    weatherIconImage_ = QStringLiteral("B%1").arg(info->weatherCode);
    weatherIconButton_->setImage(QxWeatherPicture(info->weatherCode, 16).toImage());
}

void QxTarvonMainController::weatherFlagChanged(const QVariant& oldValue, const QVariant& newValue) {
    // Acts on real changes only. A removed value is ignored, and so is true written over true.
    // When nothing was stored before, even a first false is applied, since there is no old value
    // to compare.
    if (!newValue.isValid() || (oldValue.isValid() && oldValue.toBool() == newValue.toBool())) return;
    displayWeather(newValue.toBool());
}

// --- places ---------------------------------------------------------------------------------

int QxTarvonMainController::displayFlag() const { return int(defaults().integerForKey(QxKey::DisplayWndFlag)); }

// The tray place is used only where a tray host runs; the flag is kept.
bool QxTarvonMainController::usesTray() const {
    // displayFlag() is what the user chose, usesTray() what is possible now. They differ when the
    // choice is 1 and no tray host runs; the windows then behave as if the choice were 0.
    if (displayFlag() != 1) return false;
    if (trayAvailable && trayAvailable()) return true;
    return false;
}

void QxTarvonMainController::initMinWindow() {
    // Both windows get the same level and show on every desktop, so the pop window is not left
    // behind by the mini window it belongs to.
    for (QxCustomWindow* w : {static_cast<QxCustomWindow*>(miniWindow_), popWindow_.data()}) {
        w->setLevel(vb::ui::StatusWindowLevel);
        w->setCollectionBehavior(vb::ui::WindowCollectionBehaviorCanJoinAllSpaces);
        w->setHasShadow(false);
    }
    miniWindow_->setStatusView(statusControl_->view());
    miniWindow_->setCanDrag(true);
    popWindow_->setIsResponeDown(false);
    minContentView_->setAlphValue(1.0f);
    minMoveContentView_->setAlphValue(1.0f);
    initMinWindowDisplay(false, false);
    // A string that does not parse is treated like a missing one, so a damaged setting puts the
    // window in the default corner.
    const std::optional<QRectF> saved = minWindowRect_.isEmpty() ? std::nullopt : frameFromString(minWindowRect_);
    if (saved) {
        // Only the position is taken from the saved frame. The window keeps its built size, to
        // which its panels and buttons are laid out.
        miniWindow_->setFrame(QRectF(saved->topLeft(), miniWindow_->frame().size()));
    } else {
        const QRectF v = vb::ui::screen::visibleFrame();
        miniWindow_->setFrameOrigin(QPointF(v.width() - kMiniWidth - 5, v.y() + 5));
    }
    // The pop window's place is derived from the mini window's frame, so this must follow the
    // placing above.
    resetWindowFrame();
    // Matches displayWndChange, which does nothing on the way to the tray when no host runs.
    displayChangeButton_->setEnabled(trayAvailable && trayAvailable());
}

// Opens the pop window towards the middle of the screen, y counting upwards. On a 1440 by 900
// screen with a pop window of 300 by 340, a 120 by 60 mini window at (1300, 50) gives (1120, 110):
// right edges level, pop window above. At (100, 700) it gives (115, 360): 15 points in from the
// left, pop window below.
QPointF QxTarvonMainController::popOrigin(const QRectF& m, QSizeF p, const QRectF& v) {
    const qreal x = m.x() > v.width() * 0.5 ? qreal(float(m.x()) - (float(p.width()) - float(m.width()))) : m.x() + 15;
    const qreal y = m.y() > v.height() * 0.5 ? m.y() - p.height() : m.y() + m.height();
    return {x, y};
}

void QxTarvonMainController::resetWindowFrame() {
    popWindow_->setFrameOrigin(
        popOrigin(miniWindow_->frame(), popWindow_->frame().size(), vb::ui::screen::visibleFrame()));
}

void QxTarvonMainController::resetMinWndPos(QPointF p) {
    // The point is the window's new centre: (500, 300) puts a window of 120 by 60 at the origin
    // (440, 270). The pop window has to be placed again afterwards.
    const QRectF m = miniWindow_->frame();
    miniWindow_->setFrameOrigin(QPointF(p.x() - m.width() / 2, p.y() - m.height() / 2));
    resetWindowFrame();
}

void QxTarvonMainController::restoreMinWindowPos() {
    const QRectF v = vb::ui::screen::visibleFrame();
    const QRectF m = miniWindow_->frame();
    // The same corner as the first default: a window of 120 by 60 in a visible frame 1440 wide
    // that starts at y 40 goes to (1315, 45).
    const QRectF target(v.width() - m.width() - 5, v.y() + 5, m.width(), m.height());
    // This asks for the stored choice, not usesTray(). A tray choice that is kept without a tray
    // host therefore also takes the second way below and is set back to 0.
    if (displayFlag() != 1) {
        if (m == target) return;
        vb::ui::animateFrame(miniWindow_, target, 0.25, vb::ui::AnimationCurve::EaseInOut, [this](bool) {
            if (*alive_) resetWindowFrame();
        });
        return;
    }
    // Coming from the tray the window can jump to its corner, because the fly animation brings it
    // into view. It must be there first, as the flight ends at its centre.
    miniWindow_->setFrameOrigin(target.topLeft());
    resetWindowFrame();
    defaults().setInteger(0, QxKey::DisplayWndFlag);
    // Before showDisplayWndStat, which closes the status item: the flight starts from that item's
    // frame. It also makes both windows transparent before they are ordered in, so they do not
    // appear ahead of the flying picture.
    flyAnimationWithKind(1);
    showDisplayWndStat();
    defaults().synchronize();
}

// Brings the screen in line with the stored place and can be called again at any time. It closes
// windows that hang on the old place, then sets up the tray or the two floating windows, moves the
// pop content to its holder, and swaps the menu-bar item.
void QxTarvonMainController::showDisplayWndStat() {
    if (alertKillWnd_ && alertKillWnd_->isWindowVisible()) {
        // A sheet is ended by its parent before it is ordered out; ordering it out alone would
        // leave the parent with a sheet that is no longer visible.
        if (vb::ui::Window* parent = alertKillWnd_->sheetParent()) parent->endSheet(alertKillWnd_);
        alertKillWnd_->orderOut();
    }
    // The weather window stays open while mainWindowOpenFlag is set; otherwise it closes with the
    // place it was opened from.
    if (vb::ui::Window* w = weather_->weathWnd(); w && w->isWindowVisible() && !weather_->mainWindowOpenFlag()) {
        if (vb::ui::Window* parent = w->sheetParent()) parent->endSheet(w);
        w->orderOut();
    }
    if (displayFlag() == 1 && !usesTray() && !trayRefusalLogged_) {
        // One log line per controller. This method runs on every "RefreshNotification" and would
        // otherwise repeat the warning each time.
        trayRefusalLogged_ = true;
        vb::logAt(vb::LogLevel::Warning, "monitor",
                  "the readings stay in the mini window: no tray host runs on this desktop (the tray choice is kept)");
    }
    if (usesTray()) {
        popWindow_->orderOut();
        miniWindow_->orderOut();
        statusControl_->showStatusView();
        statusControl_->setPopContentView(popWndContentView_);
        popButtonView_->show();
        setButtonImage(displayChangeButton_, displayChangeImage_, QStringLiteral("normal_display1"));
        // The lock keeps the pop window open beside the mini window. In the tray neither window is
        // on screen, so the button is switched off until the readings return.
        popWndLockButton_->setEnabled(false);
        changeDisplayButton_->hide();
        // Remembers that the menu-bar item was closed in favour of the tray. The other branch
        // opens the item again only if this is set, so an ordinary refresh of the mini window does
        // not touch it.
        isShowMenuIcon_ = true;
        if (closeMenuBarItem) closeMenuBarItem();
        return;
    }
    popWndLockButton_->setEnabled(true);
    // The status view is closed before the pop content is taken back, so the content is not pulled
    // out from under a status item still on show.
    statusControl_->closeStatusView();
    resetWindowFrame();
    // The content may still be with the status controller. Its origin is set again below, because
    // another holder may have moved it.
    if (popWndContentView_->parentWidget() != minContentView_) minContentView_->addSubview(popWndContentView_);
    popWndContentView_->setFrameOrigin(QPointF(0, 0));
    popWndContentView_->show();
    changeDisplayButton_->show();
    popButtonView_->hide();
    // Read from the defaults, not from popWndLocked_. orderPopWindow keeps the two equal.
    if (defaults().boolForKey(QxKey::kLockPopWindow))
        popWindow_->orderFront();
    else
        popWindow_->orderOut();
    miniWindow_->orderFront();
    setButtonImage(displayChangeButton_, displayChangeImage_, QStringLiteral("status_display1"));
    displayChangeButton_->setToolTip(QXLOCALESTRING(QStringLiteral("Home-50-2")));
    if (isShowMenuIcon_ && showMenuBarItem) showMenuBarItem();
    isShowMenuIcon_ = false;
}

void QxTarvonMainController::displayWndChange() {
    const int f = displayFlag();
    // The two directions run their steps in opposite order. Leaving the tray, the flight comes
    // first, while the status item still exists to start from; entering it, the item must be shown
    // first so that the flight has a frame to land on.
    if (f != 0) {
        defaults().setInteger(0, QxKey::DisplayWndFlag);
        flyAnimationWithKind(f);
        showDisplayWndStat();
    } else {
        if (!(trayAvailable && trayAvailable())) return;  // no tray: the button is disabled
        defaults().setInteger(1, QxKey::DisplayWndFlag);
        // Creates the status item, so flyAnimationWithKind can take its centre as the target.
        showDisplayWndStat();
        flyAnimationWithKind(0);
    }
    defaults().synchronize();
}

// A kind other than 0 flies from the tray to the mini window, 0 the other way. In both cases the
// picture is that of the mini window's content. The place of arrival is made fully transparent
// during the flight and opaque again at landing, so the readings are not seen twice.
void QxTarvonMainController::flyAnimationWithKind(int kind) {
    if (!flyWindow_) flyWindow_ = new QxFlyWindow;
    flyWindow_->setImage(QxFlyWindow::imageWithView(miniWindow_->contentView()));
    flyWindow_->setFlyDuration(0.8);
    const QPointF c = miniWindow_->frame().center();
    QPointF s = c;
    // Without a status item the tray end of the flight is a guess: 50 points in from the right end
    // of the menu-bar strip, at half its height. A strip ending at 1440 gives x 1390.
    if (vb::ui::StatusItem* item = statusControl_->statusItem())
        s = item->frame().center();
    else
        s = QPointF(vb::ui::screen::menuBarStrip().right() - 50, vb::ui::screen::menuBarStrip().center().y());
    auto alive = std::weak_ptr<bool>(alive_);
    if (kind != 0) {
        flyWindow_->setFlyEffect(1);
        miniWindow_->setAlphaValue(0);
        popWindow_->setAlphaValue(0);
        flyWindow_->flyWithFrom(s, c, [this, alive] {
            // The flight can end after the controller has been destroyed, so the flag is checked
            // before either window is touched. The copy in the capture is needed because alive_
            // itself goes with the controller.
            if (auto a = alive.lock(); !a || !*a) return;
            miniWindow_->setAlphaValue(1);
            popWindow_->setAlphaValue(1);
        });
    } else {
        flyWindow_->setFlyEffect(0);
        statusControl_->view()->setAlphaValue(0);
        flyWindow_->flyWithFrom(c, s, [this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            statusControl_->view()->setAlphaValue(1);
        });
    }
}

void QxTarvonMainController::quitApplication() {
    // Nothing is quit here: the call toggles the readings in the place now in use and stores the
    // outcome for displayMinWnd and setWindowsLevel.
    bool shown;
    if (usesTray()) {
        if (statusControl_->isStatusViewVisible()) {
            // The status item and the menu-bar item take turns: closing one opens the other, so
            // the user keeps an entry to the product.
            statusControl_->closeStatusView();
            if (showMenuBarItem) showMenuBarItem();
            shown = false;
        } else {
            statusControl_->showStatusView();
            if (closeMenuBarItem) closeMenuBarItem();
            shown = true;
        }
        // Handed over whether the item was just opened or closed, so the content is already with
        // the status controller when the item is shown next.
        statusControl_->setPopContentView(popWndContentView_);
        popButtonView_->show();
    } else {
        if (miniWindow_->isWindowVisible()) {
            popWindow_->orderOut();
            miniWindow_->orderOut();
            vb::NotificationCenter::defaultCenter().postNotificationName(
                QStringLiteral("MonitorPopWindowIsVisibleNotification"));
            shown = false;
        } else {
            miniWindow_->orderFront();
            // Only a locked pop window comes back with the mini window; an unlocked one waits for
            // the pointer.
            if (popWndLocked_)
                popWindow_->orderFront();
            else
                popWindow_->orderOut();
            shown = true;
        }
        popButtonView_->hide();
    }
    defaults().setBool(shown, QxKey::MinWindowDisplayStat);
}

// --- the pop window by pointer ------------------------------------------------------------------

bool QxTarvonMainController::companionVisible() const {
    // True while a window opened from the pop content is on screen. windowSetDisAppear then keeps
    // the pop window, and windowDelayAppear opens it without waiting.
    if (alertKillWnd_ && alertKillWnd_->isWindowVisible()) return true;
    vb::ui::Window* w = weather_->weathWnd();
    return w && w->isWindowVisible();
}

void QxTarvonMainController::windowSetAppear() {
    // This may run a second after the pointer arrived, and the mini window may have been hidden by
    // then; a pop window alone must not appear. It is placed anew each time, since the mini window
    // can be dragged.
    if (!miniWindow_->isWindowVisible()) return;
    resetWindowFrame();
    popWindow_->orderFront();
}

void QxTarvonMainController::windowSetDisAppear() {
    // Checked when the timer fires, not when it starts: an alert or weather window opened during
    // that second still holds the pop window open.
    if (companionVisible()) return;
    popWindow_->orderOut();
}

void QxTarvonMainController::windowAppear(const QObject* window) {
    if (usesTray()) return;
    // Null is accepted and means no particular window, which is how orderPopWindow opens the pop
    // window. Windows other than the two are ignored.
    if (window && window != popWindow_ && window != miniWindow_) return;
    windowSetAppear();
}

void QxTarvonMainController::windowDisAppear(const QObject* window) {
    if (usesTray()) return;
    // Unlike in windowAppear, null does not pass: closing needs one of the two windows as its
    // source.
    if (window != popWindow_ && window != miniWindow_) return;
    windowSetDisAppear();
}

// Together with windowDelayDisAppear this delays opening and closing by one second, with a timer
// for each direction. The button column in the pop window reacts at once, before any of the
// checks.
void QxTarvonMainController::windowDelayAppear(const QObject* window) {
    if (window == popWindow_) popButtonView_->show();
    if (usesTray()) return;
    auto* w = qobject_cast<const vb::ui::Window*>(window);
    if (!w || !w->isWindowVisible() || (window != popWindow_ && window != miniWindow_)) return;
    if (popWndLocked_ || companionVisible()) {
        windowSetAppear();
        return;
    }
    if (popWindow_->isWindowVisible()) {
        // The pointer has come back in time. Leaving the mini window at 0 s and reaching the pop
        // window at 0.4 s cancels the close that was due at 1 s.
        if (disappearTimer_ && disappearTimer_->isValid()) disappearTimer_->invalidate();
        disappearTimer_.reset();
    } else {
        // The old timer is stopped before it is replaced, so repeated entries leave one opening
        // pending, a full second after the last.
        if (appearTimer_) appearTimer_->invalidate();
        appearTimer_ = vb::Timer::singleShot(
            std::chrono::seconds(1), [this] { windowSetAppear(); }, this);
    }
}

void QxTarvonMainController::windowDelayDisAppear(const QObject* window) {
    if (window == popWindow_) popButtonView_->hide();
    if (usesTray()) return;
    auto* w = qobject_cast<const vb::ui::Window*>(window);
    // A locked pop window gets no close timer, so the pointer can leave without it going away.
    if (!w || !w->isWindowVisible() || (window != popWindow_ && window != miniWindow_) || popWndLocked_) return;
    if (popWindow_->isWindowVisible()) {
        if (disappearTimer_) disappearTimer_->invalidate();
        disappearTimer_ = vb::Timer::singleShot(
            std::chrono::seconds(1), [this] { windowSetDisAppear(); }, this);
    } else {
        // The pop window has not opened yet, so its pending opening is called off: a pointer that
        // only brushes the mini window for less than a second opens nothing.
        if (appearTimer_ && appearTimer_->isValid()) appearTimer_->invalidate();
        appearTimer_.reset();
    }
}

// The end of the window's animation is handled as if the pointer had left the pop window: the
// buttons hide, and the close timer starts unless it is locked.
void QxTarvonMainController::animationStop() { windowDelayDisAppear(popWindow_); }

void QxTarvonMainController::orderPopWindow() {
    popWndLocked_ = !popWndLocked_;
    if (popWndLocked_) {
        setButtonImage(popWndLockButton_, lockImage_, QStringLiteral("windowlock_down"));
        popWndLockButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-6")));
        // Locking opens the pop window at once. Unlocking leaves it as it is, and it closes the
        // next time the pointer leaves.
        if (miniWindow_->isWindowVisible()) windowAppear(nullptr);
    } else {
        setButtonImage(popWndLockButton_, lockImage_, QStringLiteral("windowlock"));
        popWndLockButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-5")));
    }
    // The pointer methods use the member, while showDisplayWndStat reads the stored value, so both
    // must change together.
    defaults().setObject(popWndLocked_, QxKey::kLockPopWindow);
}

void QxTarvonMainController::updateWindowsForefront() { setWindowsLevel(vb::ui::StatusWindowLevel); }

void QxTarvonMainController::updateWindowsBack() { setWindowsLevel(vb::ui::NormalWindowLevel); }

void QxTarvonMainController::setWindowsLevel(int level) {
    // Readings that the user has hidden stay hidden: the ordering below would bring the mini
    // window back.
    if (!defaults().boolForKey(QxKey::MinWindowDisplayStat)) return;
    miniWindow_->setLevel(level);
    popWindow_->setLevel(level);
    // In the tray place both windows take the new level for later but must not be ordered in. As
    // in restoreMinWindowPos, the stored choice decides.
    if (displayFlag() != 0) return;
    miniWindow_->orderFront();
    if (popWndLocked_)
        popWindow_->orderFront();
    else
        popWindow_->orderOut();
}

// --- mini panels ------------------------------------------------------------------------------

int QxTarvonMainController::nextMode(int mode) { return mode == 1 ? 2 : mode == 2 ? 3 : mode == 3 ? 1 : 3; }
// Undoes nextMode within the ring 1, 2, 3: from 1 it goes to 3, and nextMode(3) is 1 again. For a
// value outside the ring, such as an unset 0, this gives 1 and nextMode gives 3, so either step
// leads back to a valid mode.
int QxTarvonMainController::previousMode(int mode) { return mode == 1 ? 3 : mode == 2 ? 1 : mode == 3 ? 2 : 1; }

vb::ui::View* QxTarvonMainController::minAnimationView() const { return minAnimationView_; }

vb::ui::View* QxTarvonMainController::currentMiniPanel() const {
    // The panel is looked up among the subviews, with no member to keep in step. While a slide
    // runs two panels are there and the first one is returned, which is why initMinWindowDisplay
    // stops the slide before asking.
    const QList<vb::ui::View*> subviews = minAnimationView_->subviews();
    for (vb::ui::View* v : subviews)
        if (v == miniSysView_ || v == miniTempView_ || v == miniNetView_) return v;
    return nullptr;
}

vb::ui::View* QxTarvonMainController::panelForMode(int mode) const {
    // Any other mode, 0 included, has no panel, and initMinWindowDisplay then leaves the area
    // empty.
    switch (mode) {
    case 1: return miniNetView_;
    case 2: return miniTempView_;
    case 3: return miniSysView_;
    default: return nullptr;
    }
}

void QxTarvonMainController::initMinWindowDisplay(bool animate, bool back) {
    // Must come before currentMiniPanel(), which cannot tell the leaving panel from the arriving
    // one in the middle of a slide.
    if (theAnim_ && theAnim_->isAnimating()) theAnim_->stopAnimation();
    vb::ui::View* c = currentMiniPanel();
    const int mode = int(defaults().integerForKey(QxKey::MiniDisplayMode));
    vb::ui::View* v = panelForMode(mode);
    // With the right panel already in place only the button's picture and tooltip are refreshed,
    // so repeated calls do not flicker.
    if (v != c) {
        if (!c) {
            if (v) {
                minAnimationView_->addSubview(v);
                v->setFrameOrigin(QPointF(0, 0));
                v->show();
            }
        } else if (!animate || !v) {
            c->removeFromSuperview();
            if (v) {
                minAnimationView_->addSubview(v);
                v->setFrameOrigin(QPointF(0, 0));
                v->show();
            }
        } else {
            const qreal hv = v->frame().height(), hc = c->frame().height();
            // The new panel starts one height away and both move the same way. With heights of 40,
            // a forward step takes the new one from 40 to 0 and the old one from 0 to -40; a step
            // back takes them from -40 to 0 and from 0 to 40.
            v->setFrameOrigin(QPointF(0, back ? -hv : hv));
            minAnimationView_->addSubview(v);
            v->show();
            startAnimations(c, c->frame().translated(0, back ? hc : -hc), v,
                            QRectF(QPointF(v->frame().x(), 0), v->frame().size()));
        }
    }
    // The button's picture names the panel the next click brings, not the one on show: mode 1
    // shows the network and carries "displayTemp", because nextMode(1) is 2. A change to the ring
    // in nextMode has to be made here too.
    static const QHash<int, std::pair<QString, QString>> looks = {
        {1, {QStringLiteral("displayTemp"), QStringLiteral("min-1-1")}},
        {2, {QStringLiteral("displayCPU"), QStringLiteral("min-1-3")}},
        {3, {QStringLiteral("displayNetWork"), QStringLiteral("min-1-3")}},
    };
    if (looks.contains(mode)) {
        setButtonImage(changeDisplayButton_, changeDisplayImage_, looks.value(mode).first);
        changeDisplayButton_->setToolTip(QXLOCALESTRING(looks.value(mode).second));
    } else {
        changeDisplayImage_.clear();
        changeDisplayButton_->setImage(QImage());
        changeDisplayButton_->setToolTip(QString());
    }
    miniWindow_->checkMousePos();
}

void QxTarvonMainController::startAnimations(QWidget* current, const QRectF& currentEnd, QWidget* replace,
                                             const QRectF& replaceEnd) {
    // No start frame is given for either panel, so each is animated from where it stands, which is
    // why the caller positions the new one first. With `replace` null, the current panel slides
    // out alone.
    std::vector<vb::ui::ViewAnimationTarget> targets{{current, std::nullopt, currentEnd}};
    if (replace) targets.push_back({replace, std::nullopt, replaceEnd});
    theAnim_ = vb::ui::ViewAnimation::create(std::move(targets), 0.2, vb::ui::AnimationCurve::Linear);
    // A guarded pointer, as the panel could be deleted before the slide ends; the completion then
    // does nothing.
    QPointer<QWidget> first = current;
    auto done = [first, alive = std::weak_ptr<bool>(alive_)](bool) {
        if (auto a = alive.lock(); !a || !*a || !first) return;
        if (auto* view = qobject_cast<vb::ui::View*>(first.data())) {
            // The slide left the panel outside the visible area. Its origin is put back before it
            // is taken out, so it does not keep that offset.
            view->setFrameOrigin(QPointF(0, 0));
            view->removeFromSuperview();
        }
    };
    theAnim_->setCompletion(done);
    theAnim_->startAnimation();
}

void QxTarvonMainController::minWndDisplayAction() {
    // The mode is stored first, because initMinWindowDisplay reads it from the defaults and is not
    // told it.
    defaults().setInteger(nextMode(int(defaults().integerForKey(QxKey::MiniDisplayMode))), QxKey::MiniDisplayMode);
    initMinWindowDisplay(true, false);
    statusControl_->refreshDisplayView();
    defaults().synchronize();
}

void QxTarvonMainController::longitudinalSlider(bool up) {
    const int mode = int(defaults().integerForKey(QxKey::MiniDisplayMode));
    // Moving up goes back and slides in the opposite direction: from mode 2 it leads to 1, and
    // moving down from 2 leads to 3. The direction passed below must agree with the step taken
    // here.
    defaults().setInteger(up ? previousMode(mode) : nextMode(mode), QxKey::MiniDisplayMode);
    initMinWindowDisplay(true, up);
    statusControl_->refreshDisplayView();
    defaults().synchronize();
}

void QxTarvonMainController::popButtonStateChanged(QxPopButtonContentView* sender) {
    const QRectF b = popWndDataView_->bounds();
    // The first subview is taken for the panel on show, which holds as long as the slide's
    // completion removes the one that left.
    vb::ui::View* old = popWndDataView_->subviews().isEmpty() ? nullptr : popWndDataView_->subviews().first();
    vb::ui::View* panel;
    switch (sender->state()) {
    case 0:
        panel = processCpuControl_->view();
        alertKillWnd_ = processCpuControl_->alertKillWnd();
        break;
    case 1:
        panel = processRAMControl_->view();
        alertKillWnd_ = processRAMControl_->alertKillWnd();
        break;
    // The temperature and network cases leave alertKillWnd_ alone, so the alert of the list shown
    // before is still watched and can still be closed.
    case 2: panel = temperatureVC_->view(); break;
    default: panel = netCotrol_->view(); break;
    }
    // Pressing the button of the panel already shown starts no slide. Without this the panel would
    // be both the leaving and the arriving view, and be removed at the end.
    if (panel == old) return;
    // The new panel waits one width to the right. With a width of 240 it then moves from 240 to 0
    // while the old one goes from 0 to -240.
    panel->setFrame(b.translated(b.width(), 0));
    popWndDataView_->addSubview(panel);
    panel->show();
    netCotrol_->viewWillHidden();
    std::vector<vb::ui::ViewAnimationTarget> targets;
    if (old) targets.push_back({old, b, b.translated(-b.width(), 0)});
    targets.push_back({panel, b.translated(b.width(), 0), b});
    popAnimation_ = vb::ui::ViewAnimation::create(std::move(targets), 0.5, vb::ui::AnimationCurve::EaseInOut);
    // The old view is removed from the data view but not deleted, since its controller owns it and
    // will show it again. The guarded pointer covers the case that it is gone before the slide
    // ends.
    QPointer<vb::ui::View> gone = old;
    popAnimation_->setCompletion([gone, alive = std::weak_ptr<bool>(alive_)](bool) {
        if (auto a = alive.lock(); a && *a && gone) gone->removeFromSuperview();
    });
    popAnimation_->startAnimation();
}
