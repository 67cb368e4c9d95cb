/*
 * Turns system readings from a notification centre into labels, bars, pie slices and a sortable
 * process table, and carries out the actions a user takes on them. Each notification handler pulls
 * the reading out and hands it to the page's own thread, where an update method checks its shape
 * before touching a view. Process readings build a new record list, borrow icons and names from
 * the previous one, then go through one shared step that sorts, reloads the model and restores the
 * selection by pid. Header clicks and ended processes use that same step. The model reads the
 * page's list through a pointer, so a change to the list has to be followed by a reload.
 */
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QThread>
#include <cmath>

#include "QxController/QxProgressBar.h"
#include "QxStat/QxStatMoveOutlineView.h"
#include "QxStat/QxStatPieChartView.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/distobj/distobj.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/system/process.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/values/archive.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage image(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

// `format` with each "%@" in turn replaced by the next argument.
QString fill(QString format, const QStringList& arguments) {
    // The search resumes after the inserted text, so a "%@" inside an argument is not taken for a
    // placeholder. With "%@ in, %@ out" and {"1.5GB", "20.0MB"} the result is "1.5GB in, 20.0MB
    // out". Surplus arguments are dropped and surplus placeholders stay as they are.
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0) break;
        format.replace(at, 2, argument);
        from = at + argument.size();
    }
    return format;
}

QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)); }

// Runs `work` on the main thread without making the caller wait.
void onMainThread(QObject* context, std::function<void()> work) {
    // The thread that counts is the one `context` lives in. A queued call belongs to `context`, so
    // Qt discards it if that object is destroyed before the event loop gets to it.
    if (QThread::currentThread() == context->thread())
        work();
    else
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

constexpr quint64 kMiB = 1048576ull;

}  // namespace

// --- the list's model -------------------------------------------------------------

void QxActivityProcessModel::reload(const QList<QxProcessInfoDataRef>* records) {
    // The model keeps the pointer, not a copy, so the list must stay in place for as long as the
    // model shows it. The reset makes attached views drop their old indexes, which may no longer
    // match the rows.
    beginResetModel();
    records_ = records;
    endResetModel();
}

QxProcessInfoDataRef QxActivityProcessModel::recordAt(int row) const {
    // Null stands for no list, a negative row or a row past the end. Callers depend on this, for
    // example when a button's tag or a menu row no longer falls inside a shorter list.
    return records_ && row >= 0 && row < records_->size() ? records_->at(row) : nullptr;
}

QModelIndex QxActivityProcessModel::index(int row, int column, const QModelIndex& parent) const {
    // The list is flat: a valid parent has no children, and rowCount answers 0 for it as well.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 3) return {};
    return createIndex(row, column);
}

QModelIndex QxActivityProcessModel::parent(const QModelIndex&) const { return {}; }

int QxActivityProcessModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !records_ ? 0 : int(records_->size());
}

int QxActivityProcessModel::columnCount(const QModelIndex&) const { return 3; }

QVariant QxActivityProcessModel::data(const QModelIndex& index, int role) const {
    const QxProcessInfoDataRef record = recordAt(index.row());
    if (!record) return {};
    // Answered for every column, so the pid can be read from whichever cell of the row is at hand.
    if (role == QxStatMoveOutlineView::PidRole) return record->pid;
    if (role == Qt::DecorationRole && index.column() == NameColumn && !record->iconImage.isNull())
        return record->iconImage;
    if (role == Qt::TextAlignmentRole && index.column() != NameColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case NameColumn: return record->pName;
    case MemoryColumn: return QxActivityMonitorController::getMemorySizeText(record->resident_size);
    // cpuUsage is a fraction: 0.125 is shown as "12.5".
    case CpuColumn: return QString::number(double(record->cpuUsage) * 100, 'f', 1);
    default: return {};
    }
}

QVariant QxActivityProcessModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const keys[] = {"Stats-2-13", "Stats-2-14", "Stats-2-15"};
    return section >= 0 && section < 3 ? text(keys[section]) : QVariant();
}

// --- the page ---------------------------------------------------------------------

