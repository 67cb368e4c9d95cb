/*
 * Builds the summary page once, fills it with counts from the analysis manager and turns clicks
 * into page switches and notifications. view() creates the widgets and hands over to awakeFromNib,
 * which sets the fixed texts and delegates, loads the counts and then subscribes to change
 * notices, each of which runs reloadData again. kTiles and tiles_ share one index, and that is how
 * a flag finds its tile and a clicked tile its flag. The rings are told apart by the identifier
 * they hand back.
 */
#include "VelbrinTarvonZd/QxSoftware/Home/QxSoftwareHomeViewController.h"

#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"

namespace {

// An entry's position in the table is also its tile's position on the page, so reordering entries
// moves tiles. The flag must not be 0, which clicked() uses for "no tile found".
struct Tile {
    int flag;
    const char* icon;
};
// In the order the tiles are compared and set up.
const Tile kTiles[6] = {
    {QxDiscountGame, "game"},           {QxDiscountScience, "science"},        {QxDiscountUtilities, "utilities"},
    {QxDiscountLifestyle, "lifestyle"}, {QxDiscountAudioVideo, "audio2Video"}, {QxDiscountNews, "news"}};

// The ring returns this text unchanged on a click and actionOfRingChartView compares it, so the
// two identifiers must differ.
const QString kUpdatesIdentifier = QStringLiteral("UpdatesIdentifier");
const QString kRarelyUsedIdentifier = QStringLiteral("RarelyUsedIdentifier");

QList<QxRingChartSliceRef> ringSlices(std::uint64_t part, std::uint64_t total, const QColor& color) {
    // With no applications the share is 0, which avoids a division by zero and leaves the grey
    // slice the full ring. A part of 3 out of 12 gives 0.25 and 0.75; the part must not exceed the
    // total, or the grey share turns negative.
    const double share = total == 0 ? 0 : double(part) / double(total);
    return {std::make_shared<QxRingChartSlice>(share, QString(), color),
            std::make_shared<QxRingChartSlice>(1 - share, QString(), QColor(215, 215, 215))};
}

QxStaticTextField* field(const QRectF& frame, qreal points, bool bold, QWidget* parent) {
    auto* f = new QxStaticTextField(frame, parent);
    f->cell()->setFont(vb::ui::look::font(points, bold));
    return f;
}

}  // namespace

// The manager is kept as a plain pointer and used at every reload, so one passed in has to outlive
// this object.
QxSoftwareHomeViewController::QxSoftwareHomeViewController(QxAnalysisManager* analysis, QObject* parent)
    : QObject(parent), analysis_(analysis ? analysis : &QxAnalysisManager::sharedManager()) {}

QxSoftwareHomeViewController::~QxSoftwareHomeViewController() {
    // The observer's callback captures this object, so it has to be gone before the object is.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // The guarded pointer is null if a parent widget has already deleted the page, and then this
    // does nothing.
    delete view_.data();
}

vb::ui::View* QxSoftwareHomeViewController::view() {
    if (view_) return view_;
    auto* page = new QxSoftwareLayoutView(QRectF(0, 0, 760, 456));
    page->setBackgroundColor(Qt::white);
    // Has to be set before awakeFromNib runs, because reloadData returns at once while there is no
    // page.
    view_ = page;
    appCountView_ = new QxSoftwareLayoutView(QRectF(20, 16, 720, 200), page);
    upgradesView_ = new QxRingChartView(QRectF(30, 15, 170, 170), appCountView_);
    usedView_ = new QxRingChartView(QRectF(230, 15, 170, 170), appCountView_);
    // The rings need their radius and centre before reloadData gives them slices, which are laid
    // out on arrival.
    for (QxRingChartView* ring : {upgradesView_, usedView_}) ring->awakeFromNib();
    totalTitleField_ = field(QRectF(440, 30, 260, 22), 14, false, appCountView_);
    totalSoftware_ = field(QRectF(440, 54, 260, 40), 30, true, appCountView_);
    recommendationTitleField_ = field(QRectF(440, 104, 260, 22), 14, false, appCountView_);
    scalableSoftware_ = field(QRectF(440, 128, 260, 40), 30, true, appCountView_);
    for (QxStaticTextField* f : {totalTitleField_, recommendationTitleField_}) f->setTextColor(QColor(110, 110, 110));
    // Three columns 230 apart and two rows 80 apart: index 4 is column 1, row 1, at (280, 330).
    for (int i = 0; i < 6; ++i)
        tiles_[i] = new QxContainerView(QRectF(50 + (i % 3) * 230, 250 + (i / 3) * 80, 170, 50), page);
    awakeFromNib();
    return view_;
}

