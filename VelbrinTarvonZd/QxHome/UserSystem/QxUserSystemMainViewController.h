#pragma once
// The account area at the right end of the main window's title bar. It shows
// one of three faces in its host view: the first-use face (with a hint bubble
// beside it) until the first login succeeds, the login button, or the
// logged-in face with the avatar, the name (which opens the account menu), the
// grade and the first badge. From it the user logs in (through the login
// window), changes the avatar (the avatar chooser), opens the user centre or
// the account web page, and logs out.
//
//   auto* area = new QxUserSystemMainViewController();
//   area->setUserSystemView(holder);       // placed in the title bar
//   area->setMainWindow(mainWindow);
//   area->loadView();
//
// Every account operation goes through the account client; the faces follow
// its notifications ("QxUserDidChangedNotification" and the others), and
// "kVelbrinShowLoginWindowNotification" (the game page) opens the login window
// while nobody is logged in. "UserSystemHelpFlag" of the defaults becomes true
// at the first successful login from the first-use face and stays so.
// Main thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxLoginAndRegisterViewController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMemuWindowController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "platform/log/result.h"
#include "platform/ui/event.h"
#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QMenu;
class QxDisplayGradeCell;
class QxHeaderImageView;
class QxHeaderTextField;
class QxHeaderViewController;
class QxUserCenterViewController;
class QxUserSystemButton;
class QxUserSystemClient;
class QxUserSystemLoginButton;

namespace vb {
class NotificationCenter;
class Timer;
class UserDefaults;
}  // namespace vb

