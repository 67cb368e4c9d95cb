/*
 * Builds the icon view and the menu behind it, and turns each menu choice into a posted
 * notification, an opened page, a window or a call into QxMonitorApplicationCalls. A click on the
 * icon runs pupUpMenuAction(), which refreshes the items from the user defaults, computes an
 * origin in Mac screen coordinates and passes the converted Qt point to openMenuAt. The
 * constructor gives the std::function members their working defaults, so a replacement has to be
 * assigned after construction. Calls that need the application delegate do nothing while none is
 * registered.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorApplicationCalls.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Donate/QxDonateWindowController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"
#include "VelbrinMonitorZd/VelbrinMonitor/UnInstall/QxUnInstallWndController.h"

#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include "platform/defaults/keys.h"

namespace {

// The product icon: opens the menu on a primary or a context click.
class MenuBarIconView : public vb::ui::View {
public:
    explicit MenuBarIconView(std::function<void()> click) : click_(std::move(click)) {
        setFrame(QRectF(0, 0, QxMenuBarViewController::kIconWidth, QxMenuBarViewController::kIconHeight));
    }
    void drawRect(QPainter& p, const QRectF&) override {
        // The image is centred at its own size in points and not scaled, so a 2x picture of 36
        // pixels takes 18 points.
        const QImage icon = QxMonitorImage(QStringLiteral("menuBarIcon"));
        const QSizeF size = icon.deviceIndependentSize();
        const QRectF b = qtRect(bounds());
        p.drawImage(
            QRectF(b.center().x() - size.width() / 2, b.center().y() - size.height() / 2, size.width(), size.height()),
            icon);
    }
    void mouseDown(vb::ui::Event&) override { click_(); }
    void rightMouseDown(vb::ui::Event&) override { click_(); }
    // The press has already opened the menu; the releases are overridden as empty so that they
    // start nothing more.
    void mouseUp(vb::ui::Event&) override {}
    void rightMouseUp(vb::ui::Event&) override {}

private:
    std::function<void()> click_;
};

void post(const char* name) { vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name)); }

// An empty address opens nothing.
void openAddress(const QString& address) {
    if (!address.isEmpty()) vb::workspace::openUrl(QUrl(address));
}

}  // namespace

QxMenuBarViewController::QxMenuBarViewController(vb::UserDefaults* defaults) : defaults_(defaults) {
    view_ = new MenuBarIconView([this] { pupUpMenuAction(); });
    buildMenu();
    tarvonBundlePath = [] { return QxMonitorManager::sharedManager()->tarvonBundlePath(); };
    // The status item's frame comes first, then the frame of the window holding the icon. With
    // neither, an empty rectangle goes to menuOrigin(), which then works from zero.
    itemWindowFrame = [this] {
        if (statusItem_) return statusItem_->frame();
        if (auto* w = qobject_cast<vb::ui::Window*>(view_ ? view_->window() : nullptr)) return w->frame();
        return QRectF();
    };
    // popup() returns at once, unlike exec(); the choice arrives later through the triggered
    // signals connected in buildMenu().
    openMenuAt = [](QMenu* menu, QPoint at) { menu->popup(at); };
    runUninstallModal = [](QxUnInstallWndController* controller) { vb::ui::runModalForWindow(controller->window()); };
}

QxMenuBarViewController::~QxMenuBarViewController() {
    // The menu is created without a parent, so it is deleted here. view_ is a QPointer: if a
    // parent widget has already destroyed the icon it reads null, and the delete does nothing.
    delete popUpMenu_;
    delete view_;
}

vb::UserDefaults& QxMenuBarViewController::defaults() const {
    return defaults_ ? *defaults_ : vb::UserDefaults::standard();
}

void QxMenuBarViewController::buildMenu() {
    popUpMenu_ = new QMenu;
    // Looks up the localised title by key and connects the action; the item is returned because
    // three of them are changed later by prepareMenu().
    auto add = [this](const char* key, void (QxMenuBarViewController::*action)()) {
        QAction* item = popUpMenu_->addAction(QXLOCALESTRING(QString::fromLatin1(key)));
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    add("MenuBar-1-1", &QxMenuBarViewController::openAbout);
    add("MenuBar-1-2", &QxMenuBarViewController::checkNewUpdate);
    popUpMenu_->addSeparator();
    add("MenuBar-1-3", &QxMenuBarViewController::showPreferences);
    add("MenuBar-1-4", &QxMenuBarViewController::visitHelpWebsite);
    add("MenuBar-1-5", &QxMenuBarViewController::sendFeedbackWeb);
    popUpMenu_->addSeparator();
    add("MenuBar-1-6", &QxMenuBarViewController::showMainWnd);
    showOrHideItem_ = add("Other-50-2", &QxMenuBarViewController::showOrHideWindow);
    showOrHideItem_->setData(0);
    restoreMinItem_ = add("MenuBar-1-7", &QxMenuBarViewController::restoreMinWindowPos);
    popUpMenu_->addSeparator();
    add("MenuBar-1-8", &QxMenuBarViewController::showDonateWindow);
    add("MenuBar-1-9", &QxMenuBarViewController::uninstall);
    popUpMenu_->addSeparator();
    quitItem_ = add("MenuBar-1-10", &QxMenuBarViewController::quitVelbrinMainWindow);
}

int QxMenuBarViewController::showOrHideTag() const { return showOrHideItem_->data().toInt(); }

void QxMenuBarViewController::setStatusItem(vb::ui::StatusItem* item) { statusItem_ = item; }

qreal QxMenuBarViewController::menuX(const QRectF& visible, const QRectF& itemWindow, qreal menuWidth,
                                     qreal viewWidth) {
    // Room to the right of the item's window. With a visible width of 1440, an item 120 wide and a
    // menu of 200, x 1000 leaves 320, more than 205, so a 29-wide view gives 91. At x 1200 only
    // 120 is left, and -80 lines up the right edges of menu and item.
    const qreal room = visible.width() - itemWindow.width() - itemWindow.x();
    if (room > menuWidth + 5) return itemWindow.width() - viewWidth;
    return itemWindow.width() - menuWidth;
}

QPointF QxMenuBarViewController::menuOrigin(const QRectF& visible, const QRectF& itemWindow, QSizeF menuSize,
                                            qreal viewWidth) {
    qreal x = itemWindow.x() + menuX(visible, itemWindow, menuSize.width(), viewWidth);
    // Mac coordinates grow upwards, so subtracting 4 puts the menu's top just under the item.
    qreal top = itemWindow.y() - 4;
    if (!visible.isEmpty()) {
        // The inner max and min keep the lower bound from passing the upper one when the menu is
        // larger than the visible frame, since std::clamp is undefined for crossed bounds.
        x = std::clamp(x, visible.left(), std::max(visible.left(), visible.right() - menuSize.width()));
        // In these coordinates bottom() is the larger y, the upper screen edge. For a frame from 0
        // to 800, a menu 300 high and an item at y 2, top goes from -2 to 300, so the menu fills 0
        // to 300.
        top = std::clamp(top, std::min(visible.bottom(), visible.top() + menuSize.height()), visible.bottom());
    }
    return {x, top};
}

void QxMenuBarViewController::prepareMenu() {
    // The stored flag decides title and tag at each opening, which also overrides the tag that
    // showOrHideWindow() flipped.
    if (defaults().boolForKey(QxKey::MinWindowDisplayStat)) {
        restoreMinItem_->setEnabled(true);
        showOrHideItem_->setData(0);
        showOrHideItem_->setText(QXLOCALESTRING(QStringLiteral("Other-50-2")));
    } else {
        restoreMinItem_->setEnabled(false);
        showOrHideItem_->setData(1);
        showOrHideItem_->setText(QXLOCALESTRING(QStringLiteral("Other-50-1")));
    }
    quitItem_->setEnabled(!tarvonBundlePath().isEmpty());
}

void QxMenuBarViewController::pupUpMenuAction() {
    prepareMenu();
    // Measured after prepareMenu(), because a changed title can change the menu's width.
    const QSizeF menuSize = popUpMenu_->sizeHint();
    const QPointF origin =
        menuOrigin(vb::ui::screen::visibleFrame(), itemWindowFrame(), menuSize, view_ ? view_->frame().width() : 0);
    openMenuAt(popUpMenu_, vb::ui::qtScreenPointFromMac(origin).toPoint());
}

void QxMenuBarViewController::showPreferences() { post("OpenPreferenceWnd"); }

void QxMenuBarViewController::visitHelpWebsite() {
    openAddress(QxGlobalManager::sharedManager()->urlVelbrinHelpPage());
}

void QxMenuBarViewController::sendFeedbackWeb() {
    openAddress(QxGlobalManager::sharedManager()->urlVelbrinFeedBackPage());
}

void QxMenuBarViewController::checkNewUpdate() { post("OpenAboutWnd"); }

void QxMenuBarViewController::openAbout() { post("OpenAboutWnd"); }

void QxMenuBarViewController::restoreMinWindowPos() { post("kRestoreMinWindowPos"); }

void QxMenuBarViewController::uninstall() {
    // The controller lives on the stack, so runUninstallModal has to finish with it before
    // returning and must not keep the pointer.
    QxUnInstallWndController controller;
    controller.awakeFromNib();
    runUninstallModal(&controller);
}

void QxMenuBarViewController::showMainWnd() {
    if (auto* app = QxMonitorApplicationCalls::current()) app->reOpenMainWnd();
}

void QxMenuBarViewController::showOrHideWindow() {
    // Only the tag flips here; the title follows when prepareMenu() next runs.
    showOrHideItem_->setData(showOrHideTag() != 0 ? 0 : 1);
    if (auto* app = QxMonitorApplicationCalls::current()) app->showOrHideMinWindow();
}

void QxMenuBarViewController::quitVelbrinMainWindow() {
    if (auto* app = QxMonitorApplicationCalls::current()) app->quitVelbirnMainWindow();
}

void QxMenuBarViewController::showDonateWindow() {
    // Created on first use and then kept, so later choices show the same window again.
    if (!donateController_) donateController_ = std::make_unique<QxDonateWindowController>();
    donateController_->window()->setLevel(vb::ui::StatusWindowLevel);
    donateController_->showWindow();
}