QxActivityMonitorController::QxActivityMonitorController(vb::NotificationCenter* center, QxNoviceIntroduct* guide,
                                                         bool registerWithMonitor, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-2"), QStringLiteral("statMiniActivity"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      guide_(guide) {
    struct SliceLook {
        QColor color, highlight;
        const char* name;
    };
    // The order free, inactive, active, wired is a contract: updateMemoryInfo writes entry k of a
    // reading into slice k, and buildView pairs slice k with the k-th figure label. Reordering
    // here means reordering both.
    static const SliceLook looks[] = {{QColor(130, 210, 140), QColor(105, 239, 116), "Stats-2-10"},
                                      {QColor(130, 190, 230), QColor(65, 185, 255), "Stats-2-9"},
                                      {QColor(215, 185, 110), QColor(255, 199, 55), "Stats-2-8"},
                                      {QColor(240, 190, 200), QColor(255, 159, 178), "Stats-2-7"}};
    for (const SliceLook& look : looks) {
        auto slice = std::make_shared<QxStatPieSlice>(0, look.color);
        slice->hightLightColor = look.highlight;
        slice->name = text(look.name);
        memorySlices_.append(slice);
    }

    // The monitor's server calls this receiver back; the bus delivers on the
    // main thread, the page is reached only while it lives.
    auto receiver = std::make_shared<vb::Vendable>();
    receiver->addProtocol(QStringLiteral("QxPurgeRamDelegate"));
    // The receiver is shared and can outlive the page, so its methods hold a guarded pointer. It
    // is tested again inside the queued work, because the page may go away between the call and
    // its delivery.
    QPointer<QxActivityMonitorController> self(this);
    receiver->addMethod(QStringLiteral("startPurgeRam"), [self](const QVariantList&) {
        if (self)
            onMainThread(self, [self] {
                if (self) self->startPurgeRam();
            });
        return QVariant();
    });
    receiver->addMethod(QStringLiteral("endPurgeRam"), [self](const QVariantList&) {
        if (self)
            onMainThread(self, [self] {
                if (self) self->endPurgeRam();
            });
        return QVariant();
    });
    purgeReceiver_ = receiver;
    // Kept as a replaceable function so that purgeRAMAction can run without the real client.
    purgeRam_ = [] { return QxNetClient::shareClient()->purgeRam(); };

    if (registerWithMonitor) {
        QxNetClient* client = QxNetClient::shareClient();
        // If the client cannot register yet, the purge receiver is handed over later, when the
        // notification that registration has ended arrives.
        if (client->registerClient())
            client->registerPurgeRamDelegate(purgeReceiver_);
        else
            center_.addObserver(this, QString::fromLatin1(kRegisterNetClientDidEnd), nullptr,
                                [this](const vb::Notification&) { registerNetClientDidEnd(); });
    }
}

// The observers capture a bare `this`, so they must be gone before the page is.
QxActivityMonitorController::~QxActivityMonitorController() { center_.removeObserver(this); }

void QxActivityMonitorController::registerNetClientDidEnd() {
    QxNetClient::shareClient()->registerPurgeRamDelegate(purgeReceiver_);
}

QString QxActivityMonitorController::getMemorySizeText(quint64 bytes) {
    // The limit itself still counts as megabytes: 1000 MiB gives "1000.0MB", while 1001 MiB is
    // about 0.98 GiB and gives "1.0GB".
    const bool megabytes = bytes <= 1000 * kMiB;
    const float value = megabytes ? float(double(bytes) / double(kMiB)) : float(double(bytes) / 1073741824.0);
    const QString unit = megabytes ? QStringLiteral("MB") : QStringLiteral("GB");
    // Three-digit values as whole numbers with a space ("150 MB"); the page's
    // own examples keep 1000 MB as "1000.0MB", so four digits keep the decimal.
    if (value > 100 && value < 1000) return QStringLiteral("%1 %2").arg(int(value)).arg(unit);
    // Both bounds of the whole-number form are exclusive, so exactly 100 MiB comes out as
    // "100.0MB". The whole-number form cuts off rather than rounds: 150.9 becomes "150 MB".
    return QString::number(double(value), 'f', 1) + unit;
}

QColor QxActivityMonitorController::levelColor(int percent) {
    // Tested from the top down, so each later test can rely on the value being below the earlier
    // limit: 51 is red, 50 and 31 are orange, 30 is green.
    if (percent >= 51) return QColor(230, 0, 0);
    if (percent >= 31) return QColor(226, 124, 15);
    return QColor(6, 134, 0);
}

