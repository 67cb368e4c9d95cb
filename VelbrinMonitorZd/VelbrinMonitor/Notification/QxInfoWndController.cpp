/*
 * Builds one notice window, fills it from its item and runs its life by timers. showNotifyWnd
 * chooses the text or the web page, lays out the parts, fades the window in and starts
 * closeTimer_. Both that timer and the close button end in close(), which fades the window out and
 * lets finalClose_ hide it and set closed_. The pointer handlers stop and restart closeTimer_
 * until closing_ is set.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoWndController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "platform/bundles/resources.h"
#include "platform/dispatch/timer.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/web/web_pane.h"
#include "platform/workspace/workspace.h"

#include <QLabel>
#include <QPushButton>

namespace {

bool isWebLink(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

}  // namespace

QxInfoWndController::QxInfoWndController(const QxInfoNotifyItem& item, std::function<bool(const QUrl&)> acceptsAddress)
    : item_(item), acceptsAddress_(std::move(acceptsAddress)) {
    if (!acceptsAddress_)
        acceptsAddress_ = [](const QUrl& url) { return QxThreadLoop::sharedLoop()->acceptsNoticeAddress(url); };
    window_ = new QxBaseWindow(QRectF(0, 0, kWidth, kHeight));
    window_->awakeFromNib();
    window_->setBaseWindowDelegate(this);
    window_->setOpaque(false);
    vb::ui::View* content = window_->contentView();
    panel_ = qxmonitor::panel(content, QRect(0, 0, int(kWidth), int(kHeight)));
    QWidget* panel = panel_;
    headText_ = qxmonitor::label(panel, QRect(12, 8, int(kWidth) - 44, 22), 12);
    QFont bold = headText_->font();
    bold.setBold(true);
    headText_->setFont(bold);
    closeButton_ =
        qxmonitor::button(panel, QRect(int(kWidth) - 26, 8, 16, 16), QStringLiteral("×"), [this] { closeWindow(); });
    closeButton_->setFlat(true);
    conentView_ = new QWidget(panel);
    conentView_->setGeometry(10, 34, int(kWidth) - 20, int(kHeight) - 44);
    // Made without a parent, because only a text notice puts it into the window; until then the
    // controller must delete it itself.
    textView_ = new QWidget;
    textView_->setGeometry(0, 0, conentView_->width(), conentView_->height());
    contentText_ = qxmonitor::label(textView_, QRect(2, 0, conentView_->width() - 4, conentView_->height() - 30), 11,
                                    Qt::AlignLeft);
    contentText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentText_->setWordWrap(true);
    linkButton_ = qxmonitor::button(textView_, QRect(conentView_->width() - 110, conentView_->height() - 26, 108, 24),
                                    QXLOCALESTRING(QStringLiteral("Info-1-1")), [this] { openLinkURL(); });
    window_->setLevel(vb::ui::StatusWindowLevel);
}

// The timers go first because their callbacks use this, and the delegate is cleared so that the
// dying window cannot call back. The parent test on textView_ must come before the window is
// deleted: once it sits in conentView_ it goes with the window, and a delete here would be a
// second one. The web pane is released while the window holding its page still exists.
QxInfoWndController::~QxInfoWndController() {
    for (const auto& timer : {closeTimer_, finalClose_})
        if (timer) timer->invalidate();
    if (window_) window_->setBaseWindowDelegate(nullptr);
    if (!textView_->parent()) delete textView_;
    webView_.reset();
    delete window_;
}

bool QxInfoWndController::hasCloseTimer() const { return closeTimer_ && closeTimer_->isValid(); }

void QxInfoWndController::showNotifyWnd() {
    headText_->setText(item_.headText);
    if (item_.infoType == 1) {
        // Qt hides a widget when its parent changes, so show() has to follow.
        textView_->setParent(conentView_);
        textView_->show();
        contentText_->setText(item_.contentText);
        // A notice without a usable web link shows its text with no button.
        linkButton_->setVisible(isWebLink(QUrl(item_.linkURL)));
    } else if (item_.infoType == 0) {
        webView_ = qxmonitor::makeWebPane(conentView_);
        if (webView_) {
            if (QWidget* page = webView_->widget()) {
                page->setParent(conentView_);
                page->setGeometry(0, 0, conentView_->width(), conentView_->height());
                page->show();
            }
            connect(webView_.get(), &vb::web::WebPane::newWindowRequested, this,
                    [this](const QUrl& url) { newWindowRequested(url); });
            const QUrl address(item_.webDisplayURL);
            // A refused address is only logged; the window still appears with its title and an
            // empty page.
            if (acceptsAddress_(address))
                webView_->load(address);
            else
                vb::log("notice window: the page address %s is not the notice service's; not loaded",
                        qPrintable(address.toDisplayString()));
        }
    }
    window_->setLevel(vb::ui::StatusWindowLevel);
    // Only the size of frameRect lasts, since the origin is set again below from the screen
    // corner. It has to be applied before the layout, which reads the window's final size.
    if (!item_.frameRect.isNull()) window_->setFrame(item_.frameRect, false);
    const QRectF frame = window_->frame();
    // The panel and its parts follow the window's size.
    const QSize size = frame.size().toSize();
    panel_->setGeometry(0, 0, size.width(), size.height());
    headText_->resize(size.width() - 44, headText_->height());
    closeButton_->move(size.width() - 26, 8);
    conentView_->resize(size.width() - 20, size.height() - 44);
    textView_->resize(conentView_->size());
    contentText_->resize(conentView_->width() - 4, conentView_->height() - 30);
    // These offsets match the constructor's. At 320 by 180 conentView_ is 300 by 136, so the
    // button goes to (190, 110) and its 108 by 24 leaves 2 points on the right and at the bottom.
    linkButton_->move(conentView_->width() - 110, conentView_->height() - 26);
    if (webView_ && webView_->widget()) webView_->widget()->resize(conentView_->size());
    window_->setFrameOrigin(qxmonitor::cornerOrigin(vb::ui::screen::visibleFrame(), frame.size()));
    // Made transparent before it is ordered front, so that it does not flash at full strength
    // before the fade.
    window_->setAlphaValue(0);
    window_->orderFront();
    fade_ = qxmonitor::winInOutAnimationEffect(window_, kFadeSeconds, 1.0);
    closeTimer_ = vb::Timer::singleShot(std::chrono::seconds(int(kCloseSeconds)), [this] { close(); });
}

void QxInfoWndController::close() {
    if (closeTimer_) closeTimer_->invalidate();
    // A second call, such as a click on the close button during the fade, must not restart the
    // fade or put off the final hiding.
    if (closing_) return;
    closing_ = true;
    fade_ = qxmonitor::winInOutAnimationEffect(window_, kFadeSeconds, 0.0);
    // The 2 s leave room for the 0.4 s fade. closed_ is what lets QxInfoNotification drop a
    // replaced controller.
    finalClose_ = vb::Timer::singleShot(std::chrono::seconds(2), [this] {
        closed_ = true;
        if (window_) window_->orderOut();
    });
}

void QxInfoWndController::openLinkURL() {
    const QUrl link(item_.linkURL);
    // Tested again here because the method is public and can be called without the button.
    if (isWebLink(link)) vb::workspace::openUrl(link);
}

void QxInfoWndController::newWindowRequested(const QUrl& url) {
    if (isWebLink(url)) vb::workspace::openUrl(url);
}

// Stops the countdown altogether; the time already run is not kept, and leaving starts a full
// minute. A fade-out that has begun goes on, as only closeTimer_ is touched.
void QxInfoWndController::wndMouseEntered(const vb::ui::Event&) {
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_.reset();
}

void QxInfoWndController::wndMouseExited(const vb::ui::Event&) {
    if (closing_) return;
    closeTimer_ = vb::Timer::singleShot(std::chrono::seconds(int(kCloseSeconds)), [this] { close(); });
}
