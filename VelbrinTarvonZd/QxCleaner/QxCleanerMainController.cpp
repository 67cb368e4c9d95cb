/*
 * Runs the cleaner's main page: one panel per scan kind with a switch, a result line and a view
 * button, and below them the start, stop and remove buttons and a progress bar. The page does no
 * scanning or removing itself; a button turns the switches into a bit mask of kinds and passes it
 * to the scan delegate. What is visible and whether the switches can be used follows from the
 * state given to setCurrentDisplayStat. Progress reports come in through refreshProgress, which
 * also fetches the result texts from the main controller delegate. Construction has two steps,
 * build for the widgets and awakeFromNib for placing them and entering the start state, and the
 * second depends on the first.
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerMainController.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "QxUICommon/MondoSwitch/MondoSwitch.h"
#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace {

QString local(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// The page as laid out; the section's content area resizes it.
constexpr qreal kPageWidth = 748, kPageHeight = 473;
// The scroll area is 5 * 64 = 320 high, so the five panels fit without scrolling. That 5 is
// written out in build and in awakeFromNib; a further row in kLooks needs both changed.
constexpr qreal kPanelHeight = 64;
constexpr qreal kMargin = 30;
constexpr QSizeF kButtonSize(130, QxBaseImageUtil::kType1Height);
constexpr qreal kButtonsRowHeight = 36;  // the buttons stand in its middle

// Kinds are combined with | and tested with &, so each one has to be a bit of its own.
struct KindLook {
    int kind;
    const char* titleKey;
    const char* icon;
};
// In the panels' order.
constexpr KindLook kLooks[] = {
    {QxCleanerScanLogsCaches, "Cleaner-3-1", "logsCacheIcon"}, {QxCleanerScanLanguages, "Cleaner-4-1", "languageIcone"},
    {QxCleanerScanBinaries, "Cleaner-6-1", "binariesIcon"},    {QxCleanerScanBrowsers, "Cleaner-5-1", "browserIcon"},
    {QxCleanerScanPreferences, "Cleaner-7-1", "leftOverIcon"},
};
// The order in which the result texts are filled.
constexpr int kTextOrder[] = {QxCleanerScanLogsCaches, QxCleanerScanBinaries, QxCleanerScanLanguages,
                              QxCleanerScanBrowsers, QxCleanerScanPreferences};

// One kind's panel: its picture, its name and a line under it.
class QxScanKindPanel : public vb::ui::View {
public:
    // Created without a parent; awakeFromNib hangs the panel into the document view.
    QxScanKindPanel(const QRectF& frame, const QImage& icon, const QString& title)
        : View(frame, nullptr), icon_(icon), title_(title) {}
    bool isFlipped() const override { return true; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override {
        View::drawRect(painter, dirtyRect);
        const QRectF r = bounds();
        painter.setRenderHint(QPainter::Antialiasing);
        // In a panel 64 high the picture starts at (64 - 40) / 2 = 12. The name takes 10 to 30
        // from the top, which leaves room for the result label that build places at 34.
        if (!icon_.isNull()) painter.drawImage(QRectF(16, (r.height() - 40) / 2, 40, 40), icon_);
        painter.setPen(QColor(0x22, 0x2a, 0x33));
        painter.setFont(vb::ui::look::boldFont(13));
        painter.drawText(QRectF(70, 10, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, title_);
        painter.setPen(QColor(0xe2, 0xe6, 0xea));
        // The half pixel puts the one-pixel separator on the centre of the bottom pixel row; on a
        // whole coordinate antialiasing would smear it over two rows.
        painter.drawLine(QPointF(10, r.height() - 0.5), QPointF(r.width() - 10, r.height() - 0.5));
    }

private:
    QImage icon_;
    QString title_;
};

class QxFlippedView : public vb::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Only the image is shown, so the title set here is not drawn as text. It is kept until
// awakeFromNib paints it into the button's face.
vb::cells::Button* faceButton(const QRectF& frame, const QString& title, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setTitle(title);
    return button;
}

}  // namespace

QxCleanerMainController::QxCleanerMainController(vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Cleaner-9-5"), parent), defaults_(defaults) {
    // build must come first: awakeFromNib uses the first panel, the scroll view and the buttons
    // without checking them.
    build();
    awakeFromNib();
}

QxCleanerMainController::~QxCleanerMainController() = default;

void QxCleanerMainController::build() {
    auto* page = new QxFlippedView(QRectF(0, 0, kPageWidth, kPageHeight), nullptr);
    page->setAutoresizesSubviews(true);
    page->setBackgroundColor(Qt::white);

    scrollView_ = new QScrollArea(page);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setWidgetResizable(false);
    scrollView_->setGeometry(int(kMargin), 14, int(kPageWidth - 2 * kMargin), int(5 * kPanelHeight));
    // Has no parent yet; the scroll area takes ownership when awakeFromNib calls setWidget. Its
    // height of one panel is provisional and is set to the full 320 there.
    documentView_ = new QxFlippedView(QRectF(0, 0, kPageWidth - 2 * kMargin, kPanelHeight), nullptr);
    documentView_->setBackgroundColor(Qt::white);

    const qreal panelWidth = kPageWidth - 2 * kMargin;
    for (const KindLook& look : kLooks) {
        Panel p;
        p.kind = look.kind;
        p.view = new QxScanKindPanel(
            QRectF(0, 0, panelWidth, kPanelHeight),
            vb::ui::imageNamed(vb::mainBundleIdentifier(), QString::fromLatin1(look.icon), 2.0), local(look.titleKey));
        p.text = new QLabel(p.view);
        p.text->setGeometry(70, 34, 360, 20);
        p.text->setFont(vb::ui::look::font(12));
        p.text->setStyleSheet(QStringLiteral("color: #2f7fc1;"));
        p.button = new vb::cells::Button(QRectF(panelWidth - 190, 18, 90, 28), p.view);
        p.button->setTitle(local("Cleaner-9-5-2"));
        // The button passes itself as sender, and viewResultAction finds the tab by comparing that
        // pointer with the panels' buttons.
        p.button->setAction([this](QObject* sender) { viewResultAction(sender); });
        p.modoSwitch = new MondoSwitch(QRectF(panelWidth - 80, 21, 57, 22), p.view);
        panels_ << p;
    }

    buttonsView_ = new QxFlippedView(QRectF(0, 14 + 5 * kPanelHeight + 20, kPageWidth, kButtonsRowHeight), page);
    buttonsView_->setAutoresizingMask(vb::ui::ViewWidthSizable);
    // All three buttons start at the same place, x = (748 - 130) / 2 = 309. They do not cover each
    // other because setCurrentDisplayStat shows them by state and moves start and remove when both
    // are visible.
    const qreal centred = (kPageWidth - kButtonSize.width()) * 0.5;
    const qreal top = (kButtonsRowHeight - kButtonSize.height()) * 0.5;
    startButton_ = faceButton(QRectF(QPointF(centred, top), kButtonSize), local("Cleaner-1-17"), buttonsView_);
    startButton_->setAction([this](QObject*) { userScanAction(); });
    stopButton_ = faceButton(QRectF(QPointF(centred, top), kButtonSize), local("Cleaner-1-19"), buttonsView_);
    stopButton_->setAction([this](QObject*) { cancelScanAction(); });
    removeButton_ = faceButton(QRectF(QPointF(centred, top), kButtonSize), local("Cleaner-1-18"), buttonsView_);
    removeButton_->setAction([this](QObject*) { removeAllAction(); });

    progress_ = new QProgressBar(page);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    // Inset by 100 more than the panels on each side: it starts at 130 and is 748 - 60 - 200 = 488
    // wide.
    progress_->setGeometry(int(kMargin + 100), int(buttonsView_->frame().bottom() + 18),
                           int(kPageWidth - 2 * kMargin - 200), 10);
    setView(page);
}

void QxCleanerMainController::awakeFromNib() {
    // The panels, logs at the top, in the scroll view's document view.
    const qreal height = panels_.first().view->frame().height();
    documentView_->setFrameSize(QSizeF(documentView_->frame().width(), 5 * height));
    for (int i = 0; i < panels_.size(); ++i) {
        vb::ui::View* panel = panels_[i].view;
        // The document view is flipped, so y grows downwards and panel 0 is at the top, panel 1 at
        // 64, panel 2 at 128.
        panel->setFrameOrigin(QPointF(0, i * panel->frame().height()));
        documentView_->addSubview(panel);
    }
    scrollView_->setWidget(documentView_);
    scrollView_->verticalScrollBar()->setValue(0);

    panels_.first().modoSwitch->setBSelfRefresh(true);
    initQuickScanSwitchButton();
    setCurrentDisplayStat(QxCleanerDisplayStart);
    cleanerTextField();

    for (vb::cells::Button* button : {startButton_, removeButton_, stopButton_}) {
        // The title goes into the picture before it is cleared. A second pass over the same
        // buttons would find empty titles and draw faces without text.
        button->setImage(QxBaseImageUtil::baseButtonImage(1, button->bounds().size(), button->title()));
        button->setTitle(QString());
    }
}

// Matches exactly one kind; a mask of several kinds finds nothing and gives null, which the four
// lookups below pass on. The pointer leads into panels_ and holds only as long as that list is not
// changed.
const QxCleanerMainController::Panel* QxCleanerMainController::panel(int kind) const {
    for (const Panel& p : panels_)
        if (p.kind == kind) return &p;
    return nullptr;
}

MondoSwitch* QxCleanerMainController::switchOf(int kind) const {
    const Panel* p = panel(kind);
    return p ? p->modoSwitch : nullptr;
}
QLabel* QxCleanerMainController::resultTextOf(int kind) const {
    const Panel* p = panel(kind);
    return p ? p->text : nullptr;
}
vb::cells::Button* QxCleanerMainController::resultButtonOf(int kind) const {
    const Panel* p = panel(kind);
    return p ? p->button : nullptr;
}
vb::ui::View* QxCleanerMainController::panelOf(int kind) const {
    const Panel* p = panel(kind);
    return p ? p->view : nullptr;
}

// The bar counts in thousandths, so the value read back is rounded: 0.3337 was stored as 334 and
// returns as 0.334.
float QxCleanerMainController::progressValue() const { return float(progress_->value()) / 1000.f; }

// --- actions ---

void QxCleanerMainController::userScanAction() {
    // With no switch on, no scan starts and the state stays as it was; only the old result texts
    // are cleared.
    const int kinds = initCleanerType();
    if (kinds == 0) {
        cleanerTextField();
        return;
    }
    // The delegate is called before the state is set, so a state it sets during this call is
    // replaced by the page scan state. Without a delegate the page still changes to that state.
    if (scanDelegate_) scanDelegate_->startScanByType(kinds, false);
    setCurrentDisplayStat(QxCleanerDisplayPageScan);
    // A sender that has been set replaces the shared client entirely; the action is not sent
    // twice.
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

// The mask is built anew from the switches, which setCurrentDisplayStat disables for the length of
// a scan. The page stays in its scan state here and leaves it when setCurrentDisplayStat is next
// called.
void QxCleanerMainController::cancelScanAction() {
    if (scanDelegate_) scanDelegate_->stopScanByType(initCleanerType(), false);
}

// The switches can be used again after a scan, so the mask follows their position at the click and
// may differ from the kinds that were scanned.
void QxCleanerMainController::removeAllAction() {
    if (scanDelegate_) scanDelegate_->removeResultByType(initCleanerType(), false);
}

void QxCleanerMainController::viewResultAction(QObject* sender) {
    // The logs and caches tab serves for its own button and also for a null or unknown sender. The
    // null tests below keep a missing sender from matching a lookup that found no button.
    int tab = QxCleanerShowLogsCache;
    if (sender && sender == resultButtonOf(QxCleanerScanPreferences))
        tab = QxCleanerShowLeftOver;
    else if (sender && sender == resultButtonOf(QxCleanerScanBrowsers))
        tab = QxCleanerShowBrowser;
    else if (sender && sender == resultButtonOf(QxCleanerScanBinaries))
        tab = QxCleanerShowBinaries;
    else if (sender && sender == resultButtonOf(QxCleanerScanLanguages))
        tab = QxCleanerShowLanguage;
    if (mainControllerDelegate_) mainControllerDelegate_->showResultView(tab);
}

// --- the section's calls ---

int QxCleanerMainController::initCleanerType() const {
    int kinds = 0;
    for (const Panel& p : panels_)
        if (p.modoSwitch->isOn()) kinds |= p.kind;
    return kinds;
}

void QxCleanerMainController::initQuickScanSwitchButton() {
    // A missing key and an unusable value are treated differently: the first keeps the set below,
    // the second counts as 0. A number loses the bits outside QxCleanerScanAll.
    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    int included = QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries |
                   QxCleanerScanPreferences;  // absent: every kind but browser data
    if (stored.isValid())
        included = QxCleanerPageBook::storedNumber(stored) ? int(stored.toLongLong() & QxCleanerScanAll) : 0;
    for (const Panel& p : panels_) p.modoSwitch->setOn(!(included & p.kind), false);
}

// userScanAction reads its kinds from the switches, so these are set from the stored flags first.
// Choices made by hand on the page are overwritten.
void QxCleanerMainController::quickScan() {
    initQuickScanSwitchButton();
    userScanAction();
}

// Measures the row as it is now, since it widens with the page, and changes only the x of each
// button. With pair false the remove button is left where it was, as the states that ask for this
// hide it.
void QxCleanerMainController::placeButtons(bool pair) {
    const qreal W = buttonsView_->frame().width();
    const qreal w = startButton_->frame().width();
    const auto placeX = [](vb::cells::Button* b, qreal x) { b->setFrameOrigin(QPointF(x, b->frame().y())); };
    if (pair) {
        placeX(startButton_, (W - 2 * w) * 0.5);
        placeX(removeButton_, (W + 0.5 * w) * 0.5);
    } else {
        placeX(startButton_, (W - w) * 0.5);
    }
    placeX(stopButton_, (W - stopButton_->frame().width()) * 0.5);
}

void QxCleanerMainController::setCurrentDisplayStat(int stat) {
    // Stored before anything else because reloadResultTextField decides by it, and stored even for
    // a value the switch does not know.
    currentStat_ = stat;
    switch (stat) {
    case QxCleanerDisplayStart:
    case QxCleanerDisplayCleanEnd:
        progress_->setVisible(false);
        placeButtons(false);
        startButton_->setVisible(true);
        stopButton_->setVisible(false);
        removeButton_->setVisible(false);
        disEnableButton(true);
        break;
    // A checkup scan differs from a page scan in two points: the switches are first set from the
    // stored flags, and the stop button stays hidden. The rest is shared through the fallthrough.
    case QxCleanerDisplayCheckupScan: initQuickScanSwitchButton(); [[fallthrough]];
    case QxCleanerDisplayPageScan:
        progress_->setValue(0);
        progress_->setVisible(true);
        startButton_->setVisible(false);
        placeButtons(false);
        stopButton_->setVisible(stat == QxCleanerDisplayPageScan);
        removeButton_->setVisible(false);
        disEnableButton(false);
        cleanerTextField();
        break;
    // The texts are left alone so that the results stay readable beside the start and remove
    // buttons.
    case QxCleanerDisplayScanEnd:
        progress_->setVisible(false);
        placeButtons(true);
        startButton_->setVisible(true);
        stopButton_->setVisible(false);
        removeButton_->setVisible(true);
        disEnableButton(true);
        break;
    // No button is visible and the switches are disabled, so the page offers no way to stop or to
    // change the kinds while cleaning runs.
    case QxCleanerDisplayCleaning:
        progress_->setVisible(true);
        startButton_->setVisible(false);
        stopButton_->setVisible(false);
        removeButton_->setVisible(false);
        disEnableButton(false);
        break;
    default: break;  // stored only
    }
}

void QxCleanerMainController::refreshProgress(float value) {
    // The finite test comes first because clamp lets NaN through and lround has no defined result
    // for it. Infinity therefore shows as 0 and not as full, while 1.7 gives 1000, -0.2 gives 0
    // and 0.256 gives 256.
    const float shown = std::isfinite(value) ? std::clamp(value, 0.f, 1.f) : 0.f;
    progress_->setValue(int(std::lround(shown * 1000.f)));
    reloadResultTextField();
}

void QxCleanerMainController::reloadResultTextField() {
    // In the start state there are no results to show, so a late progress report cannot bring old
    // texts back.
    if (currentStat_ == QxCleanerDisplayStart) {
        cleanerTextField();
        return;
    }
    const int included = initCleanerType();
    for (int kind : kTextOrder) {
        if (!(included & kind)) continue;  // an excluded kind keeps its text
        const QString text = mainControllerDelegate_
                                 ? mainControllerDelegate_->stringWithResult(QxCleanerPageBook::tabOfKind(kind))
                                 : QString();
        // Used without a null check because each kind in kTextOrder also has a row in kLooks; keep
        // the two tables in step. Without a delegate the text becomes empty.
        resultTextOf(kind)->setText(text);
    }
}

// Clears the line of each panel, including kinds that are switched off and that
// reloadResultTextField would skip.
void QxCleanerMainController::cleanerTextField() {
    for (const Panel& p : panels_) p.text->clear();
}

// Acts on the switches and not on the buttons, and true enables them.
void QxCleanerMainController::disEnableButton(bool enable) {
    for (const Panel& p : panels_) p.modoSwitch->setEnable(enable);
}