void QxActivityMonitorController::buildView(vb::ui::View* view) {
    const QColor dark(60, 60, 60), grey(120, 120, 120);
    // Processor.
    statLabel(view, QRectF(20, 372, 250, 18), 14, dark, true)->setText(text("Stats-2-1"));
    brandStrText_ = statLabel(view, QRectF(20, 354, 250, 16), 11, grey);
    cpuTextField_ = statLabel(view, QRectF(20, 330, 70, 18), 12, dark);
    cpuUsageBar_ = new QxProgressBar(QRectF(92, 335, 178, 8), view);
    statLabel(view, QRectF(20, 308, 62, 16), 11, grey)->setText(text("Stats-2-2"));
    userCPUBar_ = new QxProgressBar(QRectF(84, 312, 140, 6), view);
    userText2_ = statLabel(view, QRectF(228, 308, 42, 16), 11, dark, false, Qt::AlignRight | Qt::AlignVCenter);
    statLabel(view, QRectF(20, 288, 62, 16), 11, grey)->setText(text("Stats-2-3"));
    sysCPUBar_ = new QxProgressBar(QRectF(84, 292, 140, 6), view);
    systemText2_ = statLabel(view, QRectF(228, 288, 42, 16), 11, dark, false, Qt::AlignRight | Qt::AlignVCenter);
    for (QxProgressBar* bar : {userCPUBar_.data(), sysCPUBar_.data()}) bar->setBackColor(QColor(232, 234, 237));

    // Memory figures.
    statLabel(view, QRectF(20, 256, 250, 18), 14, dark, true)->setText(text("Stats-2-4"));
    usageMemmoryText_ = statLabel(view, QRectF(20, 236, 250, 16), 12, dark);
    memoryBar_ = new QxProgressBar(QRectF(20, 226, 250, 8), view);
    totalMemory_ = statLabel(view, QRectF(20, 202, 250, 18), 11, grey);

    // The pie, and the four slices' figures beside it.
    pieView_ = new QxStatPieChartView(QRectF(282, 208, 172, 172), view);
    // Listed in the same order as memorySlices_, so one index picks the colour, the name and the
    // figure label. The rows step down by 40 from y = 344, giving 344, 304, 264 and 224, with each
    // figure 17 below its name.
    QPointer<QLabel>* rows[] = {&freeText_, &inactiveText_, &activeText_, &wiredText_};
    for (int k = 0; k < 4; ++k) {
        const double y = 344 - k * 40;
        auto* swatch = new vb::ui::View(QRectF(462, y + 4, 9, 9), view);
        swatch->setBackgroundColor(memorySlices_[k]->color);
        statLabel(view, QRectF(476, y, 96, 16), 11, grey)->setText(memorySlices_[k]->name);
        *rows[k] = statLabel(view, QRectF(476, y - 17, 96, 16), 12, dark);
    }

    // The process list with its floating end-process button.
    memoryOutlineView_ = new QxStatMoveOutlineView(view);
    // The list is placed as a plain Qt widget, so its rectangle has to be converted from the
    // view's coordinates first.
    memoryOutlineView_->setGeometry(view->qtRect(QRectF(10, 10, 558, 180)).toRect());
    memoryOutlineView_->setRootIsDecorated(false);
    memoryOutlineView_->setUniformRowHeights(true);
    memoryOutlineView_->setIconSize(QSize(16, 16));
    memoryOutlineView_->setAlternatingRowColors(true);
    model_ = new QxActivityProcessModel(this);
    // The model is bound to the member list itself. Later code refills processArray_ in place and
    // calls reload with the same address.
    model_->reload(&processArray_);
    memoryOutlineView_->setModel(model_);
    QHeaderView* header = memoryOutlineView_->header();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    // The name column takes whatever width the two fixed columns leave, which is why stretching
    // the last section is switched off.
    header->setSectionResizeMode(QxActivityProcessModel::NameColumn, QHeaderView::Stretch);
    header->resizeSection(QxActivityProcessModel::MemoryColumn, 110);
    header->resizeSection(QxActivityProcessModel::CpuColumn, 110);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { outlineViewDidClickTableColumn(column); });
    memoryOutlineView_->setContextMenuPolicy(Qt::CustomContextMenu);
    processMenu_ = new QMenu(memoryOutlineView_);
    // menuRow_ is read when the item is chosen, not when the menu is built. A null sender makes
    // killProcess go by the row instead of a button's tag.
    endProcessItem_ = processMenu_->addAction(text("Stats-2-16"), this, [this] { killProcess(nullptr, menuRow_); });
    processMenu_->addAction(text("Stats-2-17"), this, [this] { showInFinder(menuRow_); });
    // QMenu hides action tooltips by default, and the reason for a disabled End Process item is
    // given in one.
    processMenu_->setToolTipsVisible(true);
    connect(memoryOutlineView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = memoryOutlineView_->indexAt(at);
        // A request over empty space stores -1 and opens no menu.
        menuRow_ = index.isValid() ? index.row() : -1;
        if (menuRow_ < 0) return;
        prepareProcessMenu(menuRow_);
        processMenu_->popup(memoryOutlineView_->viewport()->mapToGlobal(at));
    });
}