class QxUserSystemMainViewController : public QObject,
                                       public QxLoginActionDelegate,
                                       public QxCustomAvatarDelegate,
                                       public QxAvatarViewMouseDownDelegate,
                                       public vb::ui::TrackingOwner {
    Q_OBJECT
public:
    static constexpr const char* kShowLoginWindowNotification = "kVelbrinShowLoginWindowNotification";
    static constexpr const char* kHelpFlagKey = "UserSystemHelpFlag";
    // The faces' size; each sits at (0, 0) of the host view. Their right
    // 18 points stay empty for the title bar's full-screen button.
    static constexpr QSizeF kFaceSize{180, 45};

    enum class Face { None, FirstUse, Login, LoggedIn };
    enum MenuTag { MenuUserCenter = 1, MenuAccountPage = 2, MenuLogout = 3 };

    struct Services {
        QxUserSystemClient* client = nullptr;         // the shared one
        vb::UserDefaults* defaults = nullptr;         // the standard ones
        vb::NotificationCenter* center = nullptr;     // the default centre
        QxHeaderViewController* header = nullptr;     // the shared header bar
        std::unique_ptr<vb::web::WebPane> loginPane;  // the login window's; one on the browser engine
    };
    QxUserSystemMainViewController();
    explicit QxUserSystemMainViewController(Services services);
    ~QxUserSystemMainViewController() override;

    // --- hosting ------------------------------------------------------------------------
    vb::ui::View* userSystemView() const { return userSystemView_; }
    void setUserSystemView(vb::ui::View* view) { userSystemView_ = view; }
    vb::ui::Window* mainWindow() const { return mainWindow_; }
    void setMainWindow(vb::ui::Window* window) { mainWindow_ = window; }
    // Builds the faces and shows the one the client's state asks for.
    void loadView();
    // The logged-in face.
    vb::ui::View* view() const { return view_; }

    // --- faces --------------------------------------------------------------------------
    Face face() const;
    // Empties the host view, then: the logged-in face for a user; without
    // one, the first-use face when the help flag is still unset and
    // `isHelp`, else the login face.
    void loadUserSystemView(const std::shared_ptr<QxUserInfo>& user, bool isHelp);
    void refeshUserInfo(const std::shared_ptr<QxUserInfo>& user);
    void setLoginButtonState(const QString& title, bool progress);
    // Hovered form of the first-use face.
    void firstHidden(bool hidden);

    // --- what drives it -------------------------------------------------------------------
    void userDidChanged();
    void userDidOffline();
    void userAutoLoginStart();
    void userAutoLoginFaild(const std::optional<vb::Error>& error);
    void showLoginWindow();
    void loginAction();
    // Shows the account menu under the name button.
    void userSystemAction();
    void menuItemAction(int tag);
    // Keeps the login or user-centre window just above the main window.
    void activateApplicationChanged(bool ownProcess);

    void loginStart() override;
    void loginSuccess(const std::shared_ptr<QxUserInfo>& user) override;
    void loginFailure(const std::shared_ptr<QxUserInfo>& user, const std::optional<vb::Error>& error) override;
    void systemAvatarImage(const QImage& image, const QString& fileName) override;
    void customAvatarImage(const QImage& image) override;
    void avatarViewMouseDown(QxAvatarView* view) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

    // Sends an avatar change to the client; the avatar view is busy meanwhile.
    void modifyAvatarImage(const QImage& image, qint64 type, const QString& fileName);
    void hideMenuWindow();
    // The header bar's message for an error: code 20 has its own text.
    static QString errorText(const std::optional<vb::Error>& error);
    void sendHeaderViewErrorInfoToDisplay(const std::optional<vb::Error>& error);

    // --- the hint bubble -----------------------------------------------------------------
    // The bubble is a child window of the main window: it moves with it, is
    // hidden while the main window is hidden or minimised and comes back with
    // it, and belongs with the page it appeared over (mainWindowPageDidChange).
    void setHelpWindowFramePoint();
    void closeHelpWindow();
    bool isHelpWindowShown() const;
    // The main window shows another page: the bubble is closed for this run,
    // also one still waiting for its second.
    void mainWindowPageDidChange();
    // The first-use face's click watch: passes every event on.
    vb::ui::Event* eventMonitorAction(vb::ui::Event* event);
    bool hasEventMonitor() const { return eventMonitor_ != 0; }

    // --- what a user shows ----------------------------------------------------------------
    // The level shown (1 to 18).
    static int displayLevel(qint64 level);
    // Points so far / points at which the next level is reached.
    static QString experienceText(const QxUserInfo& user);
    // The account page: "<centre>?id=<certificate>".
    static QUrl accountPageAddress(const QString& centre, const QString& certificate);
    static QImage imageWithUserInfo(const QxUserInfo& user);
    static QImage badgeImage(const QString& name);

    // --- parts ------------------------------------------------------------------------------
    std::shared_ptr<QxUserInfo> userInfo() const { return userInfo_; }
    vb::ui::View* loginView() const { return loginView_; }
    vb::ui::View* firstView() const { return firstView_; }
    QxUserSystemLoginButton* loginButton() const { return loginButton_; }
    QxHeaderTextField* firstTextField() const { return firstTextField_; }
    QxHeaderTextField* firstOnImageTextField() const { return firstOnImageTextField_; }
    QxHeaderImageView* firstBgImageView() const { return firstBgImageView_; }
    QxWindow* userSystemHelpWindow() const { return userSystemHelpWindow_; }
    QxAvatarView* customAvatarView() const { return customAvatarView_; }
    QxUserSystemButton* userSystemButton() const { return userSystemButton_; }
    QxDisplayGradeCell* displayGradeImageTextField() const { return displayGradeImageTextField_; }
    QxHeaderImageView* badgeImageView() const { return badgeImageView_; }
    // Made on first use: its web pane starts the browser engine.
    QxLoginAndRegisterViewController* loginAndRegisterWindow();
    QxUserCenterViewController* userCenterViewController() const { return userCenterViewController_.get(); }
    QxMemuWindowController* memuWindowController() const { return memuWindowController_.get(); }
    bool isFirstHelpFlag() const { return isFirstHelpFlag_; }
    bool isHiddenForHelpWindow() const { return isHiddenForHelpWindow_; }
    // The account menu as userSystemAction() shows it (made on each call).
    QMenu* accountMenu();

private:
    void buildViews();
    void loadFirstAndHelpView();
    void installEventMonitor();
    void removeEventMonitor();
    void observe();
    // The bubble with the main window: hidden and shown again with it,
    // placed again when it moves.
    void followMainWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool mainWindowOnScreen() const;
    void showHelpWindowWithMainWindow();
    bool helpFlag() const;
    vb::UserDefaults& defaults() const;

    QxUserSystemClient* client_;
    vb::UserDefaults* defaults_;
    vb::NotificationCenter* center_;
    QxHeaderViewController* header_;

    QPointer<vb::ui::View> userSystemView_;
    QPointer<vb::ui::Window> mainWindow_;
    QPointer<vb::ui::View> view_;
    QPointer<vb::ui::View> loginView_;
    QPointer<vb::ui::View> firstView_;
    QxUserSystemLoginButton* loginButton_ = nullptr;
    QxHeaderTextField* firstTextField_ = nullptr;
    QxHeaderTextField* firstOnImageTextField_ = nullptr;
    QxHeaderImageView* firstBgImageView_ = nullptr;
    QPointer<QxWindow> userSystemHelpWindow_;
    QxAvatarView* customAvatarView_ = nullptr;
    QxUserSystemButton* userSystemButton_ = nullptr;
    QxDisplayGradeCell* displayGradeImageTextField_ = nullptr;
    QxHeaderImageView* badgeImageView_ = nullptr;
    QPointer<QMenu> menu_;

    std::shared_ptr<QxUserInfo> userInfo_;
    // The certificate of this run's login: users come from the client without
    // it, and the account page asks for it. Kept in memory only.
    QString certificate_;
    QString certificateMail_;
    std::unique_ptr<vb::web::WebPane> loginPane_;
    std::unique_ptr<QxLoginAndRegisterViewController> loginAndRegisterWindow_;
    std::unique_ptr<QxUserCenterViewController> userCenterViewController_;
    std::unique_ptr<QxMemuWindowController> memuWindowController_;
    vb::ui::EventMonitor::Id eventMonitor_ = 0;
    std::shared_ptr<vb::Timer> helpTimer_;
    bool isFirstHelpFlag_ = false;
    bool isHiddenForHelpWindow_ = false;
    // The bubble is due but the main window is away (hidden or minimised).
    bool helpWindowAway_ = false;
    bool loaded_ = false;
};
