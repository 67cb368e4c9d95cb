/*
 * Runs the readings' status item: it builds the views once, fills them from notifications, and
 * opens or closes the pop window below or above the item. Readings are copied out of their
 * notification, queued to the main thread and written into labels, from which the tooltip is
 * composed. One of three reading views is shown at a time, chosen by a mode stored in the user
 * defaults, and a change of mode is announced so that other displays can follow. The views exist
 * independently of the status item, which showStatusView() creates and closeStatusView() removes.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusViewController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxPopPanel.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusLabel.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonReadings.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"

#include "QxController/QxBackgroundView.h"
#include "outside/QxUtility/QxColorUtils.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"

#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"

namespace {

// The userInfo key under which the observed notifications carry their payload.
const QString kObject = QStringLiteral("object");

// A plain view laid out from its top-left.
class FlippedView : public vb::ui::View {
public:
    using vb::ui::View::View;
    bool isFlipped() const override { return true; }
};

QxStatusLabel* statusLabel(vb::ui::View* parent, const QRectF& frame, Qt::Alignment alignment = Qt::AlignRight) {
    auto* label = new QxStatusLabel(frame, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

QxStatusViewController::QxStatusViewController(vb::UserDefaults* defaults) : defaults_(defaults) { build(); }

QxStatusViewController::~QxStatusViewController() {
    *alive_ = false;
    // The observers go before the views they write to. Readings already queued for the main thread
    // are stopped by the alive flag cleared above.
    observers_.clear();
    if (purgeResultTimer_) purgeResultTimer_->invalidate();
    delete statusItem_;
    // The product icon belongs to the menu's controller.
    if (menuBar_ && menuBar_->view() && menuBar_->view()->parentWidget() == menuBarView_)
        menuBar_->view()->setParent(nullptr);
    delete popWnd_;
    // Deleting a Qt widget deletes its children too, which is why the product icon had to be
    // detached first.
    delete view_;
}

vb::UserDefaults& QxStatusViewController::defaults() const {
    return defaults_ ? *defaults_ : vb::UserDefaults::standard();
}

// The interface as loaded, then the steps of its awakening in order.
void QxStatusViewController::build() {
    view_ = new FlippedView(QRectF(0, 0, kIconWidth + kReadingsWidth, kHeight), nullptr);
    backView_ = new QxBackgroundView(QRectF(0, 0, kIconWidth + kReadingsWidth, kHeight), view_);
    menuBarView_ = new FlippedView(QRectF(0, 0, kIconWidth, kHeight), view_);
    displayView_ = new QxStatusItemView(QRectF(kIconWidth, 0, kReadingsWidth, kHeight), view_);

    // The reading views sit one point in from either side and share this width. They start without
    // a parent; showOnly() puts the chosen one into displayView_.
    const qreal w = kReadingsWidth - 2;
    tempView_ = new vb::ui::View(QRectF(1, 0, w, kHeight), nullptr);
    cpuTempLabel_ = statusLabel(tempView_, {0, 11, 28, 11}, Qt::AlignLeft);
    cpuTemp_ = statusLabel(tempView_, {28, 11, w - 28, 11});
    gpuTempLabel_ = statusLabel(tempView_, {0, 0, 28, 11}, Qt::AlignLeft);
    gpuTemp_ = statusLabel(tempView_, {28, 0, w - 28, 11});

    netWorkView_ = new vb::ui::View(QRectF(1, 0, w, kHeight), nullptr);
    statusLabel(netWorkView_, {0, 11, 12, 11}, Qt::AlignLeft)->setStringValue(QStringLiteral("↑"));
    upSpeed_ = statusLabel(netWorkView_, {12, 11, w - 12, 11});
    statusLabel(netWorkView_, {0, 0, 12, 11}, Qt::AlignLeft)->setStringValue(QStringLiteral("↓"));
    downSpeed_ = statusLabel(netWorkView_, {12, 0, w - 12, 11});

    sysWorkView_ = new vb::ui::View(QRectF(1, 0, w, kHeight), nullptr);
    cpuUsageLabel_ = statusLabel(sysWorkView_, {0, 12, 28, 10}, Qt::AlignLeft);
    // The 40 taken off is 28 for the caption on the left and 12 for the purge button on the right.
    cpuUsage_ = statusLabel(sysWorkView_, {28, 12, w - 40, 10});
    memoryUsageLabel_ = statusLabel(sysWorkView_, {0, 3, 28, 10}, Qt::AlignLeft);
    memoryUsage_ = statusLabel(sysWorkView_, {28, 3, w - 40, 10});
    memoryDisplayView_ = new QxMinDisplayView(QRectF(0, 0, w, 3), sysWorkView_);
    memoryDisplayView_->awakeFromNib();
    // The spinner covers the same strip as the RAM bar. The bar is placed from the bottom at y 0,
    // the spinner in Qt's top-down coordinates, hence kHeight - 3.
    minIndicator_ = qxmonitor::spinner(sysWorkView_, QRect(0, kHeight - 3, int(w), 3));
    purgeRamButton_ = qxmonitor::button(sysWorkView_, QRect(int(w) - 12, 9, 12, 10), QStringLiteral("↻"),
                                        [this] { purgeRamAction(); });
    purgeRamButton_->setToolTip(QXLOCALESTRING(QStringLiteral("min-1-16")));

    changeTempButton_ = qxmonitor::button(displayView_, QRect(0, 0, 8, 7), QString(), {});
    changeNetButton_ = qxmonitor::button(displayView_, QRect(0, 7, 8, 7), QString(), {});
    changeSysButton_ = qxmonitor::button(displayView_, QRect(0, 14, 8, 8), QString(), {});
    for (QPushButton* b : modeButtons()) {
        QPointer<QPushButton> sender = b;
        connect(b, &QPushButton::clicked, this, [this, sender] { refreshDisplayAction(sender); });
    }

    popWnd_ = new QxPopPanel(QRectF(0, 0, 300, 340));
    popWnd_->awakeFromNib();
    popWnd_->windowDidResignKey = [this] { windowDidResignKey(); };
    // The pop content's body, as the floating pop window has it.
    auto* popBack = new QxBackgroundView(QRectF(0, 0, 300, 340), popWnd_->contentView());
    popBack->setBgImage(QxMonitorImage(QStringLiteral("minWindowContent")));
    popBack->setAlphValue(1.0f);

    // awakeFromNib, in order.
    displayView_->setMiniWndView(nullptr);
    displayView_->setSliderDelegate(this);
    minIndicator_->hide();
    // Empty readings keep their lines out of readingsText() until the first values arrive.
    for (QxStatusLabel* l : {cpuTemp_, gpuTemp_, upSpeed_, downSpeed_, memoryUsage_, cpuUsage_}) l->setStringValue({});
    cpuTempLabel_->setStringValue(QStringLiteral("CPU:"));
    gpuTempLabel_->setStringValue(QStringLiteral("GPU:"));
    memoryUsageLabel_->setStringValue(QStringLiteral("RAM:"));
    cpuUsageLabel_->setStringValue(QStringLiteral("CPU:"));
    memoryDisplayView_->setBgImage(QxMonitorImage(QStringLiteral("statusPurgeBack")));
    refreshMemoryViewStat(false);
    popWnd_->setLevel(vb::ui::StatusWindowLevel);
    popWnd_->setOpaque(false);
    popWnd_->setBackgroundColor(Qt::transparent);
    backView_->setBgImage(QxMonitorImage(QStringLiteral("statusWndBack")));
    backView_->setAlphValue(1.0f);

    auto& center = vb::NotificationCenter::defaultCenter();
    // Wraps a handler so that it runs on the main thread. The payload is copied before the hop
    // because the notification is only a reference, and the alive flag is tested before the
    // handler touches this object, which may be gone by then.
    auto onMain = [this](auto fn) {
        return [alive = std::weak_ptr<bool>(alive_), fn](const vb::Notification& n) {
            const QVariant object = n.userInfo.value(kObject);
            vb::dispatch::asyncMain([alive, fn, object] {
                if (auto a = alive.lock(); a && *a) fn(object);
            });
        };
    };
    observers_.push_back(center.observe(QStringLiteral("kTempInfoNotifiaction"), nullptr,
                                        onMain([this](const QVariant& o) { refreshTempDataMainThread(o.toMap()); })));
    observers_.push_back(center.observe(QStringLiteral("kNetWorkInfoNotifiaction"), nullptr,
                                        onMain([this](const QVariant& o) { refreshNetInfoOnMainThread(o.toMap()); })));
    // The type is checked before the hop because toMap() on any other value gives an empty map,
    // which would be shown as a usage of 0.
    observers_.push_back(
        center.observe(QStringLiteral("kMemoryNotification"), nullptr, [this](const vb::Notification& n) {
            const QVariant object = n.userInfo.value(kObject);
            if (!vb::read::isDictionary(object)) return;  // no dictionary: ignored
            vb::dispatch::asyncMain([alive = std::weak_ptr<bool>(alive_), this, map = object.toMap()] {
                if (auto a = alive.lock(); a && *a) refreshMemeroyDataOnMainThread(map);
            });
        }));
    observers_.push_back(center.observe(QStringLiteral("kCpuNotification"), nullptr, onMain([this](const QVariant& o) {
                                            refreshCpuDataOnMainThread(o.toFloat());
                                        })));
    // The purge and weather notices are handled directly in the observer, without the queueing
    // used for readings. The handlers touch widgets or state the main thread uses, so these
    // notices belong on the main thread.
    observers_.push_back(
        center.observe(QStringLiteral("EndPurgeRAM"), nullptr, [this](const vb::Notification&) { endPurgeRAM(); }));
    observers_.push_back(
        center.observe(QStringLiteral("PurgeRAM"), nullptr, [this](const vb::Notification&) { startPurgeRam(); }));
    // The payload is a list of the window and its open flag, which hiddenPopWindow() reads by
    // position.
    observers_.push_back(center.observe(
        QStringLiteral("kWeatherWindowIsOpendNotification"), nullptr,
        [this](const vb::Notification& n) { weatherWindowIsOpened(n.userInfo.value(kObject).toList()); }));
    // Puts the view of the stored mode in place; the mode buttons are hidden after it and wait for
    // the pointer.
    refreshDisplayView();
    for (QPushButton* b : modeButtons()) b->hide();
    cpuTemp_->setStringValue({});
    gpuTemp_->setStringValue({});
    memoryDisplayView_->setMinDisplayViewDelegate(this);
    displayView_->setStatusItemDelegate(this);
}

QList<QPushButton*> QxStatusViewController::modeButtons() const {
    return {changeTempButton_, changeNetButton_, changeSysButton_};
}

void QxStatusViewController::setMiniContentView(vb::ui::View* view) { displayView_->setMiniWndView(view); }

void QxStatusViewController::setPopContentView(vb::ui::View* view) {
    // Remembered so that showPopWindow() can attach the view again. Passing null forgets it but
    // leaves a view already in the panel where it is.
    popView_ = view;
    if (!view) return;
    if (view->parentWidget() != popWnd_->contentView()) popWnd_->contentView()->addSubview(view);
    // The panel's background is a sibling in the same content view, so the content has to be
    // raised above it.
    view->raise();
    view->setFrameOrigin(QPointF(0, 0));
    view->show();
}

void QxStatusViewController::setOrderWnds(const QList<vb::ui::Window*>& windows) {
    orderWnds_.clear();
    // The list holds guarded pointers, so a window destroyed elsewhere later reads as null and is
    // skipped.
    for (vb::ui::Window* w : windows) orderWnds_ << w;
}

// --- the item ----------------------------------------------------------------------------

void QxStatusViewController::showStatusView() {
    // Each call starts with a fresh item; the same view_ is then handed to it.
    delete statusItem_;
    statusItem_ = new vb::ui::StatusItem(view_->frame().width(), this);
    statusItem_->setTitle(QString());
    statusItem_->setView(view_);
    refreshDisplayView();
    if (menuBar_ && menuBar_->view()) {
        vb::ui::View* icon = menuBar_->view();
        // setParent() hides a widget in Qt, so the icon needs the show() below. The menu's
        // controller also gets the new item, whose frame places the menu.
        icon->setParent(menuBarView_);
        icon->setFrameOrigin(QPointF(0, 0));
        icon->show();
        menuBar_->setStatusItem(statusItem_);
    }
    // A context click beside the product icon opens the menu too: trays tell
    // no pointer, so the icon's part of the item is not always known.
    connect(statusItem_, &vb::ui::StatusItem::contextMenuRequested, this, [this] {
        // A menu that is already open is left alone and not opened a second time.
        if (menuBar_ && !(menuBar_->popUpMenu() && menuBar_->popUpMenu()->isVisible())) menuBar_->pupUpMenuAction();
    });
    for (QPushButton* b : modeButtons()) b->hide();
    updateToolTip();
    statusItem_->refresh();
}

void QxStatusViewController::closeStatusView() {
    if (!statusItem_) return;
    for (QPushButton* b : modeButtons()) b->hide();
    hiddenPopWindow();
    vb::ui::StatusItem* item = statusItem_;
    // The member is cleared before the delete, so code that runs during the item's destruction
    // finds no item.
    statusItem_ = nullptr;
    delete item;
    // view_ is kept without a parent, ready for the next showStatusView().
    view_->setParent(nullptr);
}

void QxStatusViewController::showOnly(vb::ui::View* shown) {
    // Takes the other two views out of displayView_, then adds the wanted one only if it is not
    // there yet, so showing the current view again moves nothing.
    for (vb::ui::View* v : {tempView_, netWorkView_, sysWorkView_}) {
        if (v == shown) continue;
        if (v->superview() == displayView_) v->removeFromSuperview();
    }
    if (shown->superview() != displayView_) displayView_->addSubview(shown);
    shown->show();
    // A newly added view would lie above the mode buttons and take their clicks.
    for (QPushButton* b : modeButtons()) b->raise();
}

void QxStatusViewController::showTempView() { showOnly(tempView_); }
void QxStatusViewController::showNetWorkView() { showOnly(netWorkView_); }
void QxStatusViewController::showSysWorkView() { showOnly(sysWorkView_); }

int QxStatusViewController::mode() const { return int(defaults().integerForKey(QxKey::MiniDisplayMode)); }

void QxStatusViewController::setMode(int mode) { defaults().setInteger(mode, QxKey::MiniDisplayMode); }

void QxStatusViewController::refreshDisplayView() {
    // 1 is the network view and 2 the temperatures; 3 and every other value, such as 0, give the
    // CPU and RAM view.
    switch (mode()) {
    case 1: showNetWorkView(); break;
    case 2: showTempView(); break;
    default: showSysWorkView(); break;
    }
    if (statusItem_) statusItem_->refresh();
}

void QxStatusViewController::refreshDisplayAction(QPushButton* sender) {
    if (sender == changeTempButton_) {
        showTempView();
        setMode(2);
    } else if (sender == changeNetButton_) {
        showNetWorkView();
        setMode(1);
    } else {
        showSysWorkView();
        setMode(3);
    }
    // Posted after the mode is stored, so a listener that reads the defaults finds the new value.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kRefreshMiniWindowDisplay));
    defaults().synchronize();
}

void QxStatusViewController::crossSlider(bool left) {
    // Left steps through 1, 2, 3 and back to 1; right goes 1, 3, 2 and back to 1. A stored value
    // outside that range becomes 3 on left and 1 on right.
    const int m = mode();
    int next;
    if (left)
        next = m == 1 ? 2 : m == 2 ? 3 : m == 3 ? 1 : 3;
    else
        next = m == 1 ? 3 : m == 2 ? 1 : m == 3 ? 2 : 1;
    // Stored first, because refreshDisplayView() reads the mode back from the defaults.
    setMode(next);
    refreshDisplayView();
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kRefreshMiniWindowDisplay));
    defaults().synchronize();
}

// --- pointer and the pop window ----------------------------------------------------------

void QxStatusViewController::mouseUp(QxStatusItemView*) {
    // With the flag at 0 a click on the readings neither opens nor closes the pop window.
    if (defaults().integerForKey(QxKey::DisplayWndFlag) == 0) return;
    if (popWnd_->isWindowVisible())
        hiddenPopWindow();
    else
        showPopWindow();
}

void QxStatusViewController::mouseEnter(QxStatusItemView* view) {
    if (view == displayView_)
        for (QPushButton* b : modeButtons()) b->show();
}

void QxStatusViewController::mouseExist(QxStatusItemView* view) {
    if (view == displayView_)
        for (QPushButton* b : modeButtons()) b->hide();
}

QPointF QxStatusViewController::popOrigin(const QRectF& item, QSizeF pop, const QRectF& visible) {
    // Centres the panel on the item, in Mac coordinates. For an item at 1000, 800 sized 120 x 22
    // and a 300 x 340 panel, x is 1000 + 60 - 150 = 910.
    qreal x = float(item.x() + item.width() * 0.5 - pop.width() * 0.5);
    // An item in the lower half of the visible frame means a tray at the bottom, so the panel
    // stands on the item's upper edge. Otherwise it hangs below: in a 1440 x 800 frame at 0,0 the
    // item above gives y = 800 - 340 = 460.
    const bool trayBelow = item.center().y() < visible.y() + visible.height() * 0.5;
    qreal y = trayBelow ? float(item.y() + item.height()) : float(item.y() - pop.height());
    // qMax keeps the upper limit from falling under the lower one when the panel is larger than
    // the frame; its left and lower edges then win. An item at x 1400 would give 1310 and is
    // pulled back to 1140.
    x = qBound(visible.x(), x, qMax(visible.x(), visible.right() - pop.width()));
    y = qBound(visible.y(), y, qMax(visible.y(), visible.bottom() - pop.height()));
    return {x, y};
}

void QxStatusViewController::showPopWindow() {
    if (popWnd_->isWindowVisible()) return;
    // Without an item the frame is empty at 0,0, and the limits in popOrigin() still keep the
    // panel on the visible frame.
    const QRectF item = statusItem_ ? statusItem_->frame() : QRectF();
    const QPointF origin = popOrigin(item, popWnd_->frame().size(), vb::ui::screen::visibleFrame());
    // Placed before it is ordered front, so the panel does not appear at its old position first.
    popWnd_->setFrameOrigin(origin);
    popWnd_->makeKeyAndOrderFront();
    // The content may have been given another parent since it was set; it is then brought back
    // into the panel.
    if (popView_ && popView_->parentWidget() != popWnd_->contentView()) setPopContentView(popView_);
}

void QxStatusViewController::hiddenPopWindow() {
    QObject* weatherWindow = nullptr;
    bool weatherOpen = false;
    // The list is empty until the first weather notice, so both entries are read only when
    // present. The window pointer is used for comparison alone and never dereferenced.
    if (openedWeatherWinArray_.size() >= 2) {
        weatherWindow = openedWeatherWinArray_.at(0).value<QObject*>();
        weatherOpen = openedWeatherWinArray_.at(1).toBool();
    }
    for (const QPointer<vb::ui::Window>& w : orderWnds_) {
        if (!w || !w->isWindowVisible()) continue;
        // The weather window stays up while its flag says open, even though the other companion
        // windows close with the panel.
        if (w == weatherWindow && weatherOpen) continue;
        // A sheet is ended through its parent, so that the parent learns it is gone; other windows
        // are simply ordered out.
        if (vb::ui::Window* parent = w->sheetParent())
            parent->endSheet(w);
        else
            w->orderOut();
    }
    popWnd_->orderOut();
}

void QxStatusViewController::windowDidResignKey() {
    if (!popWnd_->isWindowVisible()) return;
    // Focus may have moved to one of the panel's companion windows. While any of them is visible
    // the panel stays open.
    for (const QPointer<vb::ui::Window>& w : orderWnds_)
        if (w && w->isWindowVisible()) return;
    hiddenPopWindow();
}

void QxStatusViewController::weatherWindowIsOpened(const QVariantList& windowAndFlag) {
    openedWeatherWinArray_ = windowAndFlag;
}

void QxStatusViewController::showMainWnd() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("OpenMainWnd"));
}

// --- readings ------------------------------------------------------------------------------

void QxStatusViewController::refreshCpuDataOnMainThread(float usage) {
    cpuUsage_->setStringValue(qxreadings::percentText(usage));
    cpuUsage_->setTextColor(qxreadings::darkened(QxColorUtils::currentCPUColor(usage)));
    updateToolTip();
}

void QxStatusViewController::refreshMemeroyDataOnMainThread(const QVariantMap& reading) {
    // A missing key converts to 0 and is shown as such.
    const float usage = reading.value(QStringLiteral("MemoryUsage")).toFloat();
    memoryUsage_->setStringValue(qxreadings::percentText(usage));
    memoryUsage_->setTextColor(qxreadings::darkened(QxColorUtils::currentMemoryColor(usage)));
    memoryDisplayView_->setPercentage(usage);
    // Above 0.8 the high look and the purge button show wherever the pointer is; up to 0.8 the
    // pointer decides. So 0.85 gives true, while 0.5 gives true only with the pointer over the
    // bar.
    refreshMemoryViewStat(usage > 0.8f ? true : isMouseEnter_);
    memoryDisplayView_->setNeedsDisplay();
    updateToolTip();
}

void QxStatusViewController::refreshTempDataMainThread(const QVariantMap& reading) {
    const bool celsius = defaults().objectForKey(QxKey::tempSelectedType).toBool();
    // The value under "NorthbgTemp" fills the GPU label. A key without a sensor gets the neutral
    // colour instead of one derived from the temperature.
    for (const auto& [key, label] :
         {std::pair{QStringLiteral("CpuTemp"), cpuTemp_}, {QStringLiteral("NorthbgTemp"), gpuTemp_}}) {
        const qxreadings::TemperatureText t = qxreadings::temperatureText(reading, key, celsius);
        label->setStringValue(t.text);
        label->setTextColor(t.hasSensor ? qxreadings::darkened(t.color) : qxreadings::neutralColor());
    }
    updateToolTip();
}

void QxStatusViewController::refreshNetInfoOnMainThread(const QVariantMap& reading) {
    downSpeed_->setStringValue(getSpeedByesStr(reading.value(QStringLiteral("DownSpeed")).toFloat()));
    upSpeed_->setStringValue(getSpeedByesStr(reading.value(QStringLiteral("UpSpeed")).toFloat()));
    updateToolTip();
}

QString QxStatusViewController::readingsText() const {
    QStringList lines;
    lines << QStringLiteral("Velbrin");
    if (!cpuUsage_->stringValue().isEmpty() || !memoryUsage_->stringValue().isEmpty())
        lines << QStringLiteral("CPU: %1  RAM: %2").arg(cpuUsage_->stringValue(), memoryUsage_->stringValue());
    // Testing one speed is enough, because refreshNetInfoOnMainThread() sets both together; the
    // temperature line below relies on the same pairing.
    if (!upSpeed_->stringValue().isEmpty())
        lines << QStringLiteral("↑ %1  ↓ %2").arg(upSpeed_->stringValue(), downSpeed_->stringValue());
    if (!cpuTemp_->stringValue().isEmpty())
        lines << QStringLiteral("CPU: %1  GPU: %2").arg(cpuTemp_->stringValue(), gpuTemp_->stringValue());
    return lines.join(QLatin1Char('\n'));
}

void QxStatusViewController::updateToolTip() {
    if (!statusItem_) return;
    const QString text = readingsText();
    // Readings keep arriving, so the item is touched only when the composed text differs.
    if (text != statusItem_->toolTip()) statusItem_->setToolTip(text);
}

void QxStatusViewController::refreshMemoryViewStat(bool high) {
    purgeRamButton_->setVisible(high);
    const QString look = high ? QStringLiteral("statusMemoryHigh") : QStringLiteral("statusMemoryNormal");
    // The current look is remembered, so the image is fetched and set only when the state changes,
    // not with each reading.
    if (look != memoryLook_) {
        memoryLook_ = look;
        memoryDisplayView_->setMiddleImage(QxMonitorImage(look));
    }
    memoryDisplayView_->setNeedsDisplay();
}

void QxStatusViewController::minDisplayViewEntered() {
    // Kept as state because the next memory reading would otherwise take the button away under the
    // pointer.
    isMouseEnter_ = true;
    refreshMemoryViewStat(true);
}

void QxStatusViewController::minDisplayViewExist() {
    isMouseEnter_ = false;
    // Leaving the bar hides the button only if the last shown usage is not above 0.8.
    refreshMemoryViewStat(memoryDisplayView_->percentage() > 0.8f);
}

// --- purge -------------------------------------------------------------------------------

void QxStatusViewController::purgeRamAction() {
    // -1 marks a purge as started, so a further click is ignored.
    if (purgeTag_ == -1) return;
    // The notification posted next also reaches this object's own "PurgeRAM" observer, so
    // startPurgeRam() runs again; it only sets fixed states, and the second run changes nothing.
    startPurgeRam();
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("PurgeRAM"));
}

void QxStatusViewController::startPurgeRam() {
    purgeTag_ = -1;
    // The spinner takes the strip of the RAM bar, so one is hidden while the other shows.
    memoryDisplayView_->hide();
    qxmonitor::setSpinning(minIndicator_, true);
}

void QxStatusViewController::endPurgeRAM() {
    // Trays tell no pointer: it counts as outside the RAM bar.
    minDisplayViewExist();
    // Has to follow minDisplayViewExist(), which shows the button again when usage is above 0.8.
    purgeRamButton_->hide();
    memoryDisplayView_->show();
    qxmonitor::setSpinning(minIndicator_, false);
    // Dropping an earlier timer makes the ten seconds count from the latest purge end.
    if (purgeResultTimer_) purgeResultTimer_->invalidate();
    purgeResultTimer_ = vb::Timer::singleShot(
        std::chrono::seconds(10), [this] { hiddenRamResultText(); }, this);
}
