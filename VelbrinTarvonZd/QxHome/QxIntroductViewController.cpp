/*
 * Builds and runs a narrow information panel: an explanation of the current track item on top, and
 * cleaning, detection and scan figures with links and a language popup below. The widgets are made
 * on the first call to view(), and the entry points that fill them go through it first. Figures
 * come from the user defaults and are written again on the "ReloadIntrodutNotify" notification,
 * while an hourly timer renews the two scan lines. Scan and log links are passed to the delegate,
 * web and mail links to the workspace. A language choice opens a question first; only its
 * confirmation stores the new order and runs the restart steps.
 */
#include "VelbrinTarvonZd/QxHome/QxIntroductViewController.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QProcess>
#include <QStorageInfo>
#include <QUrl>

#include "VelbrinTarvonZd/QxPage/QxLinkCell.h"
#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxSizeText.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }
QString local(const char* key) { return QXLOCALESTRING(text(key)); }
QImage image(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

// Colours the digits of a scan line when the scan is overdue or was never run; a recent one gets
// kLinkBlue.
const QColor kWarningRed(181, 78, 78);
constexpr qreal kPanelWidth = 190;
constexpr qreal kTopMargin = 30;
constexpr const char* kSupportMail = "support@velbrin.example";

// Flags of the languages: the main bundle's, else the system's country flags.
QImage flagImage(const QString& language) {
    // Each language maps to the bundle's image name and a country code for the system's flag. The
    // two can differ from the language code: "ja" falls back to jp.png, "en" to gb.png.
    static const QHash<QString, QPair<QString, QString>> names = {
        {"en", {"en_icon", "gb"}}, {"ja", {"ja_icon", "jp"}},      {"fr", {"fr_icon", "fr"}},
        {"es", {"es_icon", "es"}}, {"zh-Hans", {"cn_icon", "cn"}}, {"ko", {"ko_icon", "kr"}},
    };
    // value() gives a pair of empty strings for a language outside the table.
    const auto names_ = names.value(language);
    QImage flag = image(names_.first);
    if (flag.isNull()) flag = QImage(QStringLiteral("/usr/share/flags/countries/16x11/%1.png").arg(names_.second));
    return flag;
}

// The explanation: wrapped text in grey 0.3 over a white shadow one point right and down.
class ExplanationView : public vb::ui::View {
public:
    using View::View;
    // A flipped view has its origin at the top left, so wrapped text starts at the top edge and
    // the shadow's offset of (1, 1) goes down, not up.
    bool isFlipped() const override { return true; }
    void setText(const QString& value) {
        text_ = value;
        update();
    }
    static QFont textFont() { return vb::ui::look::font(11); }
    // Must measure with the same font and wrap flag that drawRect uses, otherwise the frame set
    // from this height would not fit the drawn text. Empty text takes no height at all.
    static qreal heightFor(const QString& value, qreal width) {
        if (value.isEmpty()) return 0;
        // The 1e6 height leaves wrapping limited by the width alone; rounding up keeps a
        // fractional last line inside the frame.
        return std::ceil(
            QFontMetricsF(textFont()).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, value).height());
    }

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.setFont(textFont());
        // The white copy has to be drawn first, as the grey text is painted over it.
        painter.setPen(Qt::white);
        painter.drawText(bounds().translated(1, 1), Qt::TextWordWrap, text_);
        painter.setPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
        painter.drawText(bounds(), Qt::TextWordWrap, text_);
    }

private:
    QString text_;
};

vb::cells::Button* link(const QRectF& frame, const QString& title, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    auto cell = std::make_unique<QxLinkCell>(title);
    cell->setBordered(false);
    cell->setFont(vb::ui::look::font(11));
    button->setCell(std::move(cell));
    button->addCursorRect(button->bounds(), Qt::PointingHandCursor);
    return button;
}

// The colour set here is also the base colour of the scan lines: showScanLine reads font and
// colour back from the field and recolours only the digits.
QxHeaderTextField* label(const QRectF& frame, qreal size, QWidget* parent) {
    auto* field = new QxHeaderTextField(frame, parent);
    field->setFont(vb::ui::look::font(size));
    field->setTextColor(QColor(60, 66, 74));
    return field;
}

}  // namespace

