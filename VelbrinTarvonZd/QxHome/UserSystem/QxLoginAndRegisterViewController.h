#pragma once
// The login window: the account service's login page with a waiting caption
// while a page loads and a failure panel when it fails. When the page hands
// over a certificate the window hides and the account client logs in with it;
// the delegate hears the start and the outcome. A user's e-mail address, when
// the service returns one, is kept as "kQxFeedBackInstallMail" for the next
// login page. The certificate itself is neither logged nor stored.
//
//   auto* login = new QxLoginAndRegisterViewController(client);
//   login->setDelegate(accountArea);
//   login->openWindowWith(mainWindow);     // nothing while it is open

#include <QPointer>
#include <memory>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxCertificateView.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "platform/log/result.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"

class QLabel;
class QxUserSystemClient;
class QxWaitingCell;
namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

class QxLoginActionDelegate {
public:
    virtual ~QxLoginActionDelegate() = default;
    virtual void loginStart() {}
    virtual void loginSuccess(const std::shared_ptr<QxUserInfo>& user) = 0;
    virtual void loginFailure(const std::shared_ptr<QxUserInfo>& user, const std::optional<vb::Error>& error) = 0;
};

class QxLoginAndRegisterViewController : public QObject, public QxCertificateViewDelegate {
public:
    // `client` nullptr: the shared one; `defaults` nullptr: the standard ones;
    // `pane` nullptr: a web pane on the browser engine.
    explicit QxLoginAndRegisterViewController(QxUserSystemClient* client = nullptr,
                                              vb::UserDefaults* defaults = nullptr,
                                              std::unique_ptr<vb::web::WebPane> pane = nullptr);
    ~QxLoginAndRegisterViewController() override;

    vb::ui::Window* window() const { return window_; }
    // The window's own close button (Escape closes it too).
    vb::cells::Button* closeButton() const { return closeButton_; }
    void setDelegate(QxLoginActionDelegate* delegate) { delegate_ = delegate; }
    QxCertificateView* certificateView() const { return certificateView_; }
    bool isOpen() const { return isOpenFlag_; }
    bool isWaiting() const;
    bool isShowingFailure() const;

    void openWindowWith(vb::ui::Window* over);
    void closeAction();

    void loadStart() override;
    void loadFinished() override;
    void loadFaild() override;
    void certificateFinished(const QString& certificate) override;

private:
    vb::UserDefaults& defaults() const;

    QxUserSystemClient* client_;
    vb::UserDefaults* defaults_;
    QxLoginActionDelegate* delegate_ = nullptr;
    QPointer<vb::ui::Window> window_;
    QPointer<vb::cells::Button> closeButton_;
    QxCertificateView* certificateView_ = nullptr;
    vb::ui::View* waitingView_ = nullptr;
    QxWaitingCell* waitingTextField_ = nullptr;
    vb::ui::View* loadFaildView_ = nullptr;
    QPointer<vb::ui::Window> superWindow_;
    bool isOpenFlag_ = false;
};
