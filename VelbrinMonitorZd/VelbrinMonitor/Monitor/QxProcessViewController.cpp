/*
 * Turns the compact monitor's stream of top programs into a list drawn and acted on by row number.
 * Records gather in tempProcessArray_ between the begin and end calls; the end call carries names
 * and icons over from the rows shown and swaps the batch into processArray_. The model holds just
 * names and pids while the cell callback draws from processArray_, so the two have to keep the
 * same order. The kill button's tag leads through a confirmation to a pid, which is checked
 * against readPaths_ before anything is ended.
 */
#include "QxProcessViewController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonImageCell.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMinOutlineView.h"

#include "QxController/QxProgressBar.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "platform/ui/cells.h"
#include "platform/workspace/icons.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <cmath>

namespace {

constexpr int kRecordRole = Qt::UserRole + 8;

QLabel* label(QWidget* parent, vb::ui::View* frameOf, const QRectF& frame, qreal size, QColor colour) {
    auto* l = new QLabel(parent);
    l->setGeometry(frameOf->qtRect(frame).toRect());
    QFont font = l->font();
    font.setPointSizeF(size);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

// The kill button's picture: a red disc with a white cross.
QImage killImage() {
    // 32 pixels at a ratio of 2 make 16 x 16 points, so the coordinates below run from 0 to 16:
    // the disc spans 1 to 15 and the cross 5.2 to 10.8, both centred on 8.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 64, 52));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
    p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
    return image;
}

}  // namespace

QxProcessViewController::QxProcessViewController(int type, bool registerWithMonitor)
    : type_(type), registered_(registerWithMonitor) {
    view_ = new vb::ui::View(QRectF(0, 0, kWidth, kHeight), nullptr);
    const QColor grey(70, 70, 70);
    heading_ = label(view_, view_, QRectF(10, 178, 100, 18), 12, grey);
    heading_->setText(QXLOCALESTRING(type_ == Memory ? QStringLiteral("Process-1-2") : QStringLiteral("Process-1-1")));
    displayBar_ = new QxProgressBar(QRectF(110, 183, 86, 8), view_);
    displayBar_->setBackColor(QColor(220, 222, 226));
    displayBar_->setFullColor(QColor(90, 160, 220));
    // Wide enough for "100%".
    processInfoText_ = label(view_, view_, QRectF(196, 178, 42, 18), 11, grey);
    processInfoText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    outline_ = new QxTarvonMinOutlineView(view_);
    outline_->setGeometry(view_->qtRect(QRectF(0, 0, kWidth, 172)).toRect());
    outline_->setHeaderHidden(true);
    outline_->setRootIsDecorated(false);
    outline_->setSelectionMode(QAbstractItemView::NoSelection);
    outline_->setItemsExpandable(false);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new QStandardItemModel(this);
    outline_->setModel(model_);
    outline_->installEventFilter(this);
    auto prototype = std::make_unique<QxTarvonImageCell>();
    prototype->awakeFromNib();
    auto* cells = new vb::cells::CellDelegate(std::move(prototype), outline_);
    cells->setRowHeight(20);
    cells->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        const int row = index.row();
        // Out of sight, processArray_ can be replaced while the model still holds the older rows,
        // so an index may lie past its end; the callback then leaves the cell as it is.
        if (row < 0 || row >= processArray_.size()) return;
        const QxProcessData& record = *processArray_[row];
        auto& cell = static_cast<QxTarvonImageCell&>(c);
        cell.setStringValue(record.pName);
        cell.setTitleDetail(detailText(record));
        cell.setTitleDetailColor(QColor(70, 70, 70));
        cell.setIconAlpha(1.0);
        cell.setImage(record.iconImage);
        cell.setCurrentUsage(rowUsage(record));
    });
    outline_->setItemDelegateForColumn(0, cells);

    killButton_ = new vb::cells::Button(QRectF(0, 0, 16, 16), nullptr);
    killButton_->setBordered(false);
    killButton_->setTitle(QString());
    killButton_->setImage(killImage());
    killButton_->setAction([this](QObject* sender) { killProcess(qobject_cast<vb::cells::Button*>(sender)); });
    killButton_->hide();
    outline_->setKillButton(killButton_);

    // The confirmation sheet is made with the panel, so that the windows that
    // keep the pop window up while it shows can watch it from the start.
    alertKillWnd_ = new vb::ui::Window(QRectF(0, 0, 240, 96));
    vb::ui::View* content = alertKillWnd_->contentView();
    killText_ = label(content, content, QRectF(12, 44, 216, 44), 11, QColor(40, 40, 40));
    killText_->setWordWrap(true);
    auto* cancel = new vb::cells::Button(QRectF(58, 10, 80, 24), content);
    cancel->setTitle(QXLOCALESTRING(QStringLiteral("min-1-11")));
    cancel->setAction([this](QObject*) { closeKillWnd(); });
    auto* sure = new vb::cells::Button(QRectF(146, 10, 80, 24), content);
    sure->setTitle(QXLOCALESTRING(QStringLiteral("min-1-12")));
    sure->setAction([this](QObject*) { sureKillProcess(); });

    killProcessByID = [](int pid) { return QxCoreFunction::shareCoreFuction()->killProcessByID(pid).ok(); };
    // Gives an empty string both when the readings fail and when no process has the pid;
    // sureKillProcess takes either as a mismatch and ends nothing.
    executableOfPid = [](int pid) {
        auto processes = vb::readings::shared().processes();
        if (!processes) return QString();
        for (const auto& p : processes.value().list)
            if (p.pid == pid) return p.executablePath;
        return QString();
    };

    if (registered_) {
        auto monitor = QxMinMonitor::shareMonitor();
        if (type_ == Memory)
            monitor->setRamDelegate(this);
        else
            monitor->setCpuDelegate(this);
    }
}