// --- restart --------------------------------------------------------------------------------------

QxIntroductRestart QxIntroductRestart::system() {
    // Each step is a separate function, so a caller can replace or empty one; sureChangeLanguage
    // runs them in the order they are set here.
    QxIntroductRestart steps;
    steps.closeConnection = [] { QxNetClient::shareClient()->closeConnection(); };
    // The application delegate hears it as the monitor's own quitting: it
    // neither relaunches the monitor nor releases the link at quit.
    steps.minApplicationWillTerminate = [] {
        vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("MinApplicationWillTerminate"));
    };
    steps.terminateMonitor = [] {
        // Without a running monitor there is nothing to terminate and the step does nothing.
        if (const auto monitor = monitorRunningApplication()) vb::workspace::terminate(monitor->pid);
    };
    // A detached process outlives its parent, so the new instance can start before this one
    // leaves.
    steps.relaunchApplication = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    // exit() only tells the event loop to end and then returns, so code after this step still
    // runs.
    steps.terminateApplication = [] { QCoreApplication::exit(0); };
    return steps;
}

// --- the panel ------------------------------------------------------------------------------------

const QStringList& QxIntroductViewController::languages() {
    // The position in this list is the tag used by the popup, showFlag and lastLanguageTag_.
    // Reordering it is harmless to stored settings, since the defaults hold the codes and not the
    // positions.
    static const QStringList list = {"en", "ja", "fr", "es", "zh-Hans", "ko"};
    return list;
}

