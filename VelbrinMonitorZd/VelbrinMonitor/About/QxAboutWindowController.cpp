/*
 * Builds a small fixed-size window and carries it through one version check at a time.
 * displayText() puts the controls in their waiting state and calls checkNewVersion; the answer
 * comes back as a notification, which the observer set up in the constructor hands to
 * updateControllerStat(). That method ends the waiting state and chooses between failure, newer
 * version and up to date. The result sentence is kept plain in sentence_, while the label gets an
 * escaped or coloured copy.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/About/QxAboutWindowController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/distributed_center.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

QxAboutWindowController::QxAboutWindowController() {
    window_ = new vb::ui::Window(QRectF(0, 0, kWidth, kHeight), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask);
    window_->setWindowTitle(QXLOCALESTRING(QStringLiteral("About-1-2")));
    QWidget* content = window_->contentView();
    auto* logo = qxmonitor::label(content, QRect(20, 20, 64, 64), 12);
    logo->setPixmap(qxmonitor::bundleIcon(QxMonitorManager::sharedManager()->tarvonBundlePath(), 64));
    auto* name = qxmonitor::label(content, QRect(100, 24, 240, 24), 16);
    name->setText(QXLOCALESTRING(QStringLiteral("About-1-3")));
    versionText_ = qxmonitor::label(content, QRect(100, 56, 240, 60), 11, Qt::AlignLeft);
    versionText_->setWordWrap(true);
    versionText_->setTextFormat(Qt::RichText);
    errorText_ = qxmonitor::label(content, QRect(100, 116, 240, 20), 10);
    errorText_->setStyleSheet(QStringLiteral("color: rgb(200,40,40)"));
    errorText_->setText(QXLOCALESTRING(QStringLiteral("About-1-4")));
    errorText_->hide();
    spinner_ = qxmonitor::spinner(content, QRect(100, 84, 160, 6));
    updateButton_ = qxmonitor::button(content, QRect(220, 150, 120, 28), QXLOCALESTRING(QStringLiteral("About-1-6")),
                                      [this] { updateButtonClicked(); });
    // Enabled only once a check has found a newer version.
    updateButton_->setEnabled(false);

    // awakeFromNib
    window_->setLevel(vb::ui::StatusWindowLevel);
    // Where the window is first shown: the screen's middle (without a window
    // manager it would open at the screen's corner).
    window_->center();
    // Defaults that a caller may replace after construction. currentVersion and checkNewVersion
    // are called without a test, so they must hold a function; updateOffered may be empty.
    currentVersion = [] { return QxVersionUtility::getCurrentVersion(); };
    checkNewVersion = [] { QxVersionUtility::checkNewVersion(); };
    updateOffered = [](const QString& newest) {
        vb::DistributedNotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("VelbrinTarvonUpdateNotify"), newest);
    };
    observer_ = vb::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(QxVersionUtility::CheckNotification), nullptr, [this](const vb::Notification& n) {
            // A missing or null object stands for a failed check and becomes nullopt, which
            // selects the error branch.
            const QVariant object = n.userInfo.value(QStringLiteral("object"));
            updateControllerStat(object.isValid() && !object.isNull() ? std::optional<QString>(object.toString())
                                                                      : std::nullopt);
        });
}

QxAboutWindowController::~QxAboutWindowController() {
    // The observer captures this, so it is dropped before the window and labels it would touch.
    observer_ = {};
    delete window_;
}

QString QxAboutWindowController::colouredSentence(const QString& sentence) {
    // For "1.0 (2.3) ok", open is 4 and close is 8: the pieces are "1.0 (", the coloured "2.3" and
    // ") ok". Each piece is escaped separately, so the span stays markup while the text cannot add
    // any.
    const qsizetype open = sentence.indexOf(u'(');
    const qsizetype close = open < 0 ? -1 : sentence.indexOf(u')', open + 1);
    if (open < 0 || close < 0) return sentence.toHtmlEscaped();
    return sentence.left(open + 1).toHtmlEscaped() +
           QStringLiteral("<span style=\"color:%1\">").arg(kVersionColor.name()) +
           sentence.mid(open + 1, close - open - 1).toHtmlEscaped() + QStringLiteral("</span>") +
           sentence.mid(close).toHtmlEscaped();
}

void QxAboutWindowController::displayText() {
    errorText_->hide();
    versionText_->hide();
    qxmonitor::setSpinning(spinner_, true);
    updateButton_->setEnabled(false);
    // Comes last, so that an answer arriving during this call is not overwritten by the waiting
    // state.
    checkNewVersion();
}

void QxAboutWindowController::updateControllerStat(const std::optional<QString>& newest) {
    qxmonitor::setSpinning(spinner_, false);
    const QString current = currentVersion();
    if (!newest) {
        errorText_->show();
        updateButton_->setEnabled(false);
        // The installed version is still known when the check fails, so it is shown along with the
        // error.
        sentence_ = qxmonitor::fill(QXLOCALESTRING(QStringLiteral("About-1-5")), {current});
        versionText_->setText(sentence_.toHtmlEscaped());
        versionText_->show();
        return;
    }
    errorText_->hide();
    // Only a strictly newer version counts; an equal or older one takes the last branch, with the
    // button off.
    if (QxVersionUtility::compareVersions(current, *newest) < 0) {
        sentence_ = qxmonitor::fill(QXLOCALESTRING(QStringLiteral("About-1-7")), {current, *newest});
        versionText_->setText(colouredSentence(sentence_));
        versionText_->show();
        updateButton_->setEnabled(true);
        // The update window (with its relaunch) opens on this notice.
        if (updateOffered) updateOffered(*newest);
    } else {
        sentence_ = qxmonitor::fill(QXLOCALESTRING(QStringLiteral("About-1-1")), {current});
        // The label is in rich text mode, so even a sentence without colouring must be escaped.
        versionText_->setText(sentence_.toHtmlEscaped());
        versionText_->show();
        updateButton_->setEnabled(false);
    }
}

void QxAboutWindowController::updateButtonClicked() {
    const QString page = QxGlobalManager::sharedManager()->urlVelbrinMainPage();
    if (!page.isEmpty()) vb::workspace::openUrl(QUrl(page));
}