// A delegate slot is cleared only while it still holds this panel, so a panel registered later for
// the same type keeps its readings. The view is deleted here only without a parent, since a parent
// widget deletes its children itself; as view_ is read for that test, the panel has to go before
// such a parent does.
QxProcessViewController::~QxProcessViewController() {
    if (registered_) {
        auto monitor = QxMinMonitor::shareMonitor();
        if (type_ == Memory && monitor->ramDelegate() == this) monitor->setRamDelegate(nullptr);
        if (type_ != Memory && monitor->cpuDelegate() == this) monitor->setCpuDelegate(nullptr);
    }
    delete alertKillWnd_;
    if (!view_->parent()) delete view_;
}

// NaN and infinity are shown as 0. The conversion to int cuts off rather than rounds: 0.426 gives
// 42.6 and the text "42%".
void QxProcessViewController::reloadUsage(float fraction) {
    if (!std::isfinite(fraction)) fraction = 0;
    displayBar_->setPercentage(fraction);
    processInfoText_->setText(QStringLiteral("%1%").arg(int(fraction * 100)));
}

// The totals have to be set before the rows come in, because progressInfoTopMemory divides by
// totalMemory_ while adding. Clearing drops what an unfinished cycle may have left.
void QxProcessViewController::progressInfoBeginAdd(float totalCpu, std::uint64_t totalMemory) {
    totalCPUValue_ = totalCpu;
    totalMemory_ = totalMemory;
    tempProcessArray_.clear();
}

void QxProcessViewController::progressInfoTopCpu(const QString& executablePath, float cpu, int pid) {
    if (type_ == Memory) return;
    auto record = std::make_shared<QxProcessData>();
    record->pExecutePath = executablePath;
    record->cpuUsage = cpu;
    record->pid = pid;
    tempProcessArray_.append(record);
}

void QxProcessViewController::progressInfoTopMemory(const QString& executablePath, std::uint64_t memory, int pid) {
    if (type_ != Memory) return;
    auto record = std::make_shared<QxProcessData>();
    record->pExecutePath = executablePath;
    record->memory = memory;
    // 2 GB of a total of 8 GB gives 0.25; a total of zero gives 0 instead of a division by zero.
    record->memoryUsage = totalMemory_ ? float(memory) / float(totalMemory_) : 0.0f;
    record->pid = pid;
    tempProcessArray_.append(record);
}

void QxProcessViewController::progressInfoEndAdd() {
    // The compact monitor calls on the main thread: the carrying-over reads the
    // shown rows where they are replaced.
    for (auto& record : tempProcessArray_) {
        // Each cycle makes new records, so the name and icon found earlier for the same pid are
        // copied over. Without this updateProcessIcon would run for every row again, and always
        // with an empty name.
        for (const auto& shown : processArray_) {
            if (shown->pid != record->pid) continue;
            record->iconImage = shown->iconImage;
            record->pName = shown->pName;
            break;
        }
    }
    const auto cycle = tempProcessArray_;
    tempProcessArray_.clear();
    progressInfoEndAddRefreshmain(cycle);
}

void QxProcessViewController::progressInfoEndAddRefreshmain(const QList<std::shared_ptr<QxProcessData>>& cycle) {
    QHash<int, QString> paths;
    for (const auto& record : cycle) {
        // The path is noted before updateProcessIcon, which may shorten it to the bundle's folder;
        // sureKillProcess compares full executable paths, so a shortened one would not match.
        paths.insert(record->pid, record->pExecutePath);
        if (record->iconImage.isNull()) updateProcessIcon(*record);
    }
    readPaths_ = paths;
    processArray_ = cycle;
    // Out of sight (the pop window closed, or the other panel in it) the rows
    // are made when the list shows: a list laid out every cycle for nobody
    // was most of the monitor's main-thread work.
    if (outline_->isVisible())
        reloadData();
    else
        rowsWaiting_ = true;
}

bool QxProcessViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outline_ && event->type() == QEvent::Show && rowsWaiting_) reloadData();
    return QObject::eventFilter(watched, event);
}