void QxActivityMonitorController::awakeFromNib() {
    // The base call comes first because everything below uses the views made in buildView, which
    // must exist by the time it returns.
    QxStatMonitorViewController::awakeFromNib();
    QHeaderView* header = memoryOutlineView_->header();
    header->setSortIndicatorShown(true);
    // Matches the starting values of isSortAsc_ and activeOrderEnum_. If those defaults change,
    // the arrow has to change with them.
    header->setSortIndicator(QxActivityProcessModel::NameColumn, Qt::AscendingOrder);
    for (QLabel* field : {wiredText_.data(), activeText_.data(), inactiveText_.data(), freeText_.data(),
                          totalMemory_.data(), usageMemmoryText_.data()})
        field->setText(QString());
    for (QxProgressBar* bar : {memoryBar_.data(), cpuUsageBar_.data()}) {
        bar->setBgImage(image("prgoressBack"));
        bar->setMiddleImage(image("prgoressFill"));
    }

    auto* button = new vb::cells::Button(QRectF(0, 0, 16, 16));
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImage(image("killProcessExist"));
    button->buttonCell()->setAlternateImage(image("killProcess"));
    // The button passes itself as sender and no row, so killProcess finds the row from the
    // button's tag.
    button->setAction([this](QObject* sender) { killProcess(sender); });
    button->hide();
    killProcessButton_ = button;
    memoryOutlineView_->setKillButton(button);

    pieView_->setHwanOfSize(2.2);
    pieView_->setCenterOffset(1.5);
    pieView_->setOffsetAngel(90);
    pieView_->setDrawBackground(false);
    // From here on updateMemoryInfo changes the slice objects in place and asks the pie to
    // repaint.
    pieView_->updateSlices(memorySlices_);

    if (guide_) guide_->addViewWithFlags(8, view());

    // Subscribing comes after the views are set up, so a reading delivered straight away finds
    // them ready. The reading is copied out of the notification before the hand-over, since the
    // queued work may run after the notification is gone.
    center_.addObserver(this, QStringLiteral("kMemoryInfoNotifiaction"), nullptr, [this](const vb::Notification& n) {
        const QVariantMap reading = objectOf(n).toMap();
        onMainThread(this, [this, reading] { updateMemoryInfo(reading); });
    });
    center_.addObserver(this, QStringLiteral("ProcessInfoNotifiction"), nullptr, [this](const vb::Notification& n) {
        const QVariantMap reading = objectOf(n).toMap();
        onMainThread(this, [this, reading] { processInfoNotifyOnMainThread(reading); });
    });
    center_.addObserver(this, QStringLiteral("kCpuInfoNotifiaction"), nullptr, [this](const vb::Notification& n) {
        const QVariantMap reading = objectOf(n).toMap();
        onMainThread(this, [this, reading] { updateCpuInfo(reading); });
    });
    pieView_->addAction([this](QObject*) { purgeRAMAction(); });
}

