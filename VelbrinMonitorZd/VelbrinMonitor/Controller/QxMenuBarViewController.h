#pragma once
// QxMenuBarViewController: the product icon in the menu bar and its menu. The
// icon view goes into a status item (the application delegate's own, or the
// readings' item beside the readings); a primary or context click on it opens
// the menu at the item: preferences, help, feedback, About (with its check for
// a newer version), the main application, the readings shown or hidden, the
// mini window back at its place, donation, uninstall and quitting the main
// application.
//
//   auto* menuBar = new QxMenuBarViewController;
//   statusItem->setView(menuBar->view());
//   menuBar->setStatusItem(statusItem);     // the frame the menu opens under
//
// The menu's items are enabled by this controller only. Main thread only.

#include "platform/ui/view.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QxDonateWindowController;
class QxUnInstallWndController;
namespace vb {
class UserDefaults;
}
namespace vb::ui {
class StatusItem;
}

class QxMenuBarViewController : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kIconWidth = 29, kIconHeight = 22;

    // defaults: the standard ones when null.
    explicit QxMenuBarViewController(vb::UserDefaults* defaults = nullptr);
    ~QxMenuBarViewController() override;

    vb::ui::View* view() const { return view_; }
    QMenu* popUpMenu() const { return popUpMenu_; }
    QAction* quitVlebrinMainItem() const { return quitItem_; }
    QAction* showOrHideItem() const { return showOrHideItem_; }
    QAction* restoreMinItem() const { return restoreMinItem_; }
    // The show-or-hide item's tag: 1 show, 0 hide.
    int showOrHideTag() const;
    QxDonateWindowController* donateController() const { return donateController_.get(); }

    // The status item showing the view: its frame places the menu.
    void setStatusItem(vb::ui::StatusItem* item);

    // The menu's x in the item's window (window coordinates) for the visible
    // frame, the item window's frame, the menu's width and the view's width.
    static qreal menuX(const QRectF& visible, const QRectF& itemWindow, qreal menuWidth, qreal viewWidth);
    // Where the menu's top-left stands (Mac screen coordinates): at (x, -4) in
    // the item's window, kept inside the visible frame.
    static QPointF menuOrigin(const QRectF& visible, const QRectF& itemWindow, QSizeF menuSize, qreal viewWidth);

    // Prepares the items, then opens the menu under the icon.
    void pupUpMenuAction();
    // Step 1 and 2 of opening: titles, tags and enabled items.
    void prepareMenu();

    // --- actions ---
    void showPreferences();
    void visitHelpWebsite();
    void sendFeedbackWeb();
    void checkNewUpdate();
    void openAbout();
    void restoreMinWindowPos();
    void uninstall();
    void showMainWnd();
    void showOrHideWindow();
    void quitVelbrinMainWindow();
    void showDonateWindow();

    // Replaceable for tests: the main application's bundle path ("" none),
    // the frame of the window the icon stands in (Mac screen), how the menu
    // opens at a Qt screen point, and how the uninstall window runs modally.
    std::function<QString()> tarvonBundlePath;
    std::function<QRectF()> itemWindowFrame;
    std::function<void(QMenu*, QPoint)> openMenuAt;
    std::function<void(QxUnInstallWndController*)> runUninstallModal;

private:
    vb::UserDefaults& defaults() const;
    void buildMenu();

    vb::UserDefaults* defaults_;
    QPointer<vb::ui::View> view_;
    QMenu* popUpMenu_ = nullptr;
    QAction *quitItem_ = nullptr, *showOrHideItem_ = nullptr, *restoreMinItem_ = nullptr;
    QPointer<vb::ui::StatusItem> statusItem_;
    std::unique_ptr<QxDonateWindowController> donateController_;
};
