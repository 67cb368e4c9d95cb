/*
 * Runs the account area of the main window, which shows one of three faces: first use, login or
 * logged in. A change of user leads to loadUserSystemView, which swaps the face, and
 * refeshUserInfo, which fills it. The stored help flag decides whether a session without a user
 * starts on the first-use face with its hint bubble; a successful login sets it. Two flags steer
 * the bubble: isHiddenForHelpWindow_ means dismissed, helpWindowAway_ means it left with the main
 * window and may return. loadView needs the host view and, for the bubble, the main window
 * beforehand.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemMainViewController.h"

#include <QBuffer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxDisplayGradeCell.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterViewController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/workspace/workspace.h"

namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage appImage(const QString& name) {
    if (name.isEmpty()) return {};
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0);
}

constexpr QSizeF kBubbleSize(132, 84);

// The hint bubble's face: a rounded box with a point towards the account area.
class QxHelpBubbleView : public vb::ui::View {
public:
    using View::View;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        // The top 8 points are left for the point. At the bubble's width of 132 its base runs from
        // x 96 to 112 with the tip at 104, and the half-point inset keeps the one-point outline of
        // the box inside the view.
        const QRectF box(QPointF(0, 8), QSizeF(width(), height() - 8));
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QPainterPath point;
        point.moveTo(width() - 36, 8.5);
        point.lineTo(width() - 28, 0.5);
        point.lineTo(width() - 20, 8.5);
        point.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(200, 208, 218));
        painter.setBrush(QColor(255, 252, 232));
        // United into one outline, otherwise a line would cut the point off from the box.
        painter.drawPath(path.united(point));
    }
};

std::optional<vb::Error> errorFromMap(const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (map.isEmpty()) return std::nullopt;
    return vb::Error{map.value(QStringLiteral("domain")).toString(), map.value(QStringLiteral("code")).toInt(),
                     map.value(QStringLiteral("message")).toString()};
}

}  // namespace

QxUserSystemMainViewController::QxUserSystemMainViewController() : QxUserSystemMainViewController(Services{}) {}

// A service left out falls back to the shared one. The client and the notification centre are
// settled here, while defaults_ and header_ may stay null and are resolved at each use.
QxUserSystemMainViewController::QxUserSystemMainViewController(Services services)
    : client_(services.client ? services.client : QxUserSystemClient::sharedManager()),
      defaults_(services.defaults),
      center_(services.center ? services.center : &vb::NotificationCenter::defaultCenter()),
      header_(services.header),
      loginPane_(std::move(services.loginPane)) {
    buildViews();
}

QxLoginAndRegisterViewController* QxUserSystemMainViewController::loginAndRegisterWindow() {
    if (!loginAndRegisterWindow_) {
        // Built on first need. loginPane_ is moved away here, so this must not run twice; the kept
        // pointer sees to that.
        loginAndRegisterWindow_ =
            std::make_unique<QxLoginAndRegisterViewController>(client_, defaults_, std::move(loginPane_));
        loginAndRegisterWindow_->setDelegate(this);
    }
    return loginAndRegisterWindow_.get();
}

QxUserSystemMainViewController::~QxUserSystemMainViewController() {
    // The event monitor, the observers and the hint timer call back into this object, so they are
    // stopped before the views go. The bubble is taken off the main window before it is deleted.
    removeEventMonitor();
    center_->removeObserver(this);
    if (helpTimer_) helpTimer_->invalidate();
    closeHelpWindow();
    delete userSystemHelpWindow_;
    // The faces not shown belong to nobody else.
    for (vb::ui::View* face : {view_.data(), loginView_.data(), firstView_.data()})
        if (face && !face->parent()) delete face;
    delete menu_;
}

vb::UserDefaults& QxUserSystemMainViewController::defaults() const {
    return defaults_ ? *defaults_ : vb::UserDefaults::standard();
}

bool QxUserSystemMainViewController::helpFlag() const {
    // Read from the defaults at each call, so it turns true as soon as loginSuccess stores it.
    // isFirstHelpFlag_ instead keeps the value found by loadView.
    return defaults().boolForKey(QString::fromLatin1(kHelpFlagKey));
}

// ---------------------------------------------------------------- the faces

void QxUserSystemMainViewController::buildViews() {
    // The three faces are made without a parent; loadUserSystemView puts one at a time into the
    // host view, and the destructor deletes those left outside.
    const QRectF face(QPointF(), kFaceSize);
    const QRectF button(0, 6, 150, 32);

    // The logged-in face: name over grade on the left, the avatar on the right.
    view_ = new vb::ui::View(face, nullptr);
    customAvatarView_ = new QxAvatarView(view_);
    customAvatarView_->setFrame({126, 4, 36, 36});
    userSystemButton_ = new QxUserSystemButton(view_);
    userSystemButton_->setFrame({0, 24, 120, 18});
    userSystemButton_->setImage(appImage(QStringLiteral("userSystemMenuArrow")));
    userSystemButton_->setAction([this] { userSystemAction(); });
    displayGradeImageTextField_ = new QxDisplayGradeCell(view_);
    displayGradeImageTextField_->setFrame({20, 2, 100, 22});
    badgeImageView_ = new QxHeaderImageView(QRectF(0, 4, 18, 18), view_);

    // The login face.
    loginView_ = new vb::ui::View(face, nullptr);
    loginButton_ = new QxUserSystemLoginButton(loginView_);
    loginButton_->setFrame(button);
    loginButton_->setImage(appImage(QStringLiteral("userSystemLogin")));
    loginButton_->setAction([this] { loginAction(); });

    // The first-use face: a caption, and on hover the login button's look.
    firstView_ = new vb::ui::View(face, nullptr);
    firstBgImageView_ = new QxHeaderImageView(button, firstView_);
    firstBgImageView_->setImage(appImage(QStringLiteral("userSystemButton_bg")));
    // Both fields cover the same rectangle, and firstHidden shows one of them at a time: the plain
    // caption, or the one over the button picture.
    for (QxHeaderTextField** field : {&firstTextField_, &firstOnImageTextField_}) {
        *field = new QxHeaderTextField(button.adjusted(4, 8, -4, -8), firstView_);
        (*field)->setAlignment(vb::ui::AttributedString::Center);
        (*field)->setTruncatesLastVisibleLine(true);
    }
    firstTextField_->setTextColor(QColor(70, 96, 130));
    firstView_->setCursor(Qt::PointingHandCursor);

    // The hint bubble.
    userSystemHelpWindow_ = new QxWindow(QRectF(QPointF(), kBubbleSize));
    auto* bubble = new QxHelpBubbleView(QRectF(QPointF(), kBubbleSize), nullptr);
    userSystemHelpWindow_->setContentView(bubble);
    auto* hint = new QLabel(text("UserSystem-10-7"), bubble);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hint->setStyleSheet(QStringLiteral("color: #3c3c3c; background: transparent;"));
    hint->setGeometry(10, 12, int(kBubbleSize.width()) - 20, int(kBubbleSize.height()) - 16);
}

QxUserSystemMainViewController::Face QxUserSystemMainViewController::face() const {
    // Read from the view tree instead of a stored state, so it cannot disagree with what
    // loadUserSystemView last put up.
    if (!userSystemView_) return Face::None;
    const QList<vb::ui::View*> shown = userSystemView_->subviews();
    if (shown.contains(firstView_.data())) return Face::FirstUse;
    if (shown.contains(loginView_.data())) return Face::Login;
    if (shown.contains(view_.data())) return Face::LoggedIn;
    return Face::None;
}

void QxUserSystemMainViewController::loadView() {
    if (loaded_) return;
    loaded_ = true;
    customAvatarView_->setDelegate(this);
    // Decides whether the first-use parts are set up at all: the click monitor, the hover tracking
    // and the following of the main window.
    isFirstHelpFlag_ = helpFlag();
    if (!isFirstHelpFlag_) {
        firstHidden(false);
        installEventMonitor();
        firstView_->removeAllTrackingAreas();
        firstView_->addTrackingArea(firstView_->bounds(),
                                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
        firstTextField_->setStringValue(text("UserSystem-10-6"));
        firstOnImageTextField_->setStringValue(text("UserSystem-50-3"));
        followMainWindow();
    }
    setLoginButtonState(text("UserSystem-50-3"), false);
    badgeImageView_->hide();

    // Order counts: userDidChanged puts up the face for the current user, and a login already
    // under way then replaces a first-use face by the login face with progress. The other way
    // round the first-use face would come back over it. The user centre does not exist yet, hence
    // the null checks in userDidChanged.
    userDidChanged();
    if (client_->autoLoading()) userAutoLoginStart();

    userCenterViewController_ = std::make_unique<QxUserCenterViewController>(client_);
    observe();
}

void QxUserSystemMainViewController::observe() {
    center_->addObserver(this, QString::fromLatin1(QxUserSystemClient::UserDidChangedNotification), nullptr,
                         [this](const vb::Notification&) { userDidChanged(); });
    center_->addObserver(this, QString::fromLatin1(QxUserSystemClient::UserDidOfflineNotification), nullptr,
                         [this](const vb::Notification&) { userDidOffline(); });
    center_->addObserver(this, QString::fromLatin1(QxUserSystemClient::AutoLoginStartNotification), nullptr,
                         [this](const vb::Notification&) { userAutoLoginStart(); });
    center_->addObserver(this, QString::fromLatin1(QxUserSystemClient::AutoLoginFaildNotification), nullptr,
                         [this](const vb::Notification& n) {
                             userAutoLoginFaild(errorFromMap(n.userInfo.value(QStringLiteral("object"))));
                         });
    center_->addObserver(this, QString::fromLatin1(kShowLoginWindowNotification), nullptr,
                         [this](const vb::Notification&) { showLoginWindow(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { activateApplicationChanged(state == Qt::ApplicationActive); });
    }
}

void QxUserSystemMainViewController::loadUserSystemView(const std::shared_ptr<QxUserInfo>& user, bool isHelp) {
    if (!userSystemView_) return;
    // The old face is taken out and its parent cleared, so it stays alive for its next turn and is
    // not destroyed with the host view.
    for (vb::ui::View* shown : userSystemView_->subviews()) {
        shown->removeFromSuperview();
        shown->setParent(nullptr);
    }
    // A user who is logged in always sees the logged-in face, also when the
    // session did not start from the first-use face (an automatic login).
    if (!helpFlag() && isHelp && !user) {
        loadFirstAndHelpView();
        return;
    }
    vb::ui::View* face = user ? view_.data() : loginView_.data();
    userSystemView_->addSubview(face);
    face->setFrameOrigin(QPointF(0, 0));
    face->show();
}

void QxUserSystemMainViewController::loadFirstAndHelpView() {
    // A repeat call restarts the one-second wait instead of leaving two timers. The flag is
    // cleared below, so a bubble dismissed earlier is offered again each time this face is loaded;
    // a hover or page change during the wait sets it, and the timer then does nothing.
    if (helpTimer_) helpTimer_->invalidate();
    helpTimer_ = vb::Timer::singleShot(
        std::chrono::seconds(1),
        [this] {
            // Only while the first-use face is still up, and over the main
            // window: when that is away, the bubble comes with it.
            if (face() != Face::FirstUse || isHiddenForHelpWindow_) return;
            if (mainWindowOnScreen())
                setHelpWindowFramePoint();
            else
                helpWindowAway_ = true;
        },
        this);
    userSystemView_->addSubview(firstView_);
    firstView_->setFrameOrigin(QPointF(0, 0));
    firstView_->show();
    isHiddenForHelpWindow_ = false;
}

// True gives the hover look, with the button picture and its caption; false gives the plain
// caption.
void QxUserSystemMainViewController::firstHidden(bool hidden) {
    firstTextField_->setHidden(hidden);
    firstOnImageTextField_->setHidden(!hidden);
    firstBgImageView_->setHidden(!hidden);
}

void QxUserSystemMainViewController::mouseEntered(const vb::ui::Event&) {
    firstHidden(true);
    if (!helpFlag()) {
        closeHelpWindow();
        isHiddenForHelpWindow_ = true;
    }
}

void QxUserSystemMainViewController::mouseExited(const vb::ui::Event&) { firstHidden(false); }

void QxUserSystemMainViewController::setLoginButtonState(const QString& title, bool progress) {
    loginButton_->setTitle(title);
    loginButton_->setHaveProgress(progress);
}

// ---------------------------------------------------------------- the logged-in face

int QxUserSystemMainViewController::displayLevel(qint64 level) { return int(std::clamp<qint64>(level, 1, 18)); }

QString QxUserSystemMainViewController::experienceText(const QxUserInfo& user) {
    // The second number is a sum: 120 gained with an upgradeEx of 80 reads "120/200".
    return QStringLiteral("%1/%2").arg(user.experience).arg(user.experience + user.upgradeEx);
}

QUrl QxUserSystemMainViewController::accountPageAddress(const QString& centre, const QString& certificate) {
    // Encoding keeps characters such as & or + from changing the query: "a+b" becomes "?id=a%2Bb".
    // Both values go in with one arg call, because with chained calls a percent sequence in the
    // first could be taken for the next placeholder.
    return QUrl(QStringLiteral("%1?id=%2").arg(centre, QString::fromLatin1(QUrl::toPercentEncoding(certificate))));
}

QImage QxUserSystemMainViewController::imageWithUserInfo(const QxUserInfo& user) {
    // Type 1 names a bundled picture. Otherwise the stored bytes are decoded, and the default
    // avatar stands in when they are empty or unreadable.
    if (user.avatarType == 1) return appImage(user.avatarName);
    if (!user.avatarImg.isEmpty()) {
        QImage picture;
        if (picture.loadFromData(user.avatarImg)) return picture;
    }
    return appImage(QStringLiteral("avatarDefault"));
}

QImage QxUserSystemMainViewController::badgeImage(const QString& name) { return appImage(name); }

void QxUserSystemMainViewController::refeshUserInfo(const std::shared_ptr<QxUserInfo>& user) {
    if (!user) return;
    loadUserSystemView(user, true);
    // A missing picture leaves the previous one.
    customAvatarView_->setImage(imageWithUserInfo(*user));
    if (!user->badgeList.isEmpty()) {
        badgeImageView_->setImage(badgeImage(user->badgeList.first()));
        badgeImageView_->show();
    }
    if (!user->nickName.isEmpty()) userSystemButton_->setNameValue(user->nickName);
    // Only the level is limited, to 1 to 18: 0 shows as 1 and 25 as 18. The progress and the text
    // take the user's own numbers.
    displayGradeImageTextField_->setLevelValue(displayLevel(user->level));
    displayGradeImageTextField_->setProgressValue(user->upgradePer);
    displayGradeImageTextField_->setDispalyValue(experienceText(*user));
}

// ---------------------------------------------------------------- transitions

void QxUserSystemMainViewController::userDidChanged() {
    userInfo_ = client_->currentUserInfo();
    if (userInfo_) {
        // The certificate of this run's login goes with the same account only.
        if (userInfo_->certificate.isEmpty() && !certificate_.isEmpty() && userInfo_->email == certificateMail_)
            userInfo_->certificate = certificate_;
        refeshUserInfo(userInfo_);
        if (userCenterViewController_) userCenterViewController_->reloadViewData(userInfo_);
    } else {
        // Without a user the certificate is forgotten before the face changes, and the user centre
        // is closed as it has nobody to show.
        certificate_.clear();
        certificateMail_.clear();
        loadUserSystemView(nullptr, true);
        if (userCenterViewController_) userCenterViewController_->close();
    }
}

void QxUserSystemMainViewController::userAutoLoginStart() { loginStart(); }

void QxUserSystemMainViewController::loginStart() {
    // False skips the first-use face, since the progress is shown on the login button. Once the
    // flag is set, the login face is already the one for no user.
    if (!helpFlag()) loadUserSystemView(nullptr, false);
    setLoginButtonState(text("UserSystem-50-4"), true);
}

void QxUserSystemMainViewController::loginSuccess(const std::shared_ptr<QxUserInfo>& user) {
    // Runs for each login of a session that began with first use. Repeats change nothing: the
    // monitor is gone, the bubble is hidden and the flag is stored.
    if (!isFirstHelpFlag_) {
        removeEventMonitor();
        closeHelpWindow();
        if (!helpFlag()) {
            defaults().setBool(true, QString::fromLatin1(kHelpFlagKey));
            defaults().synchronize();
        }
    }
    if (user && !user->certificate.isEmpty()) {
        certificate_ = user->certificate;
        certificateMail_ = user->email;
    }
    if (user) userInfo_ = user;
    // With a null user this shows the previous userInfo_ again; with neither, refeshUserInfo
    // returns and the face stays.
    refeshUserInfo(userInfo_);
    setLoginButtonState(text("UserSystem-50-3"), false);
}

void QxUserSystemMainViewController::loginFailure(const std::shared_ptr<QxUserInfo>&,
                                                  const std::optional<vb::Error>& error) {
    if (helpFlag()) {
        setLoginButtonState(text("UserSystem-50-3"), false);
        sendHeaderViewErrorInfoToDisplay(error);
    } else {
        // Back to where the user started, without a word.
        setLoginButtonState(text("UserSystem-50-3"), false);
        // loginStart had switched to the login face; passing true brings the first-use face back
        // and restarts the bubble's wait.
        loadUserSystemView(nullptr, true);
    }
}

void QxUserSystemMainViewController::userAutoLoginFaild(const std::optional<vb::Error>& error) {
    // Unlike loginFailure this does not reload the face, so after a failed automatic login the
    // login face stays up, even in a first-use session.
    setLoginButtonState(text("UserSystem-50-3"), false);
    sendHeaderViewErrorInfoToDisplay(error);
}

void QxUserSystemMainViewController::userDidOffline() {
    setLoginButtonState(text("UserSystem-50-3"), false);
    userDidChanged();
    if (QxHeaderViewController* bar = header_ ? header_ : QxHeaderViewController::sharedController())
        bar->showDialog(text("UserSystem-50-2"), 5);
}

void QxUserSystemMainViewController::showLoginWindow() {
    if (client_->currentUserInfo()) return;
    loginAndRegisterWindow()->openWindowWith(mainWindow_);
    if (isHelpWindowShown()) closeHelpWindow();
}

void QxUserSystemMainViewController::loginAction() {
    // A running login blocks a second window; this also covers clicks that eventMonitorAction
    // passes on.
    if (loginButton_->haveProgress()) return;
    loginAndRegisterWindow()->openWindowWith(mainWindow_);
}

QString QxUserSystemMainViewController::errorText(const std::optional<vb::Error>& error) {
    return text(error && error->code == 20 ? "UserSystem-7-2" : "UserSystem-50-1");
}

void QxUserSystemMainViewController::sendHeaderViewErrorInfoToDisplay(const std::optional<vb::Error>& error) {
    if (QxHeaderViewController* bar = header_ ? header_ : QxHeaderViewController::sharedController())
        bar->showDialog(errorText(error), 5);
}

// ---------------------------------------------------------------- the account menu

QMenu* QxUserSystemMainViewController::accountMenu() {
    // Built afresh for each opening, so the returned menu is valid only until the next call and
    // stays owned by this object.
    delete menu_;
    menu_ = new QMenu(QStringLiteral("My Menu"));
    const std::pair<int, const char*> items[] = {
        {MenuUserCenter, "UserSystem-5-1"}, {MenuAccountPage, "UserSystem-50-22"}, {MenuLogout, "UserSystem-5-2"}};
    for (const auto& [tag, key] : items) {
        QAction* item = menu_->addAction(text(key));
        item->setData(tag);
        // The copy in the capture is needed because C++17 does not let a lambda capture a
        // structured binding.
        connect(item, &QAction::triggered, this, [this, tag = tag] { menuItemAction(tag); });
    }
    return menu_;
}

void QxUserSystemMainViewController::userSystemAction() {
    QMenu* menu = accountMenu();
    // Its right edge lines up with the name button's, a little above its bottom.
    const QSize size = menu->sizeHint();
    const QPoint below =
        userSystemButton_->mapToGlobal(QPoint(userSystemButton_->width(), userSystemButton_->height()));
    // popup returns at once; the choice arrives later through menuItemAction. With the button's
    // right edge at 500 and a menu 160 wide, the menu starts at 340.
    menu->popup(QPoint(below.x() - size.width(), below.y() - 5));
}

void QxUserSystemMainViewController::menuItemAction(int tag) {
    switch (tag) {
    case MenuUserCenter:
        if (!userCenterViewController_) return;
        userCenterViewController_->reloadViewData(userInfo_);
        userCenterViewController_->openWindowWith(mainWindow_);
        break;
    case MenuAccountPage:
        vb::workspace::openUrl(accountPageAddress(QxGlobalManager::sharedManager()->urlUserSystemCenter(),
                                                  userInfo_ ? userInfo_->certificate : QString()));
        break;
    // Only asks the client; the face changes when the client's notification reaches
    // userDidChanged.
    case MenuLogout: client_->logout(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- the avatar

void QxUserSystemMainViewController::avatarViewMouseDown(QxAvatarView*) {
    if (memuWindowController_ && memuWindowController_->isShowed()) return;
    if (!memuWindowController_) {
        memuWindowController_ = std::make_unique<QxMemuWindowController>(mainWindow_);
        memuWindowController_->setDelegate(this);
    }
    vb::ui::Window* chooser = memuWindowController_->window();
    if (mainWindow_ && chooser) {
        // Its right edge 15 points beyond the main window's, its top just
        // under the title bar (screen frames are y-up: bottom() is the top).
        const QRectF main = mainWindow_->frame();
        const QRectF mine = chooser->frame();
        double top = main.bottom();
        if (auto* titled = qobject_cast<vb::ui::TitleBarWindow*>(mainWindow_.data())) top -= titled->titleBarHeight();
        // For a main window at (100, 100) of 900 by 600 with a title bar of 22, top is 700 - 22 =
        // 678; a chooser of 300 by 200 goes to x 1000 + 15 - 300 = 715, y 478.
        chooser->setFrameOrigin(QPointF(main.right() + 15 - mine.width(), top - mine.height()));
        mainWindow_->addChildWindow(chooser);
    }
    memuWindowController_->setIsShowed(true);
}

void QxUserSystemMainViewController::hideMenuWindow() {
    if (memuWindowController_ && memuWindowController_->isShowed()) memuWindowController_->closeWindow();
}

void QxUserSystemMainViewController::systemAvatarImage(const QImage& image, const QString& fileName) {
    if (image.isNull() || fileName.isEmpty()) return;
    modifyAvatarImage(image, 1, fileName);
    hideMenuWindow();
}

void QxUserSystemMainViewController::customAvatarImage(const QImage& image) {
    if (image.isNull()) return;
    modifyAvatarImage(image, 2, QString());
}

void QxUserSystemMainViewController::modifyAvatarImage(const QImage& image, qint64 type, const QString& fileName) {
    auto change = std::make_shared<QxUserInfo>();
    change->avatarType = type;
    if (type == 1) {
        change->avatarName = fileName;
    } else {
        QBuffer buffer(&change->avatarImg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // Switched off before the request and on again in both outcomes of the reply, so that even an
    // immediate reply leaves it on.
    customAvatarView_->setActivity(false);
    // The reply may come after this controller is gone; the guarded pointer is then null and the
    // reply is dropped.
    QPointer<QxUserSystemMainViewController> self(this);
    client_->modify(change, [self](std::shared_ptr<QxUserInfo> user, std::optional<vb::Error> error, bool ok) {
        if (!self) return;
        if (ok && user) {
            self->customAvatarView_->setImage(imageWithUserInfo(*user));
            self->badgeImageView_->setImage(user->badgeList.isEmpty() ? QImage() : badgeImage(user->badgeList.first()));
            if (self->userCenterViewController_) self->userCenterViewController_->reloadViewData(user);
        } else {
            self->sendHeaderViewErrorInfoToDisplay(error);
        }
        self->customAvatarView_->setActivity(true);
    });
}

// ---------------------------------------------------------------- the hint bubble

bool QxUserSystemMainViewController::isHelpWindowShown() const {
    return userSystemHelpWindow_ && userSystemHelpWindow_->isWindowVisible();
}

void QxUserSystemMainViewController::setHelpWindowFramePoint() {
    if (!mainWindow_ || !userSystemView_ || !userSystemHelpWindow_) return;
    const QRectF main = mainWindow_->frame();
    const QPointF origin = userSystemView_->frame().topLeft();
    const double sx = main.x() + origin.x(), sy = main.y() + origin.y();
    const QRectF bubble = userSystemHelpWindow_->frame();
    // Screen frames are y-up. With the main window at (100, 100) of 900 by 600, the host view at
    // (700, 0) and 40 tall, and a bubble 84 tall, x is 830 and y is 100 + 466 = 566, so the
    // bubble's top at 650 lies 10 below the view's bottom edge at 660.
    userSystemHelpWindow_->setFrameOrigin(
        QPointF(sx + 30, sy + (main.height() - userSystemView_->frame().height() - bubble.height() - 10)));
    // This runs again on moves and resizes, so the bubble is added as a child only when it is not
    // one yet.
    if (!mainWindow_->childWindows().contains(userSystemHelpWindow_.data()))
        mainWindow_->addChildWindow(userSystemHelpWindow_);
    userSystemHelpWindow_->orderFront();
}

void QxUserSystemMainViewController::closeHelpWindow() {
    if (!userSystemHelpWindow_) return;
    // Leaves both flags alone: the caller decides whether the bubble was dismissed or is only
    // away.
    userSystemHelpWindow_->orderOut();
    if (mainWindow_ && mainWindow_->childWindows().contains(userSystemHelpWindow_.data()))
        mainWindow_->removeChildWindow(userSystemHelpWindow_);
}

void QxUserSystemMainViewController::mainWindowPageDidChange() {
    // Turning the page dismisses the hint, also one whose timer has not fired yet, because the
    // timer checks the flag set here.
    if (face() != Face::FirstUse || isHiddenForHelpWindow_) return;
    closeHelpWindow();
    helpWindowAway_ = false;
    isHiddenForHelpWindow_ = true;
}

bool QxUserSystemMainViewController::mainWindowOnScreen() const {
    return mainWindow_ && mainWindow_->isWindowVisible() && !mainWindow_->isMinimized();
}

void QxUserSystemMainViewController::followMainWindow() {
    if (!mainWindow_) return;
    mainWindow_->installEventFilter(this);
    // Placed again after a resize and a move (a window manager may move the
    // main window without the kit's child windows following).
    for (auto signal : {&vb::ui::Window::windowDidResize, &vb::ui::Window::windowDidMove})
        connect(mainWindow_, signal, this, [this] {
            // Moves a visible bubble only, so a move never brings back one that was dismissed.
            if (!isHiddenForHelpWindow_ && isHelpWindowShown()) setHelpWindowFramePoint();
        });
}

bool QxUserSystemMainViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mainWindow_.data()) return false;
    const auto away = [this] {
        // Minimising can report both a state change and a hide. The second finds no bubble and
        // keeps the flag set by the first.
        if (!isHelpWindowShown()) return;
        closeHelpWindow();
        helpWindowAway_ = true;
    };
    switch (event->type()) {
    case QEvent::Hide: away(); break;  // also the window system's hiding of a minimised window
    case QEvent::WindowStateChange:
        if (mainWindow_->isMinimized())
            away();
        else
            showHelpWindowWithMainWindow();
        break;
    case QEvent::Show: showHelpWindowWithMainWindow(); break;
    default: break;
    }
    return false;
}

void QxUserSystemMainViewController::showHelpWindowWithMainWindow() {
    // Show and a state change can both lead here; the one that finds the window really on screen
    // clears the flag, so the bubble is placed once.
    if (!helpWindowAway_ || !mainWindowOnScreen()) return;
    helpWindowAway_ = false;
    if (face() == Face::FirstUse && !isHiddenForHelpWindow_) setHelpWindowFramePoint();
}

void QxUserSystemMainViewController::installEventMonitor() {
    if (eventMonitor_) return;
    eventMonitor_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::LeftMouseDownMask | vb::ui::RightMouseDownMask | vb::ui::OtherMouseDownMask | vb::ui::KeyDownMask,
        [this](vb::ui::Event* event) { return eventMonitorAction(event); });
}

void QxUserSystemMainViewController::removeEventMonitor() {
    if (!eventMonitor_) return;
    vb::ui::EventMonitor::removeMonitor(eventMonitor_);
    eventMonitor_ = 0;
}

vb::ui::Event* QxUserSystemMainViewController::eventMonitorAction(vb::ui::Event* event) {
    // Each path returns the event, so the monitor watches without swallowing anything. Repeated
    // clicks are skipped, so a double click asks for the login window once.
    if (!event || event->type() == vb::ui::KeyDown || event->clickCount() > 1) return event;
    if (isHelpWindowShown() && userSystemHelpWindow_->frame().contains(event->screenLocation())) {
        closeHelpWindow();
        isHiddenForHelpWindow_ = true;
    }
    if (face() != Face::FirstUse || !mainWindow_ || event->window() != mainWindow_.data()) return event;
    for (vb::ui::View* part : firstView_->subviews()) {
        if (part->isHidden()) continue;
        const QRectF frame = part->frame();
        // Two corners are converted because the axes may run differently in window coordinates;
        // normalized() then puts the rectangle the right way up.
        const QPointF a = firstView_->convertPointToView(frame.topLeft(), nullptr);
        const QPointF b = firstView_->convertPointToView(frame.bottomRight(), nullptr);
        if (QRectF(a, b).normalized().contains(event->locationInWindow())) {
            loginAction();
            // The hover caption lies over the button picture, so stopping at the first hit keeps
            // one click from asking for the login twice.
            break;
        }
    }
    return event;
}

// ---------------------------------------------------------------- the windows over the main window

void QxUserSystemMainViewController::activateApplicationChanged(bool ownProcess) {
    if (!mainWindow_ || !mainWindow_->isWindowVisible()) return;
    vb::ui::Window* popup = nullptr;
    if (loginAndRegisterWindow_ && loginAndRegisterWindow_->window() &&
        loginAndRegisterWindow_->window()->isWindowVisible())
        popup = loginAndRegisterWindow_->window();
    // Checked second, so the user centre wins when both windows are up.
    if (userCenterViewController_ && userCenterViewController_->displayWin() &&
        userCenterViewController_->displayWin()->isWindowVisible())
        popup = userCenterViewController_->displayWin();
    if (!popup) return;
    if (ownProcess) {
        // While the application is active the popup sits one level above the main window.
        // Otherwise it drops to the same level, where it is ordered front to stay above the main
        // window.
        popup->setLevel(mainWindow_->level() + 1);
        mainWindow_->orderFront();
    } else {
        popup->setLevel(mainWindow_->level());
        popup->orderFront();
    }
}
