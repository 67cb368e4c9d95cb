/*
 * Runs the trojan page: a start view, a scan view with its hits, and two lists laid over them. A
 * scan starts from a button, a drop or a check-up notice; the scanner's threads hand progress and
 * hits to the main thread through handOff_, and scanEnded closes the run. Removal goes through
 * killTorjansAction or startCleanTrojan and closes in killTorjansEnd. userScan_ tells the page's
 * own work from the check-up's, removing_ and the running timer keep two jobs from overlapping,
 * and results_ holds the hits the list shows.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"

#include <algorithm>

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <utility>

#include "QxCell/QxOutlineCursor.h"
#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxSizeText.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxUICommon/QxCell/QxImageTextCell.h"
#include "QxUICommon/QxController/QxProgressBar.h"
#include "QxUICommon/QxTouchView/QxTouchView.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxCenterTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanShutDown.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/files/host_names.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

constexpr qreal kWidth = 600, kHeight = 440;
constexpr qreal kRowHeight = 24;
const QColor kLinkColor(60, 126, 218);
const QColor kCountColor(1, 183, 1);
constexpr double kWarnAfterSeconds = 604800;  // seven days

// The index is the action code a hit carries. Menu entries, cell texts and setTrojanProcess all go
// by it, so reordering the keys would change what a choice means.
const char* const kActionKeys[] = {"Security-trojan-act-0", "Security-trojan-act-1", "Security-trojan-act-2",
                                   "Security-trojan-act-3"};

QImage image(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

// A button whose title is drawn in its own colour (the page's links).
class LinkCell : public vb::cells::ButtonCell {
public:
    explicit LinkCell(QColor color) : color_(std::move(color)) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<LinkCell>(*this); }
    vb::ui::AttributedString attributedTitle() const override {
        // The colour follows the enabled state whenever the title is asked for, so setEnabled
        // alone turns the link grey and back.
        vb::ui::TextAttributes attributes(font(), isEnabled() ? color_ : QColor(160, 160, 160));
        return vb::ui::AttributedString(title(), attributes);
    }
    LinkCell(const LinkCell&) = default;

private:
    QColor color_;
};

vb::cells::Button* linkButton(const QRectF& frame, const QString& title, QWidget* parent) {
    auto* b = new vb::cells::Button(frame, parent);
    // The cell replaces the one the button was made with, so border, font and title are set on it
    // before it is handed over; the button is not asked to carry them across.
    auto cell = std::make_unique<LinkCell>(kLinkColor);
    cell->setBordered(false);
    cell->setImagePosition(vb::cells::ButtonCell::NoImage);
    cell->setFont(vb::ui::look::font(11));
    cell->setTitle(title);
    b->setCell(std::move(cell));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A main button: a type-1 face of its own size carrying its title, and no title.
vb::cells::Button* faceButton(const QRectF& frame, const QString& title, QWidget* parent) {
    auto* b = new vb::cells::Button(frame, parent);
    b->setBordered(false);
    b->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    b->setImage(qxButtonFace(frame.size(), title));
    b->setTitle(QString());
    return b;
}

QLabel* label(const QRect& geometry, qreal size, const QColor& color, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setGeometry(geometry);
    l->setFont(vb::ui::look::font(size, bold));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // Plain text keeps names and translated words from being read as markup. A label that needs
    // colours, such as currentScanPathText_, is switched to rich text afterwards and must then be
    // given escaped text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The update indicator: twelve strokes, the brightest one turning while it animates.
class Spinner : public vb::ui::View {
public:
    using View::View;
    // Runs from 0 to 11 and round again, moved on by the timer that checkUpdate starts. Drawing
    // reads it and leaves it as it is.
    int step = 0;
    bool animating = false;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c(bounds().width() / 2, bounds().height() / 2);
        const qreal r = std::min(c.x(), c.y());
        for (int i = 0; i < 12; ++i) {
            // The stroke that step names has age 0 and full opacity of 255; each further age takes
            // 18 off, so age 11 is drawn at 255 - 198 = 57. Adding 12 keeps the remainder from
            // going negative when i is below step.
            const int age = (i - step + 12) % 12;
            QPen pen(QColor(90, 90, 90, 255 - age * 18), 1.6, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(pen);
            // Twelve strokes stand 30 degrees apart. In the indicator's 18 by 18 frame the radius
            // is 9, so a stroke runs from 4.05 to 8.1 points off the centre.
            const qreal a = i * M_PI / 6;
            painter.drawLine(c + QPointF(std::sin(a), -std::cos(a)) * r * 0.45,
                             c + QPointF(std::sin(a), -std::cos(a)) * r * 0.9);
        }
        painter.restore();
    }
};

// The bottom bar of the scan view: Mac coordinates (y up), as the positions
// of its parts are given.
class BottomBar : public vb::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return false; }
};

}  // namespace

// A progress hand-off on its way to the main thread: the scanner's threads
// add to it until the main thread takes it (or a hit or the end closes it).
struct QxTrojanMainController::PendingProgress {
    Progress report;
    // Set under the mutex by whoever shows the hand-off, or by a new scan that drops it. The same
    // hand-off can reach takeProgress by more than one way, and this mark makes it count once.
    bool taken = false;
};

// What the scanner's threads share with the main thread: the one open
// progress hand-off, if any, and when the main thread last showed one.
struct QxTrojanMainController::HandOff {
    // Guards pending and the report inside it, as the scanner's threads change that report in
    // place while it waits.
    std::mutex mutex;
    std::shared_ptr<PendingProgress> pending;
    std::chrono::steady_clock::time_point lastTaken;  // main thread only
};

// What the caller leaves empty in services is filled with the real engine or shared manager, so
// the rest of the page calls services_ without asking. handOff_ is shared because
// scanTorjanProcess, on a scanner thread, works on its own copy of the pointer.
QxTrojanMainController::QxTrojanMainController(vb::UserDefaults& defaults, QxTrojanServices services, QObject* parent)
    : QObject(parent), defaults_(defaults), services_(std::move(services)), handOff_(std::make_shared<HandOff>()) {
    // Broker and centre come first: the observers and the registration further down use them
    // without a null check.
    if (!services_.broker) services_.broker = QxUserOperManager::sharedManager();
    if (!services_.center) services_.center = &vb::NotificationCenter::defaultCenter();
    if (!services_.startScan)
        services_.startScan = [this](const std::optional<QStringList>& paths, QxTorjanScanDelegate* d) {
            return scanner().startScan(paths, d);
        };
    if (!services_.startQuickScan)
        services_.startQuickScan = [this](QxTorjanScanDelegate* d) { return scanner().startQuickScan(d); };
    if (!services_.requestStop)
        services_.requestStop = [this] {
            // A stop asked for before a scanner exists does nothing, instead of making one just to
            // stop it.
            if (torjanScan_) torjanScan_->requestStop();
        };
    if (!services_.killTorjanItem)
        services_.killTorjanItem = [this](const QList<QxTorjanResultItemsRef>& hits, QxKillTorjansDelegate* d) {
            if (!killTorjans_) killTorjans_ = std::make_unique<QxKillTorjans>();
            return killTorjans_->killTorjanItem(hits, d);
        };
    if (!services_.startUpdate)
        services_.startUpdate = [this](QxAddTorjanDelegate* d) {
            if (!addTorjanItems_) addTorjanItems_ = std::make_unique<QxAddTorjanItems>();
            addTorjanItems_->startUpdate(d);
        };
    if (!services_.signaturesInstalled)
        services_.signaturesInstalled = [] { return !QxSqliteManager::dataBasePaths().isEmpty(); };
    if (!services_.countUsage)
        services_.countUsage = [](const QString& counter) { QxUserActionManager::shareManager()->count(counter); };
    if (!services_.sendExperience)
        services_.sendExperience = [](qint64 type) {
            QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::experienceWithType(type));
        };

    // The check-up: the coordinator names its participant as the notice's object.
    vb::NotificationCenter& center = *services_.center;
    // The check-up drives the page by these notices: the first readies the scan view, the second
    // starts a quick scan, the third stops it, and the last removes the hits. They arrive apart
    // from the page's own buttons, which go through startScan and killTorjansAction.
    center.addObserver(this, QString::fromLatin1(qxcheckup::ReadlyStartScanNotify), this,
                       [this](const vb::Notification&) { readlyScanTrojan(); });
    center.addObserver(this, QString::fromLatin1(qxcheckup::StartScanNotify), this,
                       [this](const vb::Notification&) { startScanTrojan(); });
    center.addObserver(this, QString::fromLatin1(qxcheckup::StopScanNotify), this,
                       [this](const vb::Notification& n) { stopScan(&n); });
    center.addObserver(this, QString::fromLatin1(qxcheckup::StartCleanNotify), this,
                       [this](const vb::Notification&) { startCleanTrojan(); });
    // Registered last, with services and observers in place, since the broker gets a pointer to
    // this page.
    services_.broker->updateOperObjs(this);
}

QxTrojanMainController::~QxTrojanMainController() {
    // The observers' callbacks hold this, so they go before anything they use is taken down.
    services_.center->removeObserver(this);
    stopTimer();
    if (spinner_) spinner_->invalidate();
    // The engines go first (their runs end), while the page still takes their reports.
    torjanScan_.reset();
    killTorjans_.reset();
    addTorjanItems_.reset();
    // The model's lambdas read results_ through this. A view with a parent is left for that parent
    // to delete, and its list must not go on asking a destroyed page for rows. The QPointer is
    // null if the model has already gone with its view.
    delete model_.data();
    if (view_ && !view_->parent()) delete view_.data();
}

QxTorjanScan& QxTrojanMainController::scanner() {
    // The scanner gets the same trust manager as the trust list and addFileToTrust, null included.
    if (!torjanScan_) torjanScan_ = std::make_unique<QxTorjanScan>(services_.trust);
    return *torjanScan_;
}

vb::ui::View* QxTrojanMainController::view() {
    if (!view_) loadView();
    return view_;
}

QxTrustFileController* QxTrojanMainController::trustFileController() {
    // Made when the list is first asked for and then kept. The page becomes its delegate at once,
    // because disApperaView is what brings the start view's parts back after the list closes.
    if (!trustFileController_) {
        trustFileController_ = std::make_unique<QxTrustFileController>(services_.trust);
        trustFileController_->setCommonDelegate(this);
    }
    return trustFileController_.get();
}

QxQuarantineFileController* QxTrojanMainController::quarantineFileController() {
    if (!quarantineFileController_) {
        quarantineFileController_ = std::make_unique<QxQuarantineFileController>(services_.quarantine);
        quarantineFileController_->setCommonDelegate(this);
    }
    return quarantineFileController_.get();
}

// --- views -------------------------------------------------------------------------------

void QxTrojanMainController::loadView() {
    auto* page = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    view_ = page;
    buildStartView();
    buildScanView();
    // Set-up, as the page wakes.
    torjanResultView_->setSortIndicator(FileNameColumn, QLatin1String(kAscendingSortIndicator));
    // The start view is put in by hand and noted in current_, which changeContentView later takes
    // as the view to replace and as the source of the frame.
    current_ = mainView_;
    view_->addSubview(mainView_);
    userScanView_->setTrojanDragDelegate(this);
    updateLastScanInfo();
    // Drawn once, at the back button's size, and kept: setStartScanState puts it on that button
    // when a scan leaves no hits.
    completeButtonImage_ = qxButtonFace(backButton_->frame().size(), qxSecText("Security-1-4-3"));
    refreshUpdateInfo();
    page->setLayout([this](QSizeF size) {
        // Both views are sized although one of them is off the page, so the other already fits
        // when it is brought in.
        for (vb::ui::View* v : {mainView_, scanView_})
            if (v) v->setFrame(QRectF(QPointF(), size));
        // isViewLoaded is asked before view(), which would otherwise build the whole list just to
        // size it. A list that does not lie on this page is left alone.
        if (quarantineFileController_ && quarantineFileController_->isViewLoaded() &&
            quarantineFileController_->view()->superview() == view_)
            quarantineFileController_->view()->setFrame(QRectF(QPointF(), size));
        if (trustFileController_ && trustFileController_->isViewLoaded() &&
            trustFileController_->view()->superview() == view_)
            trustFileController_->view()->setFrame(QRectF(QPointF(), size));
    });
}

void QxTrojanMainController::buildStartView() {
    auto* start = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    mainView_ = start;
    warningImageView_ = new QxTouchImageView(QRectF(30, 20, 48, 48), start);
    warningText_ = label(QRect(92, 22, 330, 24), 16, QColor(40, 40, 40), start, true);
    warningDetailText_ = label(QRect(92, 48, 330, 20), 12, QColor(110, 110, 110), start);
    quarantineButton_ = linkButton(QRectF(440, 24, 130, 18), qxSecText("Security-trojan-quarantine"), start);
    quarantineButton_->setAction([this](QObject* s) { showQuarantineFiles(s); });
    trustButton_ = linkButton(QRectF(440, 46, 130, 18), qxSecText("Security-trojan-trust"), start);
    trustButton_->setAction([this](QObject* s) { showTrustListFiles(s); });

    userScanView_ = new QxTrojanDragView(QRectF(30, 84, 540, 212), start);
    auto* hint = label(QRect(0, 150, 540, 20), 12, QColor(120, 120, 120), userScanView_);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    hint->setText(qxSecText("Security-trojan-drop"));
    // Clicks pass through the hint to the drop view, which opens the panel; the picture below is
    // set up the same way.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Empty until fileDragEnd puts the icon of the first dropped item here for a second.
    dropImageView_ = new QxTouchImageView(QRectF(246, 54, 48, 48), userScanView_);
    dropImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    quickButton_ =
        faceButton(QRectF(150, 317, 140, QxBaseImageUtil::kType1Height), qxSecText("Security-trojan-quick"), start);
    quickButton_->setAction([this](QObject* s) { quickScanAction(s); });
    fullButton_ =
        faceButton(QRectF(310, 317, 140, QxBaseImageUtil::kType1Height), qxSecText("Security-trojan-full"), start);
    fullButton_->setAction([this](QObject* s) { fullScanAction(s); });

    updateInfoView_ = new QxSecuirtyPageView(QRectF(30, 380, 540, 40), start);
    lastUpdateText_ = label(QRect(0, 10, 380, 20), 12, QColor(110, 110, 110), updateInfoView_);
    updateButton_ = linkButton(QRectF(390, 11, 120, 18), qxSecText("Security-trojan-update"), updateInfoView_);
    updateButton_->setAction([this](QObject* s) { checkUpdate(s); });
    auto* spinner = new Spinner(QRectF(392, 11, 18, 18), updateInfoView_);
    updateIndicator_ = spinner;
    // The hidden flag does double duty: updateSignatures reads it to tell whether an update is
    // running.
    spinner->setHidden(true);
    start->setLayout([this](QSizeF size) {
        const qreal w = size.width(), h = size.height();
        quarantineButton_->setFrameOrigin(QPointF(w - 160, 24));
        trustButton_->setFrameOrigin(QPointF(w - 160, 46));
        userScanView_->setFrame(QRectF(30, 84, w - 60, h - 228));
        // With a page of 600 by 440 the drop view is 540 by 212, and the picture stands at (246,
        // 54), as built above.
        dropImageView_->setFrameOrigin(QPointF((w - 60 - 48) / 2, (h - 228) / 2 - 52));
        // The hint is found by its type, so the drop view should hold no second QLabel. At a
        // height of 212 it stands at 106 + 44 = 150; in a low view the second term keeps its 20
        // points inside the lower edge.
        if (auto* text = userScanView_->findChild<QLabel*>())
            text->setGeometry(0, std::min(int(h - 228) / 2 + 44, int(h - 228) - 24), int(w - 60), 20);
        quickButton_->setFrameOrigin(QPointF(w / 2 - 150, h - 126));
        fullButton_->setFrameOrigin(QPointF(w / 2 + 10, h - 126));
        updateInfoView_->setFrame(QRectF(30, h - 60, w - 60, 40));
    });
}

void QxTrojanMainController::buildScanView() {
    auto* scan = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    scanView_ = scan;
    scanDisplayImage_ = new QxTouchImageView(QRectF(8, 12, 50, 50), scan);
    litteIconImage_ = new QxTouchImageView(QRectF(63, 18, 16, 16), scan);
    currentScanPathText_ = label(QRect(85, 16, 500, 20), 13, QColor(40, 40, 40), scan);
    // Rich text lets hitsHeadline colour its number. The price is that paths and other plain text
    // must be escaped before they are set here.
    currentScanPathText_->setTextFormat(Qt::RichText);
    scanTimeText_ = label(QRect(63, 42, 150, 18), 12, QColor(110, 110, 110), scan);
    scanCountText_ = label(QRect(220, 42, 220, 18), 12, QColor(110, 110, 110), scan);
    scanContentView_ = new QxSecuirtyPageView(QRectF(10, 72, 580, 296), scan);

    // The hits: detection, file with its icon, size, and the chosen action.
    auto* trojans = new QxSecuirtyPageView(QRectF(0, 0, 580, 296));
    scanTrojanView_ = trojans;
    torjanResultView_ = new QxTrojanOutlineView(trojans);
    torjanResultView_->setGeometry(0, 0, 580, 296);
    torjanResultView_->setStyleSheet(QStringLiteral("QTreeView { border: 1px solid #c8c8c8; }"));
    const QStringList titles = {qxSecText("Security-trojan-col-name"), qxSecText("Security-trojan-col-file"),
                                qxSecText("Security-trojan-col-size"), qxSecText("Security-trojan-col-action")};
    model_ = new QxFlatListModel(
        titles, [this] { return int(results_.items().size()); },
        [this](int row, int column, int role) -> QVariant {
            // The view may ask for a row the results no longer have, so the row is checked before
            // the hit is read.
            if (row < 0 || row >= results_.items().size()) return {};
            const QxTorjanResultItemsRef& hit = results_.items().at(row);
            if (role == Qt::DecorationRole && column == FileNameColumn) return hit->iconImage();
            if (role != Qt::DisplayRole) return {};
            if (column == PrcoessColumn) {
                const int action = hit->trojanProcess();
                // objectValue gives the action as its code; here the code becomes the menu's text.
                // A code outside 0 to 3 gives an empty string instead of reading past the four
                // keys.
                return action >= 0 && action < 4 ? qxSecText(kActionKeys[action]) : QString();
            }
            return objectValue(row, column);
        },
        torjanResultView_);
    torjanResultView_->setModel(model_);
    const qreal widths[] = {170, 190, 80, 120};
    for (int i = 0; i < 4; ++i) {
        torjanResultView_->setColumnTitle(i, titles.at(i));
        torjanResultView_->setColumnWidth(i, int(widths[i]));
        std::unique_ptr<vb::cells::Cell> cell;
        if (i == FileNameColumn) {
            auto text = std::make_unique<QxImageTextCell>();
            text->awakeFromNib();
            cell = std::move(text);
        } else {
            cell = std::make_unique<QxCenterTextCell>();
        }
        cell->setFont(vb::ui::look::font(12));
        if (i == PrcoessColumn) cell->setAttributedStringValue({});
        auto* cells = new vb::cells::CellDelegate(std::move(cell), torjanResultView_);
        cells->setRowHeight(kRowHeight);
        if (i == PrcoessColumn)
            cells->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
                // The pop-up's face: the chosen action with a small arrow.
                c.setAttributedStringValue(
                    vb::ui::AttributedString(index.data().toString() + QStringLiteral("  \u25BE"),
                                             vb::ui::TextAttributes(vb::ui::look::font(12), kLinkColor)));
            });
        torjanResultView_->setItemDelegateForColumn(i, cells);
    }
    torjanResultView_->awakeFromNib();
    QxOutlineCursor::install(torjanResultView_);
    connect(torjanResultView_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        // The row is stored on the press, ahead of the double click and the menu choice that read
        // it.
        clickedRow_ = index.row();
        if (index.column() == PrcoessColumn) showActionMenu(index.row());
    });
    connect(torjanResultView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { realInFinder(torjanResultView_); });
    connect(torjanResultView_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { outlineViewDidClickTableColumn(column); });
    actionMenu_ = new QMenu(torjanResultView_);
    for (int code = 0; code < 4; ++code) {
        QAction* a = actionMenu_->addAction(qxSecText(kActionKeys[code]));
        a->setData(code);
        // The code is captured for each entry by itself. The hit it applies to is found at the
        // time of the choice, through clickedRow_.
        connect(a, &QAction::triggered, this, [this, code] { processChangeAction(code); });
    }

    // Nothing found.
    auto* safe = new QxSecuirtyPageView(QRectF(0, 0, 580, 296));
    safeView_ = safe;
    auto* safeImage = new QxTouchImageView(QRectF(250, 70, 80, 80), safe);
    safeImage_ = safeImage;
    safeImage->setImage(image("security_good"));
    auto* safeText = label(QRect(0, 166, 580, 24), 15, QColor(60, 60, 60), safe);
    safeText_ = safeText;
    safeText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    safeText->setText(qxSecText("Security-trojan-safe"));
    // Shown when the scan had no signatures to look with.
    safeUpdateButton_ = linkButton(QRectF(230, 196, 120, 18), qxSecText("Security-trojan-update"), safe);
    safeUpdateButton_->setAction([this](QObject*) { updateSignatures(); });
    safeUpdateButton_->setHidden(true);
    safe->setLayout([this, safeImage, safeText](QSizeF size) {
        safeImage->setFrameOrigin(QPointF((size.width() - 80) / 2, size.height() / 2 - 78));
        safeText->setGeometry(0, int(size.height() / 2) + 18, int(size.width()), 24);
        safeUpdateButton_->setFrameOrigin(
            QPointF((size.width() - safeUpdateButton_->frame().width()) / 2, size.height() / 2 + 48));
    });
    trojans->setLayout(
        [this](QSizeF size) { torjanResultView_->setGeometry(vb::ui::pixelRect(QRectF(QPointF(), size))); });

    // The bar: progress, the shut-down box, and the buttons.
    bottomBar_ = new BottomBar(QRectF(0, 372, kWidth, 68), scan);
    scanProgressIndicator_ = new QxProgressBar(QRectF(9, 28, 360, 10), bottomBar_);
    scanProgressIndicator_->setBackColor(QColor(225, 229, 235));
    scanProgressIndicator_->setFullColor(QColor(64, 150, 230));
    shutDownButton_ = new vb::cells::Button(QRectF(9, 4, 160, 18), bottomBar_);
    shutDownButton_->setButtonType(vb::cells::ButtonCell::Switch);
    shutDownButton_->setBordered(false);
    shutDownButton_->setImagePosition(vb::cells::ButtonCell::ImageLeft);
    // Two pictures stand for the states of the box; scanEnded and killTorjansEnd read its state,
    // even while it is hidden.
    shutDownButton_->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("dv_check_off"), 2.0));
    shutDownButton_->buttonCell()->setAlternateImage(
        vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("dv_check_on"), 2.0));
    shutDownButton_->buttonCell()->setFont(vb::ui::look::font(12));
    shutDownButton_->buttonCell()->setAlignment(vb::cells::TextAlignmentLeft);
    shutDownButton_->setTitle(qxSecText("Security-trojan-shutdown"));
    cancelButton_ = faceButton(QRectF(480, 19, 100, 30), qxSecText("Security-trojan-cancel"), bottomBar_);
    cancelButton_->setAction([this](QObject* s) { stopAction(s); });
    cleanButton_ = faceButton(QRectF(195, 19, 100, 30), qxSecText("Security-trojan-clean"), bottomBar_);
    cleanButton_->setAction([this](QObject* s) { killTorjansAction(s); });
    backButton_ = linkButton(QRectF(310, 19, 100, 30), qxSecText("Security-1-9-7"), bottomBar_);
    backButton_->setAction([this](QObject* s) { backToMainView(s); });
    removeFileButon_ = linkButton(QRectF(470, 40, 110, 18), qxSecText("Security-trojan-remove"), scan);
    removeFileButon_->setAction([this](QObject* s) { killTorjansAction(s); });
    removeFileButon_->setHidden(true);
    // Beside the count of hits when the scan had no signatures to look with.
    hitsUpdateButton_ = linkButton(QRectF(470, 16, 110, 18), qxSecText("Security-trojan-update"), scan);
    hitsUpdateButton_->setAction([this](QObject*) { updateSignatures(); });
    hitsUpdateButton_->setHidden(true);
    scan->setLayout([this](QSizeF size) {
        const qreal w = size.width(), h = size.height();
        scanContentView_->setFrame(QRectF(10, 72, w - 22, h - 144));
        if (auto* shown = scanContentView_->subviews().value(0))
            shown->setFrame(QRectF(0, 0, w - 20 + (shown == scanTrojanView_ ? 2 : 0), h - 144));
        bottomBar_->setFrame(QRectF(0, h - 68, w, 68));
        // The bar leaves 240 points free: on a page 600 wide it runs from 9 to 369, and the cancel
        // button begins at 480.
        scanProgressIndicator_->setFrameSize(QSizeF(w - 240, 10));
        cancelButton_->setFrameOrigin(QPointF(w - 120, 19));
        removeFileButon_->setFrameOrigin(QPointF(w - 130, 40));
        hitsUpdateButton_->setFrameOrigin(QPointF(w - 130, 16));
    });
}

void QxTrojanMainController::setHeadView(vb::ui::View* headView) {
    headView_ = headView;
    // The head is shown together with the start view. Before the page's view is built nothing is
    // decided here, and changeContentView sets it at the next change.
    if (headView_ && view_) headView_->setHidden(current_ != mainView_);
}

// Swaps the page's content between the start and scan views. The incoming view takes over the
// frame of the outgoing one, which is detached but kept, so its state is still there when it
// returns. Asking for the view already shown changes nothing.
void QxTrojanMainController::changeContentView(vb::ui::View* v) {
    view();
    if (v->superview() == view_) return;
    const QRectF frame = current_ ? current_->frame() : view_->bounds();
    if (current_) current_->removeFromSuperview();
    v->setFrame(frame);
    view_->addSubview(v);
    // The new content goes beneath its siblings, so a list laid over the page stays on top when a
    // scan view comes in under it.
    v->lower();
    current_ = v;
    if (headView_) headView_->setHidden(v != mainView_);
}

// scanContentView_ holds one child at a time, the hits or the message that nothing was found, and
// its layout resizes the first child it has. The old child is therefore detached before the new
// one is added.
void QxTrojanMainController::changeScanView(vb::ui::View* v) {
    if (auto* shown = scanContentView_->subviews().value(0)) {
        if (shown == v) return;
        shown->removeFromSuperview();
    }
    const QSizeF size = scanContentView_->frame().size();
    v->setFrame(QRectF(0, 0, size.width() + (v == scanTrojanView_ ? 2 : 0), size.height()));
    scanContentView_->addSubview(v);
}

void QxTrojanMainController::setScanImage(const char* name) {
    scanDisplayImageName_ = QString::fromLatin1(name);
    scanDisplayImage_->setImage(image(name));
}

// Dresses the scan view for a running scan: empty progress, cancel shown, and the finishing
// buttons hidden. It starts nothing itself; startScan and readlyScanTrojan call it first.
void QxTrojanMainController::setScaningState() {
    // The box is cleared for each scan, since a tick left from an earlier one would shut the Mac
    // down after this one.
    shutDownButton_->setState(vb::cells::OffState);
    const bool box = scanType_ != QuickScan;
    shutDownButton_->setHidden(!box);
    // In the bottom bar y grows upwards: the box takes 4 to 22, so the progress bar goes above it
    // at 28. A quick scan has no box, and the bar drops to 21.
    scanProgressIndicator_->setFrameOrigin(QPointF(9, box ? 28 : 21));
    changeScanView(scanTrojanView_);
    cancelButton_->setHidden(false);
    backButton_->setHidden(true);
    cleanButton_->setHidden(true);
    removeFileButon_->setHidden(true);
    scanProgressIndicator_->setHidden(false);
    scanProgressIndicator_->setPercentage(0);
}

// Lays out the bottom bar for when work is over, whatever the name suggests: after a scan and
// again after a removal. With hits left it offers clean and back side by side, without hits a
// single button in the middle.
void QxTrojanMainController::setStartScanState() {
    cancelButton_->setHidden(true);
    scanProgressIndicator_->setHidden(true);
    backButton_->setHidden(false);
    const qreal w = bottomBar_->frame().width(), h = bottomBar_->frame().height();
    const QSizeF clean = cleanButton_->frame().size(), back = backButton_->frame().size();
    if (results_.items().isEmpty()) {
        cleanButton_->setHidden(true);
        removeFileButon_->setHidden(true);
        // In a bar of 600 by 68 a button of 100 by 30 lands at (250, 19).
        backButton_->setFrameOrigin(QPointF((w - clean.width()) / 2, (h - back.height()) / 2));
        backButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
        backButton_->setImage(completeButtonImage_);
        backButton_->setTitle(QString());
        return;
    }
    cleanButton_->setHidden(false);
    removeFileButon_->setHidden(false);
    // With the same bar, clean goes to 300 - 100 - 5 = 195 and back to 310, so 15 points lie
    // between them.
    cleanButton_->setFrameOrigin(QPointF(w / 2 - clean.width() - 5, (h - clean.height()) / 2));
    backButton_->setFrameOrigin(QPointF(w / 2 + 10, (h - back.height()) / 2));
    // An image on the back button means an earlier result had no hits and turned it into a face
    // without a title. The link look and its title are put back; otherwise the button is already
    // right.
    if (!backButton_->image().isNull()) {
        backButton_->setImage(QImage());
        backButton_->setImagePosition(vb::cells::ButtonCell::NoImage);
        backButton_->setTitle(qxSecText("Security-1-9-7"));
    }
}

// Switches the headline, pictures and count between a running scan (true) and its result (false).
// For a result it tells apart three cases: hits, none but no signatures to look with, and none. It
// reads results_, scanFileCount_ and withoutSignatures_, so these must be final when false is
// passed.
void QxTrojanMainController::setScanControllerStat(bool scanning) {
    if (scanning) {
        // The small file icon takes 63 to 79, so the path begins at 85 while scanning. The result
        // has no icon, and its text moves left to 63.
        currentScanPathText_->move(85, currentScanPathText_->y());
        hitsUpdateButton_->setHidden(true);
    } else {
        // Written once more here, because the timer shows the count just once a second and may
        // have missed the last files.
        scanCountText_->setText(qxSecText("Security-1-7-1") + QString::number(scanFileCount_));
        const qsizetype hits = results_.items().size();
        if (hits > 0) {
            // The number first, coloured.
            const QFont f = warningDetailText_->font();
            currentScanPathText_->setFont(f);
            currentScanPathText_->setText(hitsHeadline(hits));
            // Hits do not mean the signatures were there, so the update link is offered beside
            // them too when they were missing.
            hitsUpdateButton_->setHidden(!withoutSignatures_);
            setScanImage("security_warning");
        } else if (withoutSignatures_) {
            // Not a clean bill: known trojans were not looked for.
            currentScanPathText_->setText(qxSecText("Security-trojan-no-signatures").toHtmlEscaped());
            safeText_->setText(qxSecText("Security-trojan-no-signatures-detail"));
            safeImage_->setImage(image("security_warning"));
            safeUpdateButton_->setHidden(false);
            changeScanView(safeView_);
            setScanImage("security_warning");
        } else {
            currentScanPathText_->setText(qxSecText("Security-1-5-2").toHtmlEscaped());
            safeText_->setText(qxSecText("Security-trojan-safe"));
            safeImage_->setImage(image("security_good"));
            safeUpdateButton_->setHidden(true);
            changeScanView(safeView_);
            setScanImage("security_good");
        }
        currentScanPathText_->move(63, currentScanPathText_->y());
        // The next run adds to this number from its first report and does not clear it at its
        // start, so it must return to zero here, after the text above has used it.
        scanFileCount_ = 0;
        setStartScanState();
    }
    reloadDataView();
}

// A removal borrows the bar of the scan. Cancel is shown but disabled until killTorjansEnd enables
// it again.
void QxTrojanMainController::setKillState() {
    cancelButton_->setHidden(false);
    cancelButton_->setEnabled(false);
    backButton_->setHidden(true);
    cleanButton_->setHidden(true);
    scanProgressIndicator_->setHidden(false);
    scanProgressIndicator_->setPercentage(0);
}

bool QxTrojanMainController::isUpdateIndicatorAnimating() const {
    // buildStartView puts a Spinner into updateIndicator_, which is what makes this cast valid
    // here and in the update methods.
    return updateIndicator_ && static_cast<Spinner*>(updateIndicator_)->animating;
}

// --- scans -------------------------------------------------------------------------------

bool QxTrojanMainController::isScanning() const { return loopUpdateTime_ && loopUpdateTime_->isValid(); }

// The timer is also the sign of a running scan, as isScanning asks whether it is valid. It stays
// valid until scanEnded stops it, so after a cancel a new scan is refused until the end of the old
// one has arrived.
void QxTrojanMainController::startTimer() {
    stopTimer();
    updateTimeCount_ = 0;
    loopUpdateTime_ = vb::Timer::repeating(
        std::chrono::seconds(1), [this] { updateScanProgress(); }, this);
}

void QxTrojanMainController::stopTimer() {
    if (loopUpdateTime_) loopUpdateTime_->invalidate();
}

void QxTrojanMainController::postTrojanScanNotify(bool running) {
    // The flag travels in the notice's info under the key "object", while the notice's own object
    // is null.
    services_.center->postNotificationName(QStringLiteral("TrojanScanNotify"), nullptr, {{"object", running}});
}

// The scan view is shown before the check, so pressing the button during a scan or a removal leads
// back to the running work instead of starting a second one.
void QxTrojanMainController::quickScanAction(QObject*) {
    view();
    changeContentView(scanView_);
    if (isScanning() || removing_) return;
    scanType_ = QuickScan;
    // No paths are given; the kind of scan is read from scanType_, which must be set before this
    // call.
    startScan(std::nullopt);
    services_.countUsage(QStringLiteral("quickTrojanScan"));
    services_.sendExperience(QxExperienceInfo::UserActionType);
}

void QxTrojanMainController::fullScanAction(QObject*) {
    view();
    changeContentView(scanView_);
    if (isScanning() || removing_) return;
    scanType_ = FullScan;
    startScan(std::nullopt);
    services_.countUsage(QStringLiteral("fullTrojanScan"));
}

// Repeats the last kind of scan. For a path scan that means the paths kept in droppedPaths_; the
// other kinds take none.
void QxTrojanMainController::scanAction(QObject*) {
    if (isScanning() || removing_) return;
    startScan(scanType_ == PathScan ? std::optional<QStringList>(droppedPaths_) : std::nullopt);
}

// Shows the dropped item's icon for a second and then scans the paths. A drop during other work
// just brings up the scan view, and an empty list is ignored.
void QxTrojanMainController::fileDragEnd(const QStringList& paths) {
    view();
    if (paths.isEmpty()) return;
    if (isScanning() || removing_) {
        changeContentView(scanView_);
        return;
    }
    dropImageView_->setImage(vb::workspace::iconImage(vb::workspace::iconForFile(paths.first()), 48));
    QPointer<QxTrojanMainController> self(this);
    vb::dispatch::asyncMainAfter(std::chrono::seconds(1), [self, paths] {
        // The page may be destroyed during the second of waiting, which the guarded pointer shows.
        if (!self) return;
        self->dropImageView_->setImage(QImage());
        self->changeContentView(self->scanView_);
        // Asked again, because a scan or a removal can have begun while the icon was shown. Its
        // scanType_ must not be overwritten.
        if (self->isScanning() || self->removing_) return;
        self->scanType_ = PathScan;
        self->droppedPaths_ = paths;
        self->startScan(paths);
        self->services_.countUsage(QStringLiteral("userTrojanScan"));
        self->services_.sendExperience(QxExperienceInfo::UserActionType);
    });
}

// Starts a scan the user asked for. The old hits, progress and open hand-off are cleared before
// the engine is called, since its threads may report at once. Callers have checked that nothing is
// running and have set scanType_. The check-up does not come this way.
void QxTrojanMainController::startScan(const std::optional<QStringList>& paths) {
    view();
    userScan_ = true;
    services_.broker->startUserOper(this);
    cancelButton_->setHidden(false);
    results_.clear();
    reloadDataView();
    updateInfoView_->setHidden(true);
    setScaningState();
    setScanControllerStat(true);
    currentScanPathText_->clear();
    setScanImage("scan_animation");
    {
        // A hand-off of an earlier run still on its way shows nothing.
        std::lock_guard lock(handOff_->mutex);
        // The main queue or a waiting timer may still hold the old hand-off. Marked as taken, it
        // makes takeProgress leave without touching the new run.
        if (handOff_->pending) handOff_->pending->taken = true;
        handOff_->pending.reset();
    }
    // The zero time stands for nothing shown yet, so deliverProgress shows the first report of
    // this run without waiting.
    handOff_->lastTaken = {};
    // Asked once, before the engine starts: the words of the result depend on what this run had to
    // look with.
    withoutSignatures_ = !services_.signaturesInstalled();
    if (scanType_ != QuickScan) {
        scanCountText_->setHidden(false);
        services_.startScan(paths, this);
    } else {
        // A quick scan shows no file count; the label still gets its text below, but hidden.
        scanCountText_->setHidden(true);
        services_.startQuickScan(this);
        litteIconImage_->setImage(image("quick_icon"));
    }
    scanCountText_->setText(qxSecText("Security-1-7-1") + QStringLiteral("0"));
    scanTimeText_->setText(qxSecText("Security-1-5-1") + QStringLiteral("00:00"));
    // From here on isScanning is true. The end of the scan comes back through the main thread's
    // queue, where scanEnded stops the timer again.
    startTimer();
    postTrojanScanNotify(true);
}

// Runs once a second during a scan. For full and path scans the reports just store the latest path
// and count, and this writes them, so the texts change once a second however many files pass. A
// quick scan moves only its clock here; its text is set as reports come in.
void QxTrojanMainController::updateScanProgress() {
    ++updateTimeCount_;
    scanTimeText_->setText(qxSecText("Security-1-5-1") + qxScanTimeText(updateTimeCount_));
    if (!curScanPath_.isEmpty() && scanType_ != QuickScan) {
        QIcon icon = vb::workspace::iconForFileType(QFileInfo(curScanPath_).suffix());
        // A file type without an icon of its own borrows the one for rtf, so the place beside the
        // path is not left empty.
        if (icon.isNull()) icon = vb::workspace::iconForFileType(QStringLiteral("rtf"));
        litteIconImage_->setImage(vb::workspace::iconImage(icon, 16));
        scanCountText_->setText(qxSecText("Security-1-7-1") + QString::number(scanFileCount_));
        // The label reads rich text: an unescaped name such as a<b>c would lose its middle.
        currentScanPathText_->setText(vb::markHostName(curScanPath_).toHtmlEscaped());
    }
}

// Called on the scanner's threads. It touches no widget: it merges the report into the open
// hand-off, or opens one and posts it to the main thread. While a hand-off waits, later reports
// add to it without posting, so the main queue gets one entry for many files.
bool QxTrojanMainController::scanTorjanProcess(float progress, const QString& item) {
    const std::shared_ptr<HandOff> handOff = handOff_;
    QPointer<QxTrojanMainController> self(this);
    // A null string marks the end of the scan. An empty but non-null string does not: it is
    // handled as ordinary progress.
    if (item.isNull()) {
        // The end: after the progress already on its way.
        std::shared_ptr<PendingProgress> before;
        {
            std::lock_guard lock(handOff->mutex);
            // Taking the open hand-off out closes it to further reports. It is then shown in the
            // same main-thread step as the end, ahead of it, so its files are in the count when
            // scanEnded writes it.
            before = std::exchange(handOff->pending, nullptr);
        }
        Progress end{progress, QString(), 0, true};
        vb::dispatch::asyncMain([self, before, end] {
            if (!self) return;
            if (before) self->takeProgress(before);
            self->scanTorjanProcessOnMainThread(end);
        });
        return false;
    }
    std::shared_ptr<PendingProgress> fresh;
    {
        std::lock_guard lock(handOff->mutex);
        if (handOff->pending) {
            // Three files reported before the main thread gets here leave one report: the path and
            // progress of the third, and files at 3. The paths in between are not shown, but they
            // are counted.
            Progress& open = handOff->pending->report;
            open.value = progress;
            open.item = item;
            ++open.files;
            return false;
        }
        fresh = std::make_shared<PendingProgress>();
        fresh->report = Progress{progress, item, 1, false};
        // Stored while the lock is held, so another thread reporting right after finds it and adds
        // to it instead of opening a second. The post to the main thread follows once the lock is
        // free.
        handOff->pending = fresh;
    }
    vb::dispatch::asyncMain([self, fresh] {
        if (self) self->deliverProgress(fresh);
    });
    return false;
}

// A scan reports every file; the page shows at most one progress hand-off a
// frame. One that comes sooner stays open (the reports keep adding to it) and
// is taken when the frame is over.
void QxTrojanMainController::deliverProgress(const std::shared_ptr<PendingProgress>& pending) {
    // Suppose the interval is 16 ms and the last report was shown 5.3 ms ago: 10.7 ms remain, and
    // the timer waits 11. The zero time, set by startScan, skips the wait.
    const auto due = handOff_->lastTaken + services_.progressInterval;
    const auto now = std::chrono::steady_clock::now();
    if (handOff_->lastTaken != std::chrono::steady_clock::time_point() && now < due) {
        // Rounded up, because a timer of whole milliseconds rounded down would fire before the
        // interval is over.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        // With this as context the timer's call is dropped if the page is destroyed first. A hit
        // or the end may take the hand-off in the meantime, and then the call finds it taken.
        QTimer::singleShot(wait, this, [this, pending] { takeProgress(pending); });
        return;
    }
    takeProgress(pending);
}

// Shows a hand-off once, on the main thread. The report is copied under the lock and shown after
// it is released, so the scanner's threads do not wait for the drawing.
void QxTrojanMainController::takeProgress(const std::shared_ptr<PendingProgress>& pending) {
    Progress report;
    {
        std::lock_guard lock(handOff_->mutex);
        if (pending->taken) return;
        // From here no thread adds to this report: it is also removed from handOff_ below, and the
        // next file opens a new one.
        pending->taken = true;
        report = pending->report;
        // A newer hand-off may already be open, after a hit closed this one. Clearing without the
        // comparison would lose the files counted there.
        if (handOff_->pending == pending) handOff_->pending.reset();
    }
    handOff_->lastTaken = std::chrono::steady_clock::now();
    scanTorjanProcessOnMainThread(report);
}

void QxTrojanMainController::addTorjanPath(const QxTorjanResultItemsRef& hit) {
    if (hit) hit->prepareIcon();  // here, on the scan's thread
    std::shared_ptr<PendingProgress> before;
    {
        // Progress after this hit goes in a hand-off of its own, behind the hit.
        std::lock_guard lock(handOff_->mutex);
        before = std::exchange(handOff_->pending, nullptr);
    }
    QPointer<QxTrojanMainController> self(this);
    vb::dispatch::asyncMain([self, before, hit] {
        if (!self) return;
        // Progress from before the hit is shown first, without waiting for the interval. Its own
        // queue entry or timer then finds it taken.
        if (before) self->takeProgress(before);
        self->addTorjanPathOnMainThread(hit);
    });
}

void QxTrojanMainController::addTorjanPathOnMainThread(const QxTorjanResultItemsRef& hit) {
    results_.append(hit);
    // The new hit goes to its place in the sort order, not to the end. The rows may shift, which
    // is why the reload also forgets the clicked row.
    reloadDataView();
}

// The one place where reports change the page. An ordinary report moves the bar and stores path
// and count; the end report goes on to scanEnded and adds no files.
void QxTrojanMainController::scanTorjanProcessOnMainThread(const Progress& report) {
    view();
    scanProgressIndicator_->setPercentage(report.value);
    if (report.end) {
        scanEnded();
        return;
    }
    curScanPath_ = report.item;
    // A report can stand for many files, so the number merged into it is added, not one.
    scanFileCount_ += report.files;
    if (scanType_ == QuickScan && !report.item.isEmpty()) currentScanPathText_->setText(report.item.toHtmlEscaped());
    // The check-up shows progress of its own, so it is told through the broker. A scan from the
    // page's buttons stays on the page.
    if (!userScan_)
        services_.broker->postProgressInfo(scanProgressIndicator_->percentage(), vb::markHostName(report.item), this);
}

// Closes a scan, finished or cancelled. Records and times are written first, then the broker is
// told, then a ticked shut-down box is acted on, and the view turns to the result last.
// userCancel_ and userScan_ are read on the way, so they are reset only after their last use.
void QxTrojanMainController::scanEnded() {
    postTrojanScanNotify(false);
    // A cancelled scan leaves no log entries and no scan times, since it did not look at
    // everything it was asked to.
    if (!userCancel_) {
        QxSecurityLogsManager& logs = services_.logs ? *services_.logs : QxSecurityLogsManager::sharedManager();
        logs.scanEnd(scanType_);
        logs.addScanLogsArray(results_.items());
        const double now = double(vb::now().toMSecsSinceEpoch()) / 1000.0;
        if (scanType_ == QuickScan) defaults_.setDouble(now, QxKey::LastQuickScanTime);
        // A full scan counts as a quick one too, so both times move. A path scan moves neither.
        if (scanType_ == FullScan) {
            defaults_.setDouble(now, QxKey::LastScanTroajnTime);
            defaults_.setDouble(now, QxKey::LastQuickScanTime);
            services_.sendExperience(14);
        }
        if (scanType_ != PathScan)
            services_.center->postNotificationName(QString::fromLatin1(qxcheckup::ReloadIntrodutNotify));
    }
    if (!userScan_) services_.broker->scanEndInfo(quint64(results_.items().size()), this);
    bool cleaning = false;
    // The box must be visible as well as ticked: a quick scan hides it. This has to be read before
    // the box is hidden below.
    if (!userCancel_ && userScan_ && !shutDownButton_->isHidden() && shutDownButton_->state() == vb::cells::OnState) {
        if (!results_.items().isEmpty()) {
            // The clean stays the page's own work: it ends with userOperEnd.
            killTorjansAction(nullptr);
            // False when the clean had nothing to remove by the engine: it then ran through
            // killTorjansEnd at once and is already over.
            cleaning = removing_;
        } else {
            QxTrojanShutDown::shutDownMac();
        }
    }
    shutDownButton_->setHidden(true);
    services_.broker->userOperEnd(this);
    // A removal still running needs the flag in killTorjansEnd, which clears it after telling the
    // broker that the page's own work is done.
    if (!cleaning) userScan_ = false;
    userCancel_ = false;
    litteIconImage_->setImage(QImage());
    setScanControllerStat(false);
    // The call above laid out the finishing buttons. With a removal under way they must give way
    // again to the disabled cancel button and the progress bar.
    if (removing_) setKillState();
    stopTimer();
}

// Serves both the check-up's notice and the page's own cancel, which passes null. A notice that
// names another participant is ignored. The stop is just a request: the start view returns at
// once, while scanEnded runs later, when the scanner reports its end.
void QxTrojanMainController::stopScan(const vb::Notification* notification) {
    if (notification && notification->object != this) return;
    services_.requestStop();
    backToMainView(nullptr);
}

void QxTrojanMainController::stopAction(QObject*) {
    // Set before the stop is requested, so that scanEnded finds it and leaves out the logs and
    // scan times.
    userCancel_ = true;
    services_.broker->resetHomeView();
    stopScan(nullptr);
}

// Returns to the start view and undoes what hid its parts: startScan hides the update line, a drop
// hides the anchor. The hits are kept in results_ until the next scan clears them.
void QxTrojanMainController::backToMainView(QObject*) {
    view();
    changeContentView(mainView_);
    updateInfoView_->setHidden(false);
    userScanView_->setHidden(false);
    services_.broker->resetHomeView();
}

// First step of the check-up: brings up the scan view and clears it as for a quick scan, but
// starts neither engine nor timer. startScanTrojan does that on the next notice and relies on the
// view being ready.
void QxTrojanMainController::readlyScanTrojan() {
    view();
    scanType_ = QuickScan;
    changeContentView(scanView_);
    results_.clear();
    reloadDataView();
    updateInfoView_->setHidden(true);
    setScaningState();
    setScanControllerStat(true);
    currentScanPathText_->clear();
    setScanImage("scan_animation");
    litteIconImage_->setImage(image("quick_icon"));
    scanCountText_->setHidden(true);
    scanTimeText_->setText(qxSecText("Security-1-5-1") + QStringLiteral("00:00"));
    // setScaningState shows the button, so it is hidden after that call.
    cancelButton_->setHidden(true);
}

// Second step of the check-up. Unlike startScan it leaves userScan_ alone; the end of the page's
// own work has cleared it, and while it is false progress, result and clean are reported to the
// broker.
void QxTrojanMainController::startScanTrojan() {
    view();
    postTrojanScanNotify(true);
    scanType_ = QuickScan;
    {
        std::lock_guard lock(handOff_->mutex);
        handOff_->pending.reset();
    }
    // Read for this run too, since the result texts of setScanControllerStat depend on it whoever
    // started the scan.
    withoutSignatures_ = !services_.signaturesInstalled();
    services_.startQuickScan(this);
    startTimer();
}

// --- results -----------------------------------------------------------------------------

QVariant QxTrojanMainController::objectValue(int row, int column) const {
    // Bad rows give an empty value, so callers need no check of their own before asking.
    if (row < 0 || row >= results_.items().size()) return {};
    const QxTorjanResultItems& hit = *results_.items().at(row);
    switch (column) {
    case TorjanNameColumn: return QxTrojanResultList::detectionName(hit);
    case FileNameColumn: return vb::markHostName(QFileInfo(hit.path()).fileName());
    case FileSizeColumn: return stringFromFileSize(hit.fileSize());
    // The bare code, not its text; the model's lambda turns it into words for display.
    case PrcoessColumn: return hit.trojanProcess();
    default: return {};
    }
}

// Sorts the hits and then refreshes the list, in this order, because the rows are read from
// results_ by position. Whatever adds, removes or reorders hits must end here.
void QxTrojanMainController::reloadDataView() {
    results_.sort();
    // Before the view is built there is no list to refresh, but the hits are sorted already.
    if (!model_) return;
    model_->reload();
    torjanResultView_->reloadData();
    // The remembered row may now belong to another hit. A menu choice made after a reload
    // therefore changes nothing instead of changing the wrong one.
    clickedRow_ = -1;
}

void QxTrojanMainController::outlineViewDidClickTableColumn(int column) {
    view();
    QxTrojanResultList::Order key = QxTrojanResultList::NoKey;
    switch (column) {
    case TorjanNameColumn: key = QxTrojanResultList::ByTrojanName; break;
    case FileNameColumn: key = QxTrojanResultList::ByFileName; break;
    case FileSizeColumn: key = QxTrojanResultList::BySize; break;
    default: break;
    }
    // clickHeader keeps key and direction inside results_ and returns the mark to show; the reload
    // below sorts by them. The action column has no key, so marks and order stay as they are.
    const QString indicator = results_.clickHeader(key);
    if (key == QxTrojanResultList::NoKey) return;
    for (int c : {int(TorjanNameColumn), int(FileNameColumn), int(FileSizeColumn)})
        torjanResultView_->setSortIndicator(c, QString());
    torjanResultView_->setSortIndicator(column, indicator);
    reloadDataView();
}

void QxTrojanMainController::showActionMenu(int row) {
    const QRect cell = torjanResultView_->visualRect(model_->index(row, PrcoessColumn));
    actionMenu_->popup(torjanResultView_->viewport()->mapToGlobal(cell.bottomLeft()));
    // popup returns without waiting for a choice, so the row is in place by the time
    // processChangeAction reads it.
    clickedRow_ = row;
}

void QxTrojanMainController::processChangeAction(qint64 tag) {
    if (clickedRow_ < 0 || clickedRow_ >= results_.items().size()) return;
    results_.items().at(clickedRow_)->setTrojanProcess(int32_t(tag));
    // Just the model is refreshed. reloadDataView would also sort and forget the clicked row,
    // which the same hit may still need for another choice.
    if (model_) model_->reload();
}

void QxTrojanMainController::realInFinder(QObject*) {
    int row = clickedRow_;
    // After a reload no row is remembered, so the current row of the list stands in for it.
    if (row < 0 && torjanResultView_ && torjanResultView_->selectionModel() &&
        torjanResultView_->selectionModel()->currentIndex().isValid())
        row = torjanResultView_->selectionModel()->currentIndex().row();
    if (row < 0 || row >= results_.items().size()) return;
    vb::workspace::revealPath(results_.items().at(row)->path());
}

// --- removal -----------------------------------------------------------------------------

void QxTrojanMainController::addFileToQuarantine(const QxTorjanResultItemsRef& hit,
                                                 QList<QxTorjanResultItemsRef>& done) {
    if (!hit) return;
    QxQuarantineFileManager& quarantine =
        services_.quarantine ? *services_.quarantine : QxQuarantineFileManager::sharedManager();
    // A hit that could not be moved stays out of done, and so stays in the list for another try.
    if (quarantine.addQuarantineItem(*hit))
        done.append(hit);
    else
        vb::logAt(vb::LogLevel::Warning, "security", "%s could not be put into quarantine",
                  qPrintable(vb::markHostName(hit->path())));
}

void QxTrojanMainController::addFileToTrust(const QxTorjanResultItemsRef& hit, QList<QxTorjanResultItemsRef>& done) {
    if (!hit) return;
    QxTrustFileManager& trust = services_.trust ? *services_.trust : QxTrustFileManager::sharedManager();
    // A failure is logged and leaves before the scan log is written, so that log names only hits
    // that did reach the trust list.
    if (!trust.addTrustFile(*hit)) {
        vb::logAt(vb::LogLevel::Warning, "security", "%s could not be put on the trust list",
                  qPrintable(vb::markHostName(hit->path())));
        return;
    }
    (services_.logs ? *services_.logs : QxSecurityLogsManager::sharedManager())
        .addScanLogsItem(*hit, QxScanLogsItem::kOperTrusted);
    done.append(hit);
}

// Carries out the chosen actions. Quarantine and trust are done here, one hit after another;
// deletion goes to the engine and ends later in killTorjansEnd. With nothing planned the method
// does nothing. Both clean links and a ticked shut-down box come this way, but not the check-up.
void QxTrojanMainController::killTorjansAction(QObject*) {
    view();
    // The plan is a copy made before anything changes, so removing hits from results_ below does
    // not disturb the lists being worked through.
    const QxTrojanResultList::CleanPlan plan = results_.planClean();
    if (!plan.quarantine.isEmpty() || !plan.trust.isEmpty()) {
        // Only what went into the quarantine or onto the trust list leaves the list.
        QList<QxTorjanResultItemsRef> done;
        for (const QxTorjanResultItemsRef& hit : plan.quarantine) addFileToQuarantine(hit, done);
        for (const QxTorjanResultItemsRef& hit : plan.trust) addFileToTrust(hit, done);
        results_.removeItems(done);
        reloadDataView();
        // Nothing is left for the engine, so nobody would report an end. The removal is begun and
        // ended here by hand, which stores the time, lays out the buttons and honours the
        // shut-down box as after a real one.
        if (plan.remove.isEmpty()) {
            userScan_ = true;
            services_.broker->startUserOper(this);
            setKillState();
            killTorjansEnd();
            return;
        }
    }
    if (!plan.remove.isEmpty()) {
        // Marks the work as the page's own, so killTorjansEnd answers with userOperEnd instead of
        // cleanEndInfo.
        userScan_ = true;
        services_.broker->startUserOper(this);
        killTorjans(plan.remove);
    }
}

// Hands hits to the removal engine. removing_ is set before the call and refuses new scans, drops
// and updates until killTorjansEnd clears it.
void QxTrojanMainController::killTorjans(const QList<QxTorjanResultItemsRef>& hits) {
    view();
    removing_ = true;
    removedShare_ = 0;
    setKillState();
    removeFileButon_->setEnabled(false);
    // If the engine does not take the hits the end is run here, as removing_ would otherwise stay
    // set and refuse all later scans.
    if (!services_.killTorjanItem(hits, this)) killTorjansEnd();
}

bool QxTrojanMainController::killTorjansProgress(const QxTorjanResultItemsRef& item, float progress, bool isSuccess) {
    // The engine reports each hit's share; the bar shows the work done so far.
    removedShare_ = std::min(1.0f, removedShare_ + progress);
    // The share of a failed hit is counted, but the hit stays in the list and gets no log entry.
    if (!isSuccess || !item) return false;
    if (!userScan_)
        services_.broker->postProgressInfo(removedShare_, vb::markHostName(QFileInfo(item->path()).fileName()), this);
    killTorjanReloadData(item);
    scanProgressIndicator_->setPercentage(removedShare_);
    (services_.logs ? *services_.logs : QxSecurityLogsManager::sharedManager())
        .addScanLogsItem(*item, QxScanLogsItem::kOperRemoved);
    return false;
}

void QxTrojanMainController::killTorjanReloadData(const QxTorjanResultItemsRef& hit) {
    results_.removeItems({hit});
    reloadDataView();
}

// The common end of a removal, whether the engine ran, refused, or had nothing to do. It releases
// the buttons, updates both views and reports to whoever began the work. Hits that were not dealt
// with are still in results_ and decide what is shown.
void QxTrojanMainController::killTorjansEnd() {
    view();
    removing_ = false;
    // Stored before updateLastScanInfo reads it back, so the start view's warning turns to the
    // good state at once.
    defaults_.setObject(vb::now(), QxKey::LastSecurityScanTime);
    removeFileButon_->setEnabled(true);
    cancelButton_->setEnabled(true);
    updateLastScanInfo();
    setStartScanState();
    // Follows setStartScanState, which arranges the buttons but leaves the headline with the count
    // from before the removal.
    showRemainingHits();
    // Read here for the last time and then cleared, so a later check-up is not taken for the
    // page's own work.
    if (userScan_)
        services_.broker->userOperEnd(this);
    else
        services_.broker->cleanEndInfo(QVariant(), this);
    userScan_ = false;
    // scanEnded hides the box but keeps its state, so a removal it began still ends in a
    // shut-down. The next scan clears the box.
    if (shutDownButton_->state() == vb::cells::OnState) QxTrojanShutDown::shutDownMac();
}

void QxTrojanMainController::showRemainingHits() {
    // The headline counted the hits the scan found; after a clean it counts
    // those left, and says so when none is.
    const qsizetype left = results_.items().size();
    // A removal that dealt with everything replaces the count by a message and the warning picture
    // by the good one. With hits left, just the number changes.
    if (left == 0) {
        currentScanPathText_->setText(qxSecText("Security-trojan-all-dealt-with").toHtmlEscaped());
        hitsUpdateButton_->setHidden(true);
        setScanImage("security_good");
        return;
    }
    currentScanPathText_->setText(hitsHeadline(left));
}

QString QxTrojanMainController::hitsHeadline(qsizetype hits) const {
    // The translated text goes in last, so a percent sign with a digit in it is not taken for a
    // place to fill. It is escaped, because the result is set as rich text.
    QString headline = QStringLiteral("<span style=\"color: %1;\">%2</span> %3")
                           .arg(kCountColor.name())
                           .arg(hits)
                           .arg(qxSecText("Security-1-9-1").toHtmlEscaped());
    // Found by the built-in family checks alone: the known trojans of the
    // signatures were not looked for, whatever was found.
    if (withoutSignatures_)
        headline += QStringLiteral(". ") + qxSecText("Security-trojan-built-in-only").toHtmlEscaped();
    return headline;
}

void QxTrojanMainController::startCleanTrojan() {
    // The check-up waits for an answer either way: with hits it comes from killTorjansEnd, without
    // any it is given at once below.
    if (!results_.items().isEmpty()) {
        // The check-up removes every hit, whatever its chosen action.
        killTorjans(results_.items());
        return;
    }
    services_.broker->cleanEndInfo(QVariant(), this);
}

// --- start view --------------------------------------------------------------------------

void QxTrojanMainController::updateLastScanInfo() {
    const QDateTime last = defaults_.objectForKey(QxKey::LastSecurityScanTime).toDateTime();
    // No stored date counts as the year 1970, which is far more than seven days ago, so a page
    // without a record shows the warning.
    const qint64 lastMs = last.isValid() ? last.toMSecsSinceEpoch() : 0;
    const double seconds = double(vb::now().toMSecsSinceEpoch() - lastMs) / 1000.0;
    // Eight days are 691200 seconds and warn; exactly 604800 do not yet.
    const bool warn = seconds > kWarnAfterSeconds;
    warningImageName_ = QString::fromLatin1(warn ? "security_warning" : "security_good");
    warningImageView_->setImage(image(warn ? "security_warning" : "security_good"));
    warningText_->setText(qxSecText(warn ? "Secuirty Warning" : "Secuirty Good"));
    warningDetailText_->setText(qxSecText(warn ? "Secuirty Warning Detail" : "Secuirty Good Detail"));
}

QString QxTrojanMainController::updateDateText(const QDateTime& date) const {
    // The day is that of the local clock: 23:30 UTC shows as the next day where local time is two
    // hours ahead.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// Brings the update line back to rest: the stored date or the text for none, the link shown, the
// indicator stopped and hidden. It runs when the page loads and again two seconds after an
// update's result.
void QxTrojanMainController::refreshUpdateInfo() {
    const QDateTime last = defaults_.objectForKey(QxKey::LastSecurityUpdateTime).toDateTime();
    if (last.isValid())
        lastUpdateText_->setText(qxSecText("Security-1-11") + updateDateText(last));
    else
        lastUpdateText_->setText(qxSecText("Security-1-11-3"));
    updateButton_->setHidden(false);
    if (spinner_) spinner_->invalidate();
    static_cast<Spinner*>(updateIndicator_)->animating = false;
    updateIndicator_->setHidden(true);
}

// Swaps the update link for the turning indicator and starts the update. With the link hidden it
// cannot be pressed twice; the answer comes through updateTrojanData.
void QxTrojanMainController::checkUpdate(QObject*) {
    view();
    updateButton_->setHidden(true);
    auto* spinner = static_cast<Spinner*>(updateIndicator_);
    spinner->setHidden(false);
    spinner->animating = true;
    // An earlier timer is stopped first, as two of them would turn the indicator at double speed.
    if (spinner_) spinner_->invalidate();
    spinner_ = vb::Timer::repeating(
        std::chrono::milliseconds(100),
        [spinner] {
            // After 11 comes 0, so at 100 milliseconds a step one turn takes 1.2 seconds.
            spinner->step = (spinner->step + 1) % 12;
            spinner->update();
        },
        spinner);
    lastUpdateText_->setText(qxSecText("Security-1-11-1"));
    services_.startUpdate(this);
}

// Serves the update links beside a scan's result. The page goes back to the start view first,
// because the update's text and indicator are there. During a scan or a removal the links do
// nothing.
void QxTrojanMainController::updateSignatures() {
    if (isScanning() || removing_) return;
    backToMainView(nullptr);
    if (!updateIndicator_->isHidden()) return;  // an update is under way
    checkUpdate(nullptr);
}

// Takes the engine's answer to the main thread, where the indicator, the text and the stored date
// are changed. The result stays readable for two seconds before the update line goes back to rest.
void QxTrojanMainController::updateTrojanData(bool success, const QDateTime& updateDate) {
    QPointer<QxTrojanMainController> self(this);
    vb::dispatch::asyncMain([self, success, updateDate] {
        if (!self) return;
        self->view();
        if (self->spinner_) self->spinner_->invalidate();
        static_cast<Spinner*>(self->updateIndicator_)->animating = false;
        self->updateIndicator_->setHidden(true);
        if (success) {
            const QDateTime stored = self->defaults_.objectForKey(QxKey::LastSecurityUpdateTime).toDateTime();
            // The same valid date as the stored one means nothing new came in, so the text says so
            // and the stored date is left alone.
            if (stored.isValid() && updateDate.isValid() && stored == updateDate) {
                self->lastUpdateText_->setText(qxSecText("Security-50-2"));
            } else {
                // An answer without a valid date is stored as the present time, so the line has a
                // day to show.
                const QDateTime date = updateDate.isValid() ? updateDate : vb::now();
                self->lastUpdateText_->setText(qxFillFormat(qxSecText("Security-1-11-2"), self->updateDateText(date)));
                self->updateButton_->setHidden(true);
                self->defaults_.setObject(date, QxKey::LastSecurityUpdateTime);
            }
        } else {
            self->lastUpdateText_->setText(qxSecText("Security-50-1"));
        }
        vb::dispatch::asyncMainAfter(std::chrono::seconds(2), [self] {
            // The page may have gone during these two seconds, so the pointer is asked a second
            // time.
            if (self) self->refreshUpdateInfo();
        });
    });
}

// --- the lists over the page -------------------------------------------------------------

void QxTrojanMainController::showListOver(vb::ui::View* list) {
    updateIndicator_->setHidden(true);
    userScanView_->setHidden(true);
    updateInfoView_->setHidden(true);
    // The list covers the shown view, which stays current_ and attached underneath. Closing
    // therefore needs no change of content, just the hidden parts shown again.
    list->setFrame(current_ ? current_->frame() : view_->bounds());
    view_->addSubview(list);
    list->raise();
    if (headView_) headView_->setHidden(true);
}

void QxTrojanMainController::showTrustListFiles(QObject*) {
    view();
    QxTrustFileController* trust = trustFileController();
    showListOver(trust->view());
    // Reloaded on every opening, since the controller is kept and scans may have added files to
    // the list since it was last shown.
    trust->reloadDataView();
}

void QxTrojanMainController::showQuarantineFiles(QObject*) {
    view();
    QxQuarantineFileController* quarantine = quarantineFileController();
    showListOver(quarantine->view());
    quarantine->reloadDataView();
}

// The closing list has already detached itself and calls this as its delegate. It shows again what
// showListOver hid: the update line, the drop view with its anchor, and the head.
void QxTrojanMainController::disApperaView() {
    updateInfoView_->setHidden(false);
    userScanView_->setHidden(false);
    if (headView_) headView_->setHidden(false);
}