// An icon takes two cycles. On the first the name is empty, so the bundle branch is skipped and
// the executable's file name is stored. On the next that name has been carried over and can equal
// the bundle's executable name, which brings in the icon and the CFBundleName.
void QxProcessViewController::updateProcessIcon(QxProcessData& record) {
    const qsizetype at = record.pExecutePath.lastIndexOf(QStringLiteral(".app/"));
    if (at >= 0) {
        // The 4 keeps ".app" and drops the slash: "/Applications/Foo.app/Contents/MacOS/Foo"
        // becomes "/Applications/Foo.app". Searching from the end picks the innermost bundle when
        // one lies inside another.
        const QString bundlePath = record.pExecutePath.left(at + 4);
        const vb::Bundle bundle = vb::Bundle::fromMacPath(bundlePath);
        if (bundle.isValid() && !record.pName.isEmpty() && bundle.executableName() == record.pName) {
            record.pExecutePath = bundlePath;
            QImage image = vb::workspace::iconImage(vb::workspace::iconForFile(bundlePath), 32);
            image.setDevicePixelRatio(2);  // 16 x 16 points
            record.iconImage = image;
            const QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
            if (!name.isEmpty()) record.pName = name;
        }
    }
    if (record.pName.isEmpty()) record.pName = QFileInfo(record.pExecutePath).fileName();
}

QString QxProcessViewController::detailText(const QxProcessData& record) const {
    if (type_ == Memory) return convertSizeByB(record.memory);
    return QString::asprintf("%.1f %%", double(record.cpuUsage) * 100);
}

float QxProcessViewController::rowUsage(const QxProcessData& record) const {
    if (type_ == Memory) return record.memoryUsage;
    // The bar is relative to the cycle's total: 0.2 out of 0.8 fills a quarter. A total of zero
    // gives an empty bar.
    return totalCPUValue_ > 0 ? record.cpuUsage / totalCPUValue_ : 0.0f;
}

void QxProcessViewController::reloadData() {
    rowsWaiting_ = false;
    // Rows are appended in the order of processArray_, because the cell callback and killProcess
    // use the row number as an index into it.
    model_->clear();
    for (const auto& record : processArray_) {
        auto* item = new QStandardItem(record->pName);
        item->setData(record->pid, QxTarvonMinOutlineView::PidRole);
        item->setFlags(Qt::ItemIsEnabled);
        model_->appendRow(item);
    }
    outline_->checkSelectedProcess();
}

void QxProcessViewController::killProcess(vb::cells::Button* sender) {
    const int row = sender ? int(sender->tag()) : -1;
    if (row < 0 || row >= processArray_.size()) return;
    const QxProcessData& record = *processArray_[row];
    // The pid is kept rather than the row, as a cycle may reorder or replace the rows while the
    // question is up.
    killPid_ = record.pid;
    // closeKillWnd puts this value back, so the flag is raised just for the time of the question.
    oldPopWnd_ = popWnd_;
    popWnd_ = true;
    killText_->setText(QXLOCALESTRING(QStringLiteral("min-1-10")).replace(QStringLiteral("%@"), record.pName));
    if (auto* window = qobject_cast<vb::ui::Window*>(view_->window()); window && window != alertKillWnd_)
        window->beginSheet(alertKillWnd_);
    else
        alertKillWnd_->orderFront();
}

void QxProcessViewController::closeKillWnd() {
    popWnd_ = oldPopWnd_;
    if (auto* window = qobject_cast<vb::ui::Window*>(view_->window());
        window && window->attachedSheet() == alertKillWnd_)
        window->endSheet(alertKillWnd_);
    else
        alertKillWnd_->orderOut();
}

void QxProcessViewController::sureKillProcess() {
    // Closing first restores popWnd_ on each of the paths below, including the early return.
    closeKillWnd();
    const int pid = killPid_;
    // Only the program the row showed: a pid reused by another program, or a
    // program that has ended, is left alone.
    const QString expected = readPaths_.value(pid);
    // If the pid has left the list since the question came up, `expected` is empty; if no process
    // has it now, `now` is empty. In both cases the program is left alone.
    const QString now = executableOfPid ? executableOfPid(pid) : QString();
    if (expected.isEmpty() || now != expected) {
        vb::log("process panel: pid %d no longer names %s; not ended", pid, qUtf8Printable(expected));
        return;
    }
    if (!killProcessByID || !killProcessByID(pid)) vb::log("process panel: pid %d could not be ended", pid);
    // The row goes at once instead of at the next cycle. Leaving the loop right after removeAt
    // matters, since the removal shifts the later indices; reloadData then brings the model back
    // in line.
    for (qsizetype i = 0; i < processArray_.size(); ++i) {
        if (processArray_[i]->pid != pid) continue;
        processArray_.removeAt(i);
        break;
    }
    reloadData();
}