void QxActivityMonitorController::updateCpuInfo(const QVariantMap& reading) {
    if (!isViewLoaded()) return;
    // Set before the tick checks, so a reading without usable ticks still updates the processor's
    // name.
    brandStrText_->setText(reading.value(QStringLiteral("BrandStr")).toString());
    const QVariant ticksValue = reading.value(QStringLiteral("Ticks"));
    if (!ticksValue.isValid()) return;
    const QVariantList ticks = ticksValue.toList();
    const qsizetype count = reading.value(QStringLiteral("Count")).toLongLong();
    // Values come in groups of three, and the group used is the one after the first Count groups.
    // With Count 8 the user share is ticks[24] and the system share ticks[25], so at least 26
    // values are needed; a shorter list leaves the bars and figures as they were.
    if (count < 0 || 3 * count + 1 >= ticks.size()) return;
    const double u = ticks[3 * count].toDouble(), s = ticks[3 * count + 1].toDouble();
    cpuUsageBar_->setPercentage(float(u));
    // Truncated, not rounded, and the colour follows the truncated number: a share of 0.509 shows
    // "50%" in orange, not red.
    const int user = int(u * 100), system = int(s * 100);
    const QColor userColor = levelColor(user), systemColor = levelColor(system);
    userCPUBar_->setFullColor(userColor);
    sysCPUBar_->setFullColor(systemColor);
    userCPUBar_->setPercentage(float(u));
    sysCPUBar_->setPercentage(float(s));
    userCPUBar_->update();
    sysCPUBar_->update();
    cpuTextField_->setText(QStringLiteral("CPU:%1%").arg(user));
    setStatLabelColor(userText2_, userColor);
    setStatLabelColor(systemText2_, systemColor);
    userText2_->setText(QStringLiteral("%1%").arg(user));
    systemText2_->setText(QStringLiteral("%1%").arg(system));
}

void QxActivityMonitorController::updateMemoryInfo(const QVariantMap& reading) {
    if (!isViewLoaded()) return;
    const QVariantList sizes = reading.value(QStringLiteral("SizeArray")).toList();
    // The layout is free, inactive, active, wired, total. Any other length is ignored as a whole,
    // so the figures cannot end up partly updated.
    if (sizes.size() != 5) return;
    quint64 entry[5];
    for (int k = 0; k < 5; ++k) entry[k] = sizes[k].toULongLong();
    const quint64 total = entry[4];
    // Nothing to divide by: the reading changes nothing.
    if (total == 0) return;
    for (int k = 0; k < 4; ++k) {
        memorySlices_[k]->fPercent = double(entry[k]) / double(total);
        memorySlices_[k]->size = entry[k];
    }
    pieView_->update();

    const QVariantList pages = reading.value(QStringLiteral("memPageInfo")).toList();
    // Only the first two of the four paging values are shown. Any other count leaves the paging
    // text empty while the total is still shown.
    const QString paging = pages.size() == 4 ? fill(text("Stats-2-12"), {getMemorySizeText(pages[0].toULongLong()),
                                                                         getMemorySizeText(pages[1].toULongLong())})
                                             : QString();
    // 17179869184 bytes gives "16 GB " followed by the paging text; the total is rounded to a
    // whole number.
    totalMemory_->setText(
        QStringLiteral("%1 GB %2").arg(double(float(double(total) / 1073741824.0)), 0, 'f', 0).arg(paging));
    wiredText_->setText(getMemorySizeText(entry[3]));
    activeText_->setText(getMemorySizeText(entry[2]));
    inactiveText_->setText(getMemorySizeText(entry[1]));
    freeText_->setText(getMemorySizeText(entry[0]));
    // Inactive memory counts as unused here. With 16 GiB in total, 2 free and 4 inactive, the text
    // reads "RAM:10.0GB". The values are unsigned, so the comparison below yields 0 where a plain
    // subtraction would wrap to a huge number.
    const quint64 unused = entry[0] + entry[1];
    usageMemmoryText_->setText(QStringLiteral("RAM:%1").arg(getMemorySizeText(total > unused ? total - unused : 0)));
    // The bar is worked out from active plus wired, not from the text's total minus unused, so the
    // two can differ when the four parts do not add up to the total.
    memoryBar_->setPercentage(float(double(entry[2] + entry[3]) / double(total)));
}

