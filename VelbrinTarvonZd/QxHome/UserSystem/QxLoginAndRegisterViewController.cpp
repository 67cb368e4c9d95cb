/*
 * Runs one login from page to account client. The certificate view reports loading, failure and
 * the certificate through its delegate calls, and these switch two panels that lie over the page.
 * A certificate hides the window and starts the client's login, whose answer goes on to the login
 * delegate. The window is only ever hidden between uses, and isOpenFlag_ decides whether it may be
 * opened again.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxLoginAndRegisterViewController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"

#include "platform/defaults/keys.h"
namespace {

constexpr QSizeF kWindowSize(460, 520);

// Its close button only hides it.
class LoginWindow : public vb::ui::Window {
public:
    explicit LoginWindow(std::function<void()> onClose)
        : vb::ui::Window(QRectF(QPointF(), kWindowSize), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask),
          onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps Qt from closing the window itself. The callback leads to
        // closeAction, which hides the window and clears the open flag, so the same window can be
        // shown again.
        event->ignore();
        onClose_();
    }

private:
    std::function<void()> onClose_;
};

// A panel over the page that fills the content.
vb::ui::View* panel(vb::ui::View* content) {
    auto* view = new vb::ui::View(content);
    view->setFrame(content->bounds());
    view->setAutoFillBackground(true);
    view->hide();
    return view;
}

}  // namespace

QxLoginAndRegisterViewController::QxLoginAndRegisterViewController(QxUserSystemClient* client,
                                                                   vb::UserDefaults* defaults,
                                                                   std::unique_ptr<vb::web::WebPane> pane)
    : client_(client ? client : QxUserSystemClient::sharedManager()), defaults_(defaults) {
    window_ = new LoginWindow([this] { closeAction(); });
    vb::ui::View* content = window_->contentView();
    content->setFrameSize(kWindowSize);
    // The page view comes first among the content's children, so the panels and the close button
    // made after it lie above it.
    certificateView_ = new QxCertificateView(content, std::move(pane));
    certificateView_->setFrame(content->bounds());
    certificateView_->setDelegate(this);

    waitingView_ = panel(content);
    waitingTextField_ = new QxWaitingCell(waitingView_);
    waitingTextField_->setFrame({0, kWindowSize.height() / 2 - 12, kWindowSize.width(), 24});
    waitingTextField_->hide();

    loadFaildView_ = panel(content);
    auto* layout = new QVBoxLayout(loadFaildView_);
    layout->addStretch();
    for (const char* key : {"UserSystem-12-1", "UserSystem-12-2"}) {
        auto* line = new QLabel(QXLOCALESTRING(QString::fromLatin1(key)), loadFaildView_);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    layout->addStretch();

    // A close button of its own and Escape: on a display without a window
    // manager the title bar's button is not there.
    closeButton_ = new vb::cells::Button(QRectF(kWindowSize.width() - 30, kWindowSize.height() - 30, 24, 24), content);
    closeButton_->setObjectName(QStringLiteral("loginCloseButton"));
    closeButton_->setBordered(false);
    closeButton_->setTitle(QStringLiteral("\u2715"));
    closeButton_->setToolTip(QXLOCALESTRING(QStringLiteral("UserSystem-close")));
    closeButton_->raise();
    connect(closeButton_, &vb::cells::Button::clicked, this, [this] { closeAction(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { closeAction(); });

    // A closed window takes its page with it.
    connect(window_, &vb::ui::Window::windowWillClose, this, [this] { certificateView_->loadBlankPage(); });
}

// The window's child views go with it, which is why they are held as plain pointers and not
// deleted one by one. Deleting it here also ends the callbacks that capture this object while its
// members still exist.
QxLoginAndRegisterViewController::~QxLoginAndRegisterViewController() { delete window_; }

vb::UserDefaults& QxLoginAndRegisterViewController::defaults() const {
    return defaults_ ? *defaults_ : vb::UserDefaults::standard();
}

bool QxLoginAndRegisterViewController::isWaiting() const {
    // isHidden() tells whether the panel itself was hidden, so the answer does not depend on the
    // window being on screen.
    return !waitingView_->isHidden() && waitingTextField_->haveProgress();
}

bool QxLoginAndRegisterViewController::isShowingFailure() const { return !loadFaildView_->isHidden(); }

void QxLoginAndRegisterViewController::openWindowWith(vb::ui::Window* over) {
    if (isOpenFlag_) return;
    // The first window given sets the level, and later ones only set the position. Should that
    // first window be destroyed, the QPointer turns null and the next one takes its place.
    if (!superWindow_ && over) {
        superWindow_ = over;
        window_->setLevel(over->level() + 1);
    }
    if (over) {
        const QRectF frame = over->frame();
        const QRectF mine = window_->frame();
        // Centres the window anew at each opening: over a window at x 100 that is 1000 wide, a
        // login window 460 wide goes to 100 + 270 = 370.
        window_->setFrameOrigin(
            QPointF(frame.x() + (frame.width() - mine.width()) / 2, frame.y() + (frame.height() - mine.height()) / 2));
    }
    window_->makeKeyAndOrderFront();
    // A failure left from the last opening is cleared before the page is asked for again.
    loadFaildView_->hide();
    certificateView_->loadLoginPage(defaults().stringForKey(QxKey::kQxFeedBackInstallMail));
    isOpenFlag_ = true;
}

void QxLoginAndRegisterViewController::closeAction() {
    window_->orderOut();
    isOpenFlag_ = false;
}

void QxLoginAndRegisterViewController::loadStart() {
    loadFaildView_->hide();
    waitingView_->show();
    waitingView_->raise();
    // Raising the panel puts it above the close button too, so the button has to be raised after
    // it to stay within reach.
    closeButton_->raise();
    waitingTextField_->show();
    waitingTextField_->setStringValue(QXLOCALESTRING(QStringLiteral("UserSystem-50-5")));
    waitingTextField_->setHaveProgress(true);
}

void QxLoginAndRegisterViewController::loadFinished() {
    waitingView_->hide();
    waitingTextField_->hide();
    waitingTextField_->setStringValue(QString());
    waitingTextField_->setHaveProgress(false);
}

void QxLoginAndRegisterViewController::loadFaild() {
    // The waiting panel has to go first, or isWaiting() would stay true next to the failure. The
    // next loadStart() takes the failure panel away.
    loadFinished();
    loadFaildView_->show();
    loadFaildView_->raise();
    closeButton_->raise();
}

// Hides the window before the login starts, so the delegate's loginStart() already finds it
// closed. From here on progress and outcome are reported through the delegate alone.
void QxLoginAndRegisterViewController::certificateFinished(const QString& certificate) {
    closeAction();
    if (delegate_) delegate_->loginStart();
    auto user = std::make_shared<QxUserInfo>();
    user->certificate = certificate;
    // The answer may come after this controller is gone. The callback therefore holds a QPointer
    // and does nothing once that is null.
    QPointer<QxLoginAndRegisterViewController> self(this);
    client_->login(user,
                   [self, certificate](std::shared_ptr<QxUserInfo> result, std::optional<vb::Error> error, bool ok) {
                       if (!self) return;
                       if (ok) {
                           // Users come from the client without their certificate; the
                           // delegate keeps it in memory for the account page.
                           if (result && result->certificate.isEmpty()) result->certificate = certificate;
                           // An empty address leaves the one stored earlier in place, so the next
                           // login page can still be filled with it.
                           if (result && !result->email.isEmpty()) {
                               self->defaults().setObject(result->email, QxKey::kQxFeedBackInstallMail);
                               self->defaults().synchronize();
                           }
                           // A success may come without a user, so the delegate has to be ready
                           // for a null pointer.
                           if (self->delegate_) self->delegate_->loginSuccess(result);
                       } else if (self->delegate_) {
                           self->delegate_->loginFailure(result, error);
                       }
                   });
}
