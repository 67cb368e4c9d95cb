/*
 * Builds one alert window, fills it from a file monitor item and runs its life from fade-in to
 * removal from the screen. Showing starts a countdown that the pointer can stop and restart
 * through the window's delegate calls. Both action buttons check the file's path again when
 * clicked, and they end in close() whether or not anything was done. closing_ is shared by close()
 * and the pointer handling, so that the fade-out starts once and is not followed by a new
 * countdown.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/FileMon/QxAlertFileWndController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"

#include "QxController/QxBackgroundView.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/timer.h"
#include "platform/files/canonical_path.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// Scales to twice the side and marks the pixmap as double density: side 36 gives 72 x 72 pixels
// shown at 36 x 36. The aspect ratio is ignored, so a picture that is not square is stretched.
QPixmap pictureOf(const QImage& image, int side) {
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(side * 2, side * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QPixmap iconOf(const QString& macPath, int side) {
    return pictureOf(vb::workspace::iconImage(vb::workspace::iconForFile(macPath), side * 2), side);
}

}  // namespace

QxAlertFileWndController::QxAlertFileWndController() {
    window_ = new QxAlertWindow(QRectF(0, 0, kWidth, kHeight));
    auto* back = new QxBackgroundView(QRectF(0, 0, kWidth, kHeight));
    back->setBgImage(QxMonitorImage(QStringLiteral("alertFileBack")));
    window_->setContentView(back);
    alertImageView_ = qxmonitor::label(back, QRect(12, 12, 36, 36), 10);
    headText_ = qxmonitor::label(back, QRect(58, 8, 214, 20), 12);
    QFont bold = headText_->font();
    bold.setBold(true);
    headText_->setFont(bold);
    fileIcon_ = qxmonitor::label(back, QRect(58, 32, 16, 16), 10);
    fileNameText_ = qxmonitor::label(back, QRect(78, 32, 210, 16), 10);
    appIcon_ = qxmonitor::label(back, QRect(58, 50, 16, 16), 10);
    appNameText_ = qxmonitor::label(back, QRect(78, 50, 210, 16), 10);
    appNameText_->setStyleSheet(QStringLiteral("color: rgb(110,110,110)"));
    revealButton_ = qxmonitor::button(back, QRect(120, 70, 82, 22), QXLOCALESTRING(QStringLiteral("notification-1-3")),
                                      [this] { realInFinderAlertWnd(); });
    processButton_ = qxmonitor::button(back, QRect(208, 70, 82, 22), QString(), [this] { openOrDelFileAction(); });
    closeButton_ = qxmonitor::button(back, QRect(280, 6, 14, 14), QStringLiteral("×"), [this] { closeWindowAction(); });
    closeButton_->setFlat(true);

    // As loaded: see-through, moved by its background, telling this controller
    // about the pointer.
    window_->setOpaque(false);
    window_->setBackgroundColor(Qt::transparent);
    window_->setMovableByWindowBackground(true);
    window_->setAlertContentWndDelegate(this);
    window_->awakeFromNib();

    // The default removal goes through the shared file monitor object; assigning removeFile
    // replaces it for this controller only.
    removeFile = [](const QString& path) { QxFileMonOper::sharedOper()->removeFile(path); };
}

// The countdown's callback uses this controller, so it is stopped first. The window must also
// forget its delegate before it is deleted, or it could call back into an object being destroyed.
// window_ is a QPointer, so it is null if the window has already gone.
QxAlertFileWndController::~QxAlertFileWndController() {
    if (closeTimer_) closeTimer_->invalidate();
    if (finalClose_) finalClose_->invalidate();
    if (window_) window_->setAlertContentWndDelegate(nullptr);
    delete window_;
}

bool QxAlertFileWndController::hasCloseTimer() const { return closeTimer_ && closeTimer_->isValid(); }

void QxAlertFileWndController::armCloseTimer() {
    // The old countdown is cancelled before a new one starts, so showing again restarts the full
    // 5000 ms instead of leaving two timers running.
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_ = vb::Timer::singleShot(std::chrono::milliseconds(int(kCloseSeconds * 1000)), [this] { close(); });
}

void QxAlertFileWndController::showWindowWithMonItem(const QxFileMonItemRef& item, bool isSafe) {
    item_ = item;
    if (isSafe) {
        alertImageView_->setPixmap(pictureOf(QxMonitorImage(QStringLiteral("scanSafe_lite")), 36));
        // The tag decides what openOrDelFileAction does, so it must change together with the
        // button's text.
        processTag_ = 0;
        processButton_->setText(QXLOCALESTRING(QStringLiteral("notification-1-4")));
        headText_->setText(QXLOCALESTRING(QStringLiteral("notification-1-1")));
    } else {
        alertImageView_->setPixmap(pictureOf(QxMonitorImage(QStringLiteral("security_warning_lite")), 36));
        processTag_ = 1;
        processButton_->setText(QXLOCALESTRING(QStringLiteral("notification-1-7")));
        headText_->setText(QXLOCALESTRING(QStringLiteral("notification-1-6")));
    }
    if (item) {
        fileIcon_->setPixmap(iconOf(item->dstPath, fileIcon_->width()));
        const QString name = QFileInfo(item->dstPath).fileName();
        // An empty name leaves the label as it was; the program's name and icon below follow the
        // same rule.
        if (!name.isEmpty()) fileNameText_->setText(name);
        if (!item->processName.isEmpty()) appNameText_->setText(item->processName);
        if (!item->appPath.isEmpty()) appIcon_->setPixmap(iconOf(item->appPath, appIcon_->width()));

        window_->setLevel(vb::ui::StatusWindowLevel);
        const QRectF visible = vb::ui::screen::visibleFrame();
        // For a visible frame ending at x 1440 and y 860 the origin is (1130, 750), which keeps 10
        // points free on both sides.
        window_->setFrameOrigin(QPointF(visible.right() - kWidth - 10, visible.bottom() - kHeight - 10));
        // Made fully transparent before it is ordered front, so that it does not flash up before
        // the fade-in.
        window_->setAlphaValue(0);
        window_->orderFront();
        fade_ = qxmonitor::winInOutAnimationEffect(window_, 0.4, 1.0);
    }
    armCloseTimer();
}

void QxAlertFileWndController::close() {
    if (closeTimer_) closeTimer_->invalidate();
    if (closing_) return;
    closing_ = true;
    fade_ = qxmonitor::winInOutAnimationEffect(window_, 0.4, 0.0);
    // The late callback holds a guarded pointer to the window, not this controller, and does
    // nothing once the window is gone.
    QPointer<QxAlertWindow> window = window_;
    finalClose_ = vb::Timer::singleShot(std::chrono::seconds(2), [window] {
        if (window) window->orderOut();
    });
}

std::optional<QString> QxAlertFileWndController::ownPath() const {
    if (!item_ || item_->dstPath.isEmpty()) return std::nullopt;
    const auto real = vb::root::canonicalPath(item_->dstPath);
    if (!real || !real->exists) return std::nullopt;
    // The resolved path must equal the cleaned reported one. "/a/./f.zip" cleans to "/a/f.zip" and
    // may pass, but if "/a" is a link to "/c" the file resolves to "/c/f.zip" and is refused.
    if (real->isSymLink || real->macPath != QDir::cleanPath(item_->dstPath)) {
        vb::log("file alert: %s is reached through a link; left alone", qPrintable(item_->dstPath));
        return std::nullopt;
    }
    return real->macPath;
}

void QxAlertFileWndController::openOrDelFileAction() {
    if (const auto path = ownPath()) {
        if (processTag_ == 1)
            removeFile(*path);
        else
            vb::workspace::openFile(*path);
    }
    close();
}

void QxAlertFileWndController::realInFinderAlertWnd() {
    if (const auto path = ownPath()) vb::workspace::revealPath(*path);
    close();
}

void QxAlertFileWndController::mouseEnterWnd() {
    if (closeTimer_) closeTimer_->invalidate();
    // Dropping the pointer as well as the timer makes hasCloseTimer() false until the pointer
    // leaves.
    closeTimer_.reset();
}

void QxAlertFileWndController::mouseExitedWnd() {
    if (!closing_) armCloseTimer();
}