// 0 means that nothing is selected. The row is looked up in the list as it is now, so this must be
// called before processArray_ is replaced or sorted.
qint32 QxActivityMonitorController::selectedPid() const {
    const QModelIndexList rows = memoryOutlineView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    const QxProcessInfoDataRef record = model_->recordAt(rows.first().row());
    return record ? record->pid : 0;
}

void QxActivityMonitorController::processInfoNotifyOnMainThread(const QVariantMap& reading) {
    if (!isViewLoaded() || !checkNeedRefresh()) return;
    // Remembered by pid, since row numbers mean nothing once the new list is in.
    lastSelectedPid_ = selectedPid();
    QList<QxProcessInfoDataRef> records;
    const QVariantList list = reading.value(QStringLiteral("kProcessInfoArray")).toList();
    records.reserve(list.size());
    reportedPaths_.clear();
    reportedPaths_.reserve(list.size());
    for (const QVariant& value : list) {
        const auto record = vb::archivableFrom<QxProcessInfoData>(value);
        if (!record) continue;
        // Stored before getProcessIcon runs, because that may shorten pExecutePath to the bundle's
        // path. killProcess needs the full executable path to compare with.
        reportedPaths_.insert(record->pid, record->pExecutePath);
        records.append(record);
    }
    // Carry icons and names over by pid; a process new to the list has its
    // bundle looked up once (most have none, which is not asked again).
    QHash<qint32, QxProcessInfoDataRef> previous;
    previous.reserve(preProcessArray_.size());
    for (const QxProcessInfoDataRef& old : preProcessArray_) previous.insert(old->pid, old);
    for (const QxProcessInfoDataRef& record : records) {
        const auto old = previous.constFind(record->pid);
        // Only the icon and the name are carried over; the path stays the one from the new
        // reading. A known program's record therefore holds its full executable path, while a
        // newly found one may hold its bundle path.
        if (old != previous.cend()) {
            record->iconImage = (*old)->iconImage;
            record->pName = (*old)->pName;
        } else {
            getProcessIcon(*record);
        }
    }
    processArray_ = records;
    // Both lists share the same records, but sorting or removing rows in processArray_ leaves this
    // one alone. A process just ended is still found here at the next reading.
    preProcessArray_ = processArray_;
    reSortDisplayData();
}

void QxActivityMonitorController::getProcessIcon(QxProcessInfoData& record) const {
    // The last ".app/" picks the innermost bundle, so a helper application inside another one gets
    // its own icon. The added 4 keeps ".app" and drops the slash:
    // "/Applications/Foo.app/Contents/MacOS/Foo" becomes "/Applications/Foo.app".
    const qsizetype at = record.pExecutePath.lastIndexOf(QLatin1String(".app/"));
    if (at < 0) return;
    const QString bundlePath = record.pExecutePath.left(at + 4);
    const vb::Bundle bundle = vb::Bundle::fromHostPath(bundlePath);
    if (!bundle.isValid()) return;
    // Only the bundle's main executable takes on its icon and name. Another tool started from
    // inside the bundle keeps its own name and path.
    if (QFileInfo(bundle.executablePath()).fileName() != record.pName) return;
    record.pExecutePath = bundlePath;
    record.iconImage = vb::workspace::iconImage(vb::workspace::iconForFile(vb::root::macPath(bundlePath)), 16);
    const QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (!name.isEmpty()) record.pName = name;
}

void QxActivityMonitorController::reSortDisplayData() {
    QxCoreFunction::sortProcess(processArray_, activeOrderEnum_, isSortAsc_);
    // Callers set lastSelectedPid_ beforehand. The old selection is dropped because its rows may
    // now hold other processes, and the floating button is checked last, once the final selection
    // is in place.
    memoryOutlineView_->clearSelection();
    model_->reload(&processArray_);
    if (lastSelectedPid_ != 0) selectRowOfPid(lastSelectedPid_);
    memoryOutlineView_->checkSelectedProcess();
}

