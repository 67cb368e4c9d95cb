/*
 * Runs the recommendation prompt as one window with three panels, of which showView keeps one
 * visible. The first panel leads to the share panel or, through cancelAction, to a larger feedback
 * form. Opening a share site and submitting the form both go through startSendRequst, which builds
 * the document and posts it, and then close the window. The close buttons only hide the window and
 * send nothing.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxRecommendController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "QxMonitor/QxMonitor/FeedBack/QxFeedBack.h"
#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/workspace/workspace.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include "platform/defaults/keys.h"

namespace {

// Name of the dynamic property in which each reason box carries its number.
constexpr const char* kTagProperty = "reasonTag";

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QWidget* panel(QWidget* parent, QSizeF size) {
    QWidget* view = qxmonitor::panel(parent, QRect(0, 0, int(size.width()), int(size.height())));
    // Panels start hidden, as they all lie at the same place; showView brings one forward.
    view->hide();
    return view;
}

QLabel* heading(QWidget* parent, const QRect& frame, const QString& title) {
    QLabel* label = qxmonitor::label(parent, frame, 13);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setText(title);
    return label;
}

}  // namespace

void QxRecommendWindow::awakeFromNib() {
    QxBaseWindow::awakeFromNib();
    setCanDrag(true);
}

QxRecommendController::QxRecommendController() {
    window_ = new QxRecommendWindow(QRectF(0, 0, kWidth, kHeight));
    window_->awakeFromNib();
    window_->setOpaque(false);
    contentView_ = window_->contentView();
    // Called once for each panel, with that panel's width, because the form is laid out to its own
    // width.
    auto closeButton = [this](QWidget* view, qreal width) {
        auto* close = qxmonitor::button(view, QRect(int(width) - 26, 8, 16, 16), QStringLiteral("×"),
                                        [this] { closeWindowAction(); });
        close->setFlat(true);
    };

    defaultView_ = panel(contentView_, {kWidth, kHeight});
    heading(defaultView_, QRect(14, 10, 270, 22), text("Recommend-1-1"));
    QLabel* ask = qxmonitor::label(defaultView_, QRect(14, 34, 292, 40), 11);
    ask->setWordWrap(true);
    ask->setText(text("Recommend-1-2"));
    cancelButton_ =
        qxmonitor::button(defaultView_, QRect(74, 82, 124, 26), text("Recommend-1-3"), [this] { cancelAction(); });
    recommendButton_ =
        qxmonitor::button(defaultView_, QRect(204, 82, 104, 26), text("Recommend-1-4"), [this] { recommendAction(); });
    closeButton(defaultView_, kWidth);

    recommendView_ = panel(contentView_, {kWidth, kHeight});
    heading(recommendView_, QRect(14, 10, 270, 22), text("Recommend-1-5"));
    qxmonitor::button(recommendView_, QRect(14, 60, 140, 28), text("Recommend-1-6"), [this] { visitShareSiteOne(); });
    qxmonitor::button(recommendView_, QRect(166, 60, 140, 28), text("Recommend-1-7"), [this] { visitShareSiteTwo(); });
    closeButton(recommendView_, kWidth);

    feedBackView_ = panel(contentView_, {kFormWidth, kFormHeight});
    heading(feedBackView_, QRect(14, 10, 290, 22), text("Recommend-1-8"));
    const char* reasons[] = {"Recommend-2-1", "Recommend-2-2", "Recommend-2-3",
                             "Recommend-2-4", "Recommend-2-5", "Recommend-2-6"};
    for (int i = 0; i < 6; ++i) {
        auto* box = new QCheckBox(text(reasons[i]), feedBackView_);
        box->setGeometry(14, 40 + 26 * i, 312, 22);
        // Reasons are numbered from 1, so the 0 that tagOf gives for a box without the property is
        // never a reason.
        setTag(box, i + 1);
        boxes_[size_t(i)] = box;
    }
    messageText_ = new QLineEdit(feedBackView_);
    messageText_->setGeometry(14, 200, 312, 24);
    messageText_->setPlaceholderText(text("Recommend-1-9"));
    qxmonitor::button(feedBackView_, QRect(226, 234, 100, 26), text("Recommend-1-10"), [this] { submitFeedBack(); });
    closeButton(feedBackView_, kFormWidth);

    // The posting call is kept in a member, and startSendRequst reaches the network only through
    // it.
    sendRequst = [](const QByteArray& xml) { QxFeedBackManager::postFeedBack(xml); };
    // Comes last because it uses defaultView_ and both of its buttons.
    windowDidLoad();
}

QxRecommendController::~QxRecommendController() { delete window_; }

int QxRecommendController::tagOf(const QCheckBox* box) { return box->property(kTagProperty).toInt(); }

void QxRecommendController::setTag(QCheckBox* box, int tag) { box->setProperty(kTagProperty, tag); }

// The old panel is hidden before the new one is shown, so asking for the panel already on view
// also works. The view must not be null.
void QxRecommendController::showView(QWidget* view) {
    if (shown_) shown_->hide();
    shown_ = view;
    view->show();
}

void QxRecommendController::setButtonFontColor(const QColor& color, QPushButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}

void QxRecommendController::windowDidLoad() {
    showView(defaultView_);
    setButtonFontColor(QColor::fromRgbF(3 / 255.0, 149 / 255.0, 215 / 255.0, 1), recommendButton_);
    setButtonFontColor(QColor::fromRgbF(140 / 255.0, 140 / 255.0, 140 / 255.0, 1), cancelButton_);
    const QRectF visible = vb::ui::screen::visibleFrame();
    const QRectF frame = window_->frame();
    // Parks the window above the visible frame, y growing upward, so that showWindow can slide it
    // down. For a visible frame of 1440 by 900 at (0, 0) and a window 320 wide, the origin is
    // (1110, 922).
    window_->setFrameOrigin(
        QPointF(visible.x() + visible.width() - frame.width() - 10, visible.y() + visible.height() + 22));
}

void QxRecommendController::showWindow() {
    window_->setLevel(vb::ui::StatusWindowLevel);
    window_->orderFront();
    const QRectF visible = vb::ui::screen::visibleFrame();
    const QRectF frame = window_->frame();
    // The target keeps the window's present size and takes only its origin from the corner.
    slide_ = vb::ui::animateFrame(window_, QRectF(qxmonitor::cornerOrigin(visible, frame.size()), frame.size()), 0.25);
}

void QxRecommendController::close() {
    // A slide still running would go on moving the hidden window. The window is hidden and not
    // deleted, so the controller can show it again.
    if (slide_) slide_->stopAnimation();
    window_->orderOut();
}

void QxRecommendController::recommendAction() { showView(recommendView_); }

// Swaps the question for the feedback form and grows the window to fit. Opening the form is enough
// to store NotificationNever; it does not have to be submitted.
void QxRecommendController::cancelAction() {
    if (defaultView_) defaultView_->hide();
    const QRectF w = window_->frame();
    const QRectF f(0, 0, kFormWidth, kFormHeight);
    // Keeps the horizontal centre and the top edge. A 320 by 120 window at (1000, 700) growing to
    // 340 by 270 moves to (990, 550), and its top stays at 820.
    const QRectF target(w.x() - (f.width() - w.width()) / 2, w.y() - (f.height() - w.height()), f.width(), f.height());
    showView(feedBackView_);
    window_->setFrame(target, false);
    vb::UserDefaults::standard().setObject(true, QxKey::NotificationNever);
}

// Drops quotes, backslashes, slashes and the XML markup characters instead of escaping them, so
// the text that is sent can differ from what was typed: "it's <b>5/6</b>" becomes "its b56b".
QString QxRecommendController::cleanedMessage(const QString& text) {
    QString out = text;
    for (QChar c : {u'\'', u'\\', u'"', u'<', u'>', u'&', u'/'}) out.remove(c);
    return out;
}

// Lists the ticked reasons in box order. Boxes 1 and 3 build "1,3," and the chop removes the last
// comma. With no box ticked the result is nullopt, so the chop always has a comma to take.
std::optional<QString> QxRecommendController::flagsText() const {
    QString flags;
    for (const QCheckBox* box : boxes_)
        if (box->isChecked()) flags += QStringLiteral("%1,").arg(tagOf(box));
    if (flags.isEmpty()) return std::nullopt;
    flags.chop(1);
    return flags;
}

std::optional<QString> QxRecommendController::messageValue() const {
    const QString message = cleanedMessage(messageText_->text());
    // Spaces are removed only for this test; a message that passes keeps its own. One made up of
    // spaces and stripped characters counts as no message.
    if (QString(message).remove(u' ').isEmpty()) return std::nullopt;
    return message;
}

void QxRecommendController::submitFeedBack() {
    // An empty form is sent too, as a document with no reasons and an empty message.
    startSendRequst(flagsText(), messageValue(), false);
    close();
}

// An address from the chosen settings wins; without one, the text stored in the resources under
// the same key is used.
QString QxRecommendController::shareAddress(const QString& key) {
    const QString chosen = QxGlobalManager::chosenSettingsAddresses({key}).value(key);
    return chosen.isEmpty() ? QXLOCALESTRING(key) : chosen;
}

void QxRecommendController::visitShareSite(const char* key) {
    // fromUserInput also takes an address written without a scheme, which the plain QUrl
    // constructor would read as a relative path.
    const QUrl address = QUrl::fromUserInput(shareAddress(QString::fromLatin1(key)));
    if (address.isValid()) vb::workspace::openUrl(address);
    // Sent whether or not the address was valid, with isRecommend true and neither reasons nor
    // message.
    startSendRequst(std::nullopt, std::nullopt, true);
    close();
}

void QxRecommendController::visitShareSiteOne() { visitShareSite("share_site_1"); }

void QxRecommendController::visitShareSiteTwo() { visitShareSite("share_site_2"); }

// Reverses flagsText: "1,3" becomes the tags 1 and 3. Empty parts are skipped because toInt would
// turn them into a reason 0. A missing message is passed on as an empty string.
QByteArray QxRecommendController::feedbackDocument(const std::optional<QString>& flags,
                                                   const std::optional<QString>& message, bool isRecommend) const {
    QList<int> tags;
    if (flags)
        for (const QString& tag : flags->split(u',', Qt::SkipEmptyParts)) tags << tag.toInt();
    return QxFeedBack().recommendDocument(tags, message.value_or(QString()), isRecommend);
}

void QxRecommendController::startSendRequst(const std::optional<QString>& flags, const std::optional<QString>& message,
                                            bool isRecommend) {
    sendRequst(feedbackDocument(flags, message, isRecommend));
}