QxIntroductViewController::QxIntroductViewController(vb::UserDefaults& defaults, vb::NotificationCenter* center,
                                                     QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      restart_(QxIntroductRestart::system()),
      diskSizeReader_([] { return quint64(QStorageInfo(vb::root::hostPath(QStringLiteral("/"))).bytesTotal()); }) {
    // The callback captures this, so the destructor has to remove the observer.
    center_.addObserver(this, QStringLiteral("ReloadIntrodutNotify"), nullptr,
                        [this](const vb::Notification& n) { reloadDisplayData(n.userInfo); });
}

QxIntroductViewController::~QxIntroductViewController() {
    // Notifications and timer are stopped before the views go, because both callbacks write into
    // the text fields.
    center_.removeObserver(this);
    if (refreshTimer_) refreshTimer_->invalidate();
    // The window and the view are created without a parent widget, so the panel deletes them
    // itself. If loadView never ran there is nothing to delete.
    delete relaunchWindow_.data();
    delete view_.data();
}

vb::ui::View* QxIntroductViewController::view() {
    if (!view_) loadView();
    return view_;
}

void QxIntroductViewController::loadView() {
    // Coordinates count from the bottom edge, so larger y values are higher up. The block
    // positions given here are provisional: resetIntroductViewPos places both blocks at the end of
    // loading.
    view_ = new vb::ui::View(QRectF(0, 0, kPanelWidth, 420), nullptr);
    view_->setAutoresizingMask(vb::ui::ViewWidthSizable);

    // The introduction: picture and title, the explanation under them.
    introductView_ = new vb::ui::View(QRectF(0, 0, kPanelWidth, 80), view_);
    selectImageView_ = new QxHeaderImageView(QRectF(10, 54, 24, 24), introductView_);
    selectTextField_ = label(QRectF(40, 56, kPanelWidth - 48, 20), 13, introductView_);
    selectTextField_->setFont(vb::ui::look::boldFont(13));
    auto* explanation = new ExplanationView(QRectF(10, 4, kPanelWidth - 20, 46), introductView_);
    textView_ = explanation;

    // The information.
    infoView_ = new vb::ui::View(QRectF(0, 0, kPanelWidth, 190), view_);
    totalCleanText_ = label(QRectF(10, 168, kPanelWidth - 20, 18), 12, infoView_);
    progressBar_ = new QxProgressBar(QRectF(10, 156, kPanelWidth - 20, 8), infoView_);
    progressBar_->setBackColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    progressBar_->setFullColor(kLinkBlue);
    detectedCountText_ = label(QRectF(10, 132, 60, 18), 12, infoView_);
    showSecurityButton_ = link(QRectF(70, 132, kPanelWidth - 80, 18), local("Right-1-13"), infoView_);
    connect(showSecurityButton_, &vb::cells::Button::clicked, this, [this] { showSecurityLogs(nullptr); });
    // This row covers y 90 to 126: the link from 90 to 108, its text above it.
    auto* quick = new vb::ui::View(QRectF(0, 90, kPanelWidth, 36), infoView_);
    lastQuickScanDayText_ = label(QRectF(10, 18, kPanelWidth - 20, 18), 12, quick);
    quickScanButton_ = link(QRectF(10, 0, kPanelWidth - 20, 18), local("Right-1-14"), quick);
    connect(quickScanButton_, &vb::cells::Button::clicked, this, [this] { startQuickScan(nullptr); });
    // The full-scan line sits in a holder of its own and rises by 15 when the
    // quick-scan link above it is hidden.
    auto* fullHolder = new vb::ui::View(QRectF(0, 52, kPanelWidth, 51), infoView_);
    // The holder is 51 high for a line of 36, which leaves just the 15 points of travel. Raised,
    // the line reaches y 52 + 15 + 36 = 103, into the strip of the hidden quick-scan link but
    // below the quick-scan text at 108.
    fullScanView_ = new vb::ui::View(QRectF(0, 0, kPanelWidth, 36), fullHolder);
    lastScanDayText_ = label(QRectF(10, 18, kPanelWidth - 20, 18), 12, fullScanView_);
    scanTrojanButton_ = link(QRectF(10, 0, kPanelWidth - 20, 18), local("Right-1-15"), fullScanView_);
    connect(scanTrojanButton_, &vb::cells::Button::clicked, this, [this] { startScanTrojan(nullptr); });

    auto* mail = link(QRectF(10, 30, 56, 16), local("Right-1-16"), infoView_);
    connect(mail, &vb::cells::Button::clicked, this, [this] { sendMailAction(nullptr); });
    auto* join = link(QRectF(66, 30, 60, 16), local("Right-1-17"), infoView_);
    connect(join, &vb::cells::Button::clicked, this, [this] { joinAction(nullptr); });
    auto* feedback = link(QRectF(126, 30, 60, 16), local("Right-1-18"), infoView_);
    connect(feedback, &vb::cells::Button::clicked, this, [this] { vistFaceBoock(nullptr); });

    languageImageView_ = new QxHeaderImageView(QRectF(10, 6, 16, 11), infoView_);
    auto* popupHolder = new vb::ui::View(QRectF(32, 2, 120, 22), infoView_);
    languagePopUpButton_ = new QComboBox(popupHolder);
    languagePopUpButton_->setGeometry(0, 0, 120, 22);
    languagePopUpButton_->setFont(vb::ui::look::font(11));
    // Items are added in list order, so an item's index equals its tag; the handlers below rely on
    // that.
    for (int tag = 0; tag < languages().size(); ++tag)
        languagePopUpButton_->addItem(local(qPrintable("Language-" + languages()[tag])), tag);
    // activated is sent for a user's choice only. Setting the index from code, as loading and
    // cancelling do, therefore does not open the restart question.
    connect(languagePopUpButton_, &QComboBox::activated, this, [this](int index) { changeLanguageAction(index); });

    // The restart question.
    relaunchWindow_ = new vb::ui::Window(QRectF(0, 0, 320, 110), vb::ui::TitledWindowMask);
    vb::ui::View* sheet = relaunchWindow_->contentView();
    sheet->setBackgroundColor(Qt::white);
    auto* question = label(QRectF(20, 64, 280, 22), 13, sheet);
    question->setStringValue(local("Right-1-19"));
    auto* sure = new vb::cells::Button(QRectF(210, 16, 90, 28), sheet);
    sure->setTitle(local("Right-1-20"));
    connect(sure, &vb::cells::Button::clicked, this, [this] { sureChangeLanguage(nullptr); });
    auto* cancel = new vb::cells::Button(QRectF(110, 16, 90, 28), sheet);
    cancel->setTitle(local("Home-quick-4"));
    connect(cancel, &vb::cells::Button::clicked, this, [this] { cancelChangeLanguage(nullptr); });

    // Stays empty until a notification brings "DetectedFileCount".
    detectedCountText_->setStringValue(QString());
    showTotalCleanInfo();
    // The lines count calendar days, so a panel left open would go stale after midnight; the
    // hourly run corrects "today" to one day within an hour.
    refreshTimer_ = vb::Timer::repeating(
        std::chrono::seconds(3600),
        [this] {
            showLastFullScanInfo();
            showLastQuickScanInfo();
        },
        this);
    // Fills the lines at once instead of waiting for the timer.
    showLastFullScanInfo();
    showLastQuickScanInfo();
    resetIntroductViewPos(false);

    // The first entry is the preferred language; an empty list gives an empty string, which
    // matches no tag.
    const QString first = defaults_.stringArrayForKey(QxKey::AppleLanguages).value(0);
    // The match is exact: "en" is found, "en-US" is not and leaves the popup without a selection.
    const qsizetype tag = languages().indexOf(first);
    if (tag >= 0) {
        // Kept so that cancelChangeLanguage can put the popup and the flag back.
        lastLanguageTag_ = tag;
        languagePopUpButton_->setCurrentIndex(int(tag));
        showFlag(int(tag));
    } else {
        languagePopUpButton_->setCurrentIndex(-1);
    }
}

// Shows the item's picture, title and explanation, then lays the blocks out again for the new text
// height. A null item is stored and counted, but what the panel shows stays as it was.
void QxIntroductViewController::reloadIntroductView(const QxTrackItemRef& item, bool isAnimation) {
    item_ = item;
    animation_ = isAnimation;
    ++reloads_;
    // Called for its side effect: it creates the widgets used below if they do not exist yet.
    view();
    if (!item) return;
    const QString key = item->introductionKey;
    const QString picture = item->introductionPicture;
    imageName_ = picture;
    selectImageView_->setImage(picture.isEmpty() ? QImage() : image(picture));
    selectTextField_->setStringValue(item->title);
    // An item without a key keeps the previous explanation on show.
    if (!key.isEmpty()) {
        explanation_ = QXLOCALESTRING(key);
        // The cast holds because loadView puts nothing but an ExplanationView into textView_.
        static_cast<ExplanationView*>(textView_.data())->setText(explanation_);
    }
    resetIntroductViewPos(isAnimation);
}

// Stacks the blocks from the top down, with the upper block's height following the explanation.
// Needs the widgets from loadView.
void QxIntroductViewController::resetIntroductViewPos(bool animate) {
    const qreal panelHeight = view_->bounds().height();
    const QRectF textFrame = textView_->frame();
    const qreal t = ExplanationView::heightFor(explanation_, textFrame.width());
    // The text keeps its top edge inside the upper block; the block grows downwards.
    const qreal head = 30;
    // With a panel height of 420 and a text height of 28, the block is 28 + 10 + 30 = 68 high and
    // starts at 420 - 30 - 68 = 322.
    const QRectF intro(0, panelHeight - kTopMargin - (t + 10 + head), introductView_->frame().width(), t + 10 + head);
    // The text starts 4 above the block's bottom, so its top is always 36 below the block's top,
    // whatever t is.
    textView_->setFrame(QRectF(textFrame.x(), 4, textFrame.width(), t));
    selectImageView_->setFrameOrigin(QPointF(10, intro.height() - 26));
    selectTextField_->setFrameOrigin(QPointF(40, intro.height() - 24));
    // Hangs directly under the upper block: in the example above, 322 - 190 = 132.
    const QRectF info(0, intro.y() - infoView_->frame().height(), infoView_->frame().width(),
                      infoView_->frame().height());
    if (animate && view_->isVisible()) {
        vb::ui::animateFrame(introductView_, intro, 0.25);
        vb::ui::animateFrame(infoView_, info, 0.25);
    } else {
        introductView_->setFrame(intro);
        infoView_->setFrame(info);
    }
}

// Counts local calendar dates, not spans of 24 hours: from 23:50 to 00:10 the next day is 1. The
// result is negative when `to` lies on an earlier date.
qint64 QxIntroductViewController::daysBetweenDate(const QDateTime& from, const QDateTime& to) {
    return from.toLocalTime().date().daysTo(to.toLocalTime().date());
}

// May arrive before the panel was ever shown, so view() comes first to create the fields.
void QxIntroductViewController::reloadDisplayData(const QVariantMap& userInfo) {
    view();
    showTotalCleanInfo();
    showLastFullScanInfo();
    showLastQuickScanInfo();
    // A notification without this key leaves the last count standing.
    if (userInfo.contains(QStringLiteral("DetectedFileCount")))
        detectedCountText_->setStringValue(
            QString::number(userInfo.value(QStringLiteral("DetectedFileCount")).toULongLong()));
}

void QxIntroductViewController::showTotalCleanInfo() {
    const quint64 cleaned = defaults_.objectForKey(QxKey::LastCleanerSize).toULongLong();
    totalCleanText_->setStringValue(convertSizeByB(cleaned));
    // The disk size is read once and kept; a reading of 0 is tried again on the next call.
    if (totalDiskSize_ == 0 && diskSizeReader_) totalDiskSize_ = diskSizeReader_();
    // Without a disk size there is no share to compute, so the bar is left alone and the division
    // by zero avoided.
    if (totalDiskSize_ == 0) return;
    float share = 0;
    // A small share is raised to 0.01 so that some of the bar shows: 1 GB of 500 GB is 0.002 and
    // becomes 0.01. Nothing cleaned stays at 0.
    if (cleaned != 0) share = std::max(float(double(cleaned) / double(totalDiskSize_)), 0.01f);
    progressBar_->setPercentage(share);
}

// Writes one scan line from a stored time in seconds since the epoch. It picks the never, today or
// days text, hides the scan link while the scan is recent, and colours the day number.
void QxIntroductViewController::showScanLine(QxHeaderTextField* field, vb::cells::Button* linkButton,
                                             QLatin1String timeKey, qint64 recentDays, const char* daysKey,
                                             const char* todayKey, const char* neverKey, bool movesFullScan) {
    const double time = defaults_.doubleForKey(timeKey);
    qint64 days = 0;
    QString line;
    if (time <= 0) {
        line = local(neverKey);
    } else {
        // Seconds become milliseconds for Qt. A stored time in the future, as after a clock
        // change, would give negative days and is held at 0.
        days = std::max<qint64>(0, daysBetweenDate(QDateTime::fromMSecsSinceEpoch(qint64(time * 1000)), vb::now()));
        line = days > 0 ? local(daysKey).replace(QStringLiteral("%ld"), QString::number(days)) : local(todayKey);
    }
    // A missing time also leaves days at 0, so time has to be tested too, or a scan that never ran
    // would pass as recent.
    const bool recent = time > 0 && days < recentDays;
    const QColor colour = recent ? kLinkBlue : kWarningRed;
    linkButton->setHidden(recent);
    if (movesFullScan) {
        const QPointF to(0, recent ? 15 : 0);
        // Animates only in a visible window; otherwise the line is simply put in its final place.
        if (view_->window() && view_->window()->isVisible())
            vb::ui::animateFrame(fullScanView_, QRectF(to, fullScanView_->frame().size()), 0.25);
        else
            fullScanView_->setFrameOrigin(to);
    }
    vb::ui::AttributedString styled(line, {field->font(), field->textColor()});
    const QString digits = QString::number(days);
    // Only the first occurrence of the number is coloured, and a text without it stays plain. For
    // today's and the never text the number looked for is "0".
    if (const qsizetype at = line.indexOf(digits); at >= 0) {
        vb::ui::TextAttributes a;
        a.foregroundColor = colour;
        styled.addAttributes(int(at), int(digits.size()), a);
    }
    field->setAttributedStringValue(styled);
}

// Passes true for the last argument because hiding this line's link opens the gap that the
// full-scan line moves into.
void QxIntroductViewController::showLastQuickScanInfo() {
    showScanLine(lastQuickScanDayText_, quickScanButton_, QxKey::LastQuickScanTime, kQuickScanRecentDays, "Right-1-11",
                 "Home-50-10", "Home-50-8", true);
}

// Its own link is the lowest part of its line, so hiding it moves nothing.
void QxIntroductViewController::showLastFullScanInfo() {
    showScanLine(lastScanDayText_, scanTrojanButton_, QxKey::LastScanTroajnTime, kFullScanRecentDays, "Right-1-12",
                 "Home-50-9", "Home-50-7", false);
}

// --- actions --------------------------------------------------------------------------------------

void QxIntroductViewController::showSecurityLogs(QObject*) {
    if (delegate_) delegate_->showSecurityLogs();
}
void QxIntroductViewController::startScanTrojan(QObject*) {
    if (delegate_) delegate_->startFullScanTrojan();
}
void QxIntroductViewController::startQuickScan(QObject*) {
    if (delegate_) delegate_->startQuickScan();
}

// The click is reported before the address is checked, so an invalid address is counted but not
// opened.
void QxIntroductViewController::openLink(const QUrl& url) {
    (usage_ ? usage_ : QxUserActionManager::shareManager())->webViewClick();
    if (url.isValid()) vb::workspace::openUrl(url);
}

void QxIntroductViewController::sendMailAction(QObject*) {
    openLink(QUrl(QStringLiteral("mailto:") + text(kSupportMail)));
}
void QxIntroductViewController::joinAction(QObject*) {
    openLink(QUrl(QxGlobalManager::sharedManager()->urlNewsLetterPage()));
}
void QxIntroductViewController::vistFaceBoock(QObject*) {
    openLink(QUrl(QxGlobalManager::sharedManager()->urlVelbrinFeedBackPage()));
}

// Changes the picture and flagName_ only; the popup and the stored language are left to the
// caller.
void QxIntroductViewController::showFlag(int tag) {
    if (tag < 0 || tag >= languages().size()) return;
    flagName_ = languages()[tag];
    languageImageView_->setImage(flagImage(flagName_));
}

void QxIntroductViewController::changeLanguageAction(int tag) {
    if (tag < 0 || tag >= languages().size()) return;
    // Choosing the language already stored first needs no restart, so no question is asked.
    if (languages()[tag] == defaults_.stringArrayForKey(QxKey::AppleLanguages).value(0)) return;
    // Previews the new flag while the question is open; nothing is stored yet.
    showFlag(tag);
    relaunchOpen_ = true;
    auto* window = qobject_cast<vb::ui::Window*>(view_->window());
    // The question is attached only to a visible window without another sheet. In the other cases
    // relaunchOpen_ alone records that it is pending.
    if (window && window->isVisible() && !window->attachedSheet()) window->beginSheet(relaunchWindow_);
}

// Closes the question and goes back to the language found at loading, or to an empty popup when
// none of the list matched.
void QxIntroductViewController::cancelChangeLanguage(QObject*) {
    if (vb::ui::Window* parent = relaunchWindow_->sheetParent())
        parent->endSheet(relaunchWindow_);
    else
        relaunchWindow_->orderOut();
    relaunchOpen_ = false;
    if (lastLanguageTag_ >= 0) {
        showFlag(int(lastLanguageTag_));
        languagePopUpButton_->setCurrentIndex(int(lastLanguageTag_));
    } else {
        languagePopUpButton_->setCurrentIndex(-1);
    }
}

// The choice is read from the popup on confirming. With no valid selection the question just
// closes, with nothing stored and no restart.
void QxIntroductViewController::sureChangeLanguage(QObject*) {
    if (vb::ui::Window* parent = relaunchWindow_->sheetParent())
        parent->endSheet(relaunchWindow_);
    else
        relaunchWindow_->orderOut();
    relaunchOpen_ = false;
    const int tag = languagePopUpButton_->currentIndex();
    if (tag < 0 || tag >= languages().size()) return;
    // The chosen language goes first and the others follow in list order as fallbacks: "fr" gives
    // fr, en, ja, es, zh-Hans, ko.
    QStringList order{languages()[tag]};
    for (const QString& code : languages())
        if (code != languages()[tag]) order << code;
    defaults_.setObject(order, QxKey::AppleLanguages);
    showFlag(tag);
    // Has to come before the relaunch, since the new process reads its language from the stored
    // defaults.
    defaults_.synchronize();
    // The order matters: the notification goes out before the monitor is terminated, so the
    // delegate already knows the quitting is intended, and the new instance is started before this
    // one ends. An empty step is skipped.
    if (restart_.closeConnection) restart_.closeConnection();
    if (restart_.minApplicationWillTerminate) restart_.minApplicationWillTerminate();
    if (restart_.terminateMonitor) restart_.terminateMonitor();
    if (restart_.relaunchApplication) restart_.relaunchApplication();
    if (restart_.terminateApplication) restart_.terminateApplication();
}