void QxActivityMonitorController::selectRowOfPid(qint32 pid) {
    // If the pid has left the list, the loop ends without selecting anything.
    for (qsizetype row = 0; row < processArray_.size(); ++row) {
        if (processArray_[row]->pid != pid) continue;
        memoryOutlineView_->selectionModel()->select(model_->index(int(row), 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
}

void QxActivityMonitorController::outlineViewDidClickTableColumn(int column) {
    QHeaderView* header = memoryOutlineView_->header();
    // The arrow is set from the old direction negated, so this line must stay ahead of the flip.
    // Each click reverses the direction, even on a different column: from the initial ascending
    // names, a first click on memory sorts it descending.
    header->setSortIndicator(column, isSortAsc_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    isSortAsc_ = !isSortAsc_;
    // These are sortProcess's order numbers, not column indexes: name is 1, processor is 2 and
    // memory is 4.
    activeOrderEnum_ = column == QxActivityProcessModel::MemoryColumn ? 4
                       : column == QxActivityProcessModel::CpuColumn  ? 2
                                                                      : 1;
    lastSelectedPid_ = selectedPid();
    reSortDisplayData();
}

void QxActivityMonitorController::killProcess(QObject* sender, int clickedRow) {
    QxProcessInfoDataRef record;
    // A button's row takes precedence; `clickedRow` is used when there is no button or its tag
    // matches no record.
    if (auto* button = qobject_cast<vb::cells::Button*>(sender)) record = model_->recordAt(int(button->tag()));
    if (!record && clickedRow < 0) return;
    if (!record) record = model_->recordAt(clickedRow);
    if (!record) return;
    processInfoData_ = record;
    if (record->pid == qint32(QCoreApplication::applicationPid())) return;
    // Only the program the list showed: the pid must still run the executable
    // the monitor reported for it.
    const QString reported = reportedPaths_.value(record->pid);
    const QString now = QString::fromStdString(vb::process::executablePath(record->pid));
    // A pid with no reported path is refused too, since there is nothing to compare the running
    // program with.
    if (reported.isEmpty() || now != reported) return;
    if (!QxCoreFunction::shareCoreFuction()->killProcessByID(record->pid)) return;
    // Removed at once so the row does not linger until the next reading. Clearing the remembered
    // pid keeps reSortDisplayData from looking for the ended process.
    processArray_.removeAll(record);
    lastSelectedPid_ = 0;
    reSortDisplayData();
}

void QxActivityMonitorController::prepareProcessMenu(int row) {
    const QxProcessInfoDataRef record = model_->recordAt(row);
    // Another user's process is listed but not the suite's to end.
    const bool otherUser = record && !QxStatMoveOutlineView::mayEnd(record->pid);
    // A row without a record also disables the item, but without a tooltip, which is kept for
    // another user's process.
    endProcessItem_->setEnabled(record && record->pid != qint32(QCoreApplication::applicationPid()) && !otherUser);
    endProcessItem_->setToolTip(otherUser ? text("Stats-2-18") : QString());
}

void QxActivityMonitorController::showInFinder(int clickedRow) {
    const QxProcessInfoDataRef record = model_->recordAt(clickedRow);
    if (!record) return;
    processInfoData_ = record;
    QString path = record->pExecutePath;
    // The first ".app/" picks the outermost bundle, unlike getProcessIcon: for
    // "/Applications/A.app/Contents/Helpers/B.app" this reveals A.app. A path already cut to a
    // single bundle has no ".app/" in it and is used unchanged.
    const qsizetype at = path.indexOf(QLatin1String(".app/"));
    if (at >= 0) {
        const vb::Bundle bundle = vb::Bundle::fromHostPath(path.left(at + 4));
        if (bundle.isValid()) path = bundle.hostPath();
    }
    // A program outside the system root has no place in it to show.
    const QString macPath = vb::root::macPath(path);
    if (!macPath.isEmpty()) vb::workspace::revealPath(macPath);
}

void QxActivityMonitorController::purgeRAMAction() {
    // If the request cannot be made or is turned down, the waiting animation is stopped here.
    // After an accepted request it is driven by the receiver's startPurgeRam and endPurgeRam.
    if (!purgeRam_ || !purgeRam_()) endPurgeRam();
}

void QxActivityMonitorController::startPurgeRam() {
    // The pie exists only once the view has been built, and the receiver may be called before
    // that.
    if (pieView_) pieView_->startAnimation();
}

void QxActivityMonitorController::endPurgeRam() {
    if (pieView_) pieView_->stopAnimation();
}