void QxSoftwareHomeViewController::awakeFromNib() {
    upgradesView_->setStrValue(QXLOCALESTRING(QStringLiteral("Software-1-4")));
    usedView_->setStrValue(QXLOCALESTRING(QStringLiteral("Software-1-5")));
    totalTitleField_->setStringValue(QXLOCALESTRING(QStringLiteral("Software-1-3")));
    recommendationTitleField_->setStringValue(QXLOCALESTRING(QStringLiteral("Software-1-6")));
    for (int i = 0; i < 6; ++i) {
        tiles_[i]->setDelegate(this);
        tiles_[i]->setIconImg(qxsoftware::bundleImage(QLatin1String(kTiles[i].icon)));
    }
    // The first fill is made directly, since the observer added below reports only later changes.
    reloadData();
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QxAnalysisManagerChangedNotification), nullptr,
        [this](const vb::Notification&) { analysisChangedNotification(); });
    QxNoviceIntroduct::shareInstance()->addViewWithFlags(7, appCountView_);
}

// Also null for a known flag until view() has created the tiles.
QxContainerView* QxSoftwareHomeViewController::tile(int flag) const {
    for (int i = 0; i < 6; ++i)
        if (kTiles[i].flag == flag) return tiles_[i];
    return nullptr;
}

void QxSoftwareHomeViewController::reloadData() {
    if (!view_) return;
    // Read once, so both rings and the total figure rest on the same number.
    const std::uint64_t total = analysis_->totalAppCount();
    const std::uint64_t updates = analysis_->updateAppCount();
    upgradesView_->setSlicesArray(ringSlices(updates, total, QColor(140, 215, 125)));
    upgradesView_->setDelegate(this);
    upgradesView_->setCustomIdentifier(kUpdatesIdentifier);
    upgradesView_->setCount(qint32(updates));
    const std::uint64_t rarely = analysis_->sleepyAppCount();
    usedView_->setSlicesArray(ringSlices(rarely, total, QColor(235, 115, 45)));
    usedView_->setCount(qint32(rarely));
    usedView_->setDelegate(this);
    usedView_->setCustomIdentifier(kRarelyUsedIdentifier);
    totalSoftware_->setStringValue(QString::asprintf("%ld", long(total)));
    // Pads with spaces to at least three characters, so 7 is shown with two spaces before it.
    scalableSoftware_->setStringValue(QString::asprintf("%3ld", long(analysis_->totalDiscountCount())));
    // The order does not matter, but a flag left out here would leave its tile's counts stale.
    for (const int flag : {16, 32, 8, 4, 64, 2}) setDiscountWithType(flag);
}

void QxSoftwareHomeViewController::setDiscountWithType(int flag) {
    QxContainerView* shown = tile(flag);
    // A flag without a tile is ignored.
    if (!shown) return;
    shown->setDiscountCount(int(analysis_->discountAppCountWithFlag(flag)));
    shown->setFreeCount(int(analysis_->freeAppCountWithFlag(flag)));
}

void QxSoftwareHomeViewController::clicked(QxContainerView* clickedTile, qint64 type) {
    int flag = 0;
    // Stops at the first match. The null check also keeps a null argument from matching tiles that
    // are not created yet.
    for (int i = 0; i < 6 && !flag; ++i)
        if (clickedTile && clickedTile == tiles_[i]) flag = kTiles[i].flag;
    if (!flag) return;
    // Type 1 marks a click on the free offers; other values ask for all offers. This is posted
    // even when no host is set.
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kHomeClickDiscountNotification), this,
        {{QString::fromLatin1(kHomeClickDiscountFlag), flag}, {QString::fromLatin1(kHomeClickIsFree), type == 1}});
    if (host_) host_->changeToSoftwareDiscount();
}

void QxSoftwareHomeViewController::actionOfRingChartView(const QString& identifier) {
    // Unlike a tile click, a ring click without a host posts nothing. An unknown identifier is
    // ignored as well.
    if (!host_) return;
    if (identifier == kRarelyUsedIdentifier) {
        host_->changeToSoftwareUninstall();
        vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kHomeClickSleepyNotification));
    } else if (identifier == kUpdatesIdentifier) {
        host_->changeToSoftwareUpdate();
        vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kHomeClickUpdateNotification));
    }
}
