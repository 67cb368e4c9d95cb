#pragma once
// QxActivityMonitorController: the activity monitor page of the statistics
// page (page 1). It shows the processor load (user and system, coloured by
// level), how memory is split (a pie of free, inactive, active and wired with
// a purge button in its middle) with the memory figures, and a sortable list
// of the machine's processes, in which a process can be ended (the floating
// button beside the selected row) or its program revealed.
//
// Readings come from the statistics client's notifications on the centre the
// page is given: "kCpuInfoNotifiaction", "kMemoryInfoNotifiaction" and
// "ProcessInfoNotifiction" (user information "object": the reading). The
// processor and memory readings are always applied, a process reading only
// while the page is on show (and the first one). Purging memory asks the
// monitor through QxNetClient; the monitor's server calls the page's purge
// receiver back ("startPurgeRam", "endPurgeRam"), which runs the pie's
// waiting animation.
//
// A process is ended only when its pid still runs the executable the reading
// reported for it: the list can be four seconds old and a pid may have been
// reused. This application's own process is never ended.
//
// Main thread only.

#include <QAbstractItemModel>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>

#include "QxController/QxProgressBar.h"
#include "QxStat/QxStatMoveOutlineView.h"
#include "QxStat/QxStatPieChartView.h"
#include "QxStat/QxStatPieSlice.h"
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "platform/ui/cells.h"

class QxNoviceIntroduct;
namespace vb {
class NotificationCenter;
class Vendable;
}  // namespace vb

// The process list's rows: name (with the program's icon), resident memory
// and processor share of each record, in the page's display order.
class QxActivityProcessModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, MemoryColumn = 1, CpuColumn = 2 };
    explicit QxActivityProcessModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

    void reload(const QList<QxProcessInfoDataRef>* records);
    QxProcessInfoDataRef recordAt(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QList<QxProcessInfoDataRef>* records_ = nullptr;
};

class QxActivityMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    // `center`: where the readings come (the default centre unless given).
    // `guide`: the new-user guide whose overlays of flag 8 go over the page.
    // `registerWithMonitor`: registers the purge receiver with the monitor's
    // server now (or when the late registration ends).
    explicit QxActivityMonitorController(vb::NotificationCenter* center = nullptr, QxNoviceIntroduct* guide = nullptr,
                                         bool registerWithMonitor = true, QObject* parent = nullptr);
    ~QxActivityMonitorController() override;

    void awakeFromNib() override;

    // Up to 1,048,576,000 bytes in MB (of 2^20), above in GB (of 2^30); a value
    // above 100 and below 1000 as "%d %@" (with a space), else "%.1f%@" (without).
    static QString getMemorySizeText(quint64 bytes);
    // The colour of a load in percent: 51 and up red, 31 to 50 orange, else green.
    static QColor levelColor(int percent);

    // The readings (main thread).
    void updateCpuInfo(const QVariantMap& reading);
    void updateMemoryInfo(const QVariantMap& reading);
    void processInfoNotifyOnMainThread(const QVariantMap& reading);
    void reSortDisplayData();

    // A click on a column's header (0 name, 1 memory, 2 processor).
    void outlineViewDidClickTableColumn(int column);
    // Ends the process of the floating button's row (sender a button) or of
    // `clickedRow` (-1: none).
    void killProcess(QObject* sender, int clickedRow = -1);
    // Reveals the program of the process at `clickedRow`.
    void showInFinder(int clickedRow);
    // The row's menu: End Process disabled on this application and on another
    // user's process (the reason as the item's tooltip).
    void prepareProcessMenu(int row);
    // Tries the program's bundle for its icon and name.
    void getProcessIcon(QxProcessInfoData& record) const;

    // Purging memory.
    void purgeRAMAction();
    void startPurgeRam();
    void endPurgeRam();
    // The purge receiver the monitor's server calls by reference.
    std::shared_ptr<vb::Vendable> purgeRamDelegate() const { return purgeReceiver_; }
    void registerNetClientDidEnd();
    // Stands in for QxNetClient::purgeRam (tests).
    void setPurgeRam(std::function<bool()> purge) { purgeRam_ = std::move(purge); }

    const QList<QxProcessInfoDataRef>& processArray() const { return processArray_; }
    bool isSortAsc() const { return isSortAsc_; }
    int activeOrderEnum() const { return activeOrderEnum_; }
    const QList<QxStatPieSliceRef>& memorySlices() const { return memorySlices_; }

    // Views.
    QLabel* brandStrText() const { return brandStrText_; }
    QLabel* cpuTextField() const { return cpuTextField_; }
    QLabel* userText2() const { return userText2_; }
    QLabel* systemText2() const { return systemText2_; }
    QxProgressBar* cpuUsageBar() const { return cpuUsageBar_; }
    QxProgressBar* userCPUBar() const { return userCPUBar_; }
    QxProgressBar* sysCPUBar() const { return sysCPUBar_; }
    QxProgressBar* memoryBar() const { return memoryBar_; }
    QLabel* wiredText() const { return wiredText_; }
    QLabel* activeText() const { return activeText_; }
    QLabel* inactiveText() const { return inactiveText_; }
    QLabel* freeText() const { return freeText_; }
    QLabel* totalMemory() const { return totalMemory_; }
    QLabel* usageMemmoryText() const { return usageMemmoryText_; }
    QxStatPieChartView* pieView() const { return pieView_; }
    QxStatMoveOutlineView* memoryOutlineView() const { return memoryOutlineView_; }
    vb::cells::Button* killProcessButton() const { return killProcessButton_; }
    // The list's menu (end the process, show its program in the Finder), on
    // the row it was opened over.
    QMenu* processMenu() const { return processMenu_; }
    int menuRow() const { return menuRow_; }

protected:
    void buildView(vb::ui::View* view) override;

private:
    void selectRowOfPid(qint32 pid);
    qint32 selectedPid() const;

    vb::NotificationCenter& center_;
    QxNoviceIntroduct* guide_;
    QList<QxProcessInfoDataRef> processArray_;
    QList<QxProcessInfoDataRef> preProcessArray_;
    // The executable each listed pid ran when the monitor read it (host path).
    QHash<qint32, QString> reportedPaths_;
    bool isSortAsc_ = true;
    int activeOrderEnum_ = 1;
    qint32 lastSelectedPid_ = 0;
    QxProcessInfoDataRef processInfoData_;
    QList<QxStatPieSliceRef> memorySlices_;
    std::shared_ptr<vb::Vendable> purgeReceiver_;
    std::function<bool()> purgeRam_;

    QxActivityProcessModel* model_ = nullptr;
    QPointer<QLabel> brandStrText_, cpuTextField_, userText2_, systemText2_;
    QPointer<QxProgressBar> cpuUsageBar_, userCPUBar_, sysCPUBar_, memoryBar_;
    QPointer<QLabel> wiredText_, activeText_, inactiveText_, freeText_, totalMemory_, usageMemmoryText_;
    QPointer<QxStatPieChartView> pieView_;
    QPointer<QxStatMoveOutlineView> memoryOutlineView_;
    QPointer<vb::cells::Button> killProcessButton_;
    QAction* endProcessItem_ = nullptr;
    QPointer<QMenu> processMenu_;
    int menuRow_ = -1;
};
