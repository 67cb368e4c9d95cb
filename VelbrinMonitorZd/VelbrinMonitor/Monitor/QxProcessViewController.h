#pragma once
// QxProcessViewController: one of the pop window's two process lists, 240 x
// 200 points: type 1 the programs using the most memory, type 2 those using
// the most processor time. It takes the compact monitor's top-process
// readings (as its memory or processor delegate), shows each program with its
// bundle's icon and name once it has been seen for a cycle, a bar of the
// row's share behind it and the machine's overall use above the list, and
// ends a program after a confirmation sheet.
//
//   auto* cpu = new QxProcessViewController(2);
//   pop->addSubview(cpu->view());
//   cpu->reloadUsage(0.42f);                // the machine's processor use
//
// Ending: only when the pid still names the program of the row (the same
// executable as in the reading); a process that ended or changed is left
// alone and its row kept until the next cycle. The monitor's own pid is
// refused by the core library. Main thread only.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxProcessData.h"

#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QStandardItemModel;
class QxProgressBar;
class QxTarvonMinOutlineView;
namespace vb::cells {
class Button;
}

class QxProcessViewController : public QObject, public QxMinMonitorDelegate {
    Q_OBJECT
public:
    enum Type { Memory = 1, Processor = 2 };
    static constexpr qreal kWidth = 240, kHeight = 200;

    // Registers with the compact monitor unless `registerWithMonitor` is off (tests).
    explicit QxProcessViewController(int type, bool registerWithMonitor = true);
    ~QxProcessViewController() override;

    int processDisplayEnum() const { return type_; }
    vb::ui::View* view() const { return view_; }
    QxTarvonMinOutlineView* processOutlineView() const { return outline_; }
    vb::cells::Button* killProcessButton() const { return killButton_; }
    QxProgressBar* displayBar() const { return displayBar_; }
    QLabel* processInfoText() const { return processInfoText_; }
    const QList<std::shared_ptr<QxProcessData>>& processArray() const { return processArray_; }
    float totalCPUValue() const { return totalCPUValue_; }
    std::uint64_t totalMemory() const { return totalMemory_; }

    // The overall use (0..1): the bar and "%d%%".
    void reloadUsage(float fraction);

    // --- the compact monitor's cycle ---
    void progressInfoBeginAdd(float totalCpu, std::uint64_t totalMemory) override;
    void progressInfoTopCpu(const QString& executablePath, float cpu, int pid) override;
    void progressInfoTopMemory(const QString& executablePath, std::uint64_t memory, int pid) override;
    void progressInfoEndAdd() override;
    void progressInfoEndAddRefreshmain(const QList<std::shared_ptr<QxProcessData>>& cycle);

    // Gives a record without an icon its bundle's icon and name, or at least
    // its executable's name.
    static void updateProcessIcon(QxProcessData& record);
    // The row's texts and bar as drawn: detail text and usage share.
    QString detailText(const QxProcessData& record) const;
    float rowUsage(const QxProcessData& record) const;

    // --- ending a program ---
    // The button's action: its tag is the row, -1 for none.
    void killProcess(vb::cells::Button* sender);
    void sureKillProcess();
    void closeKillWnd();
    bool popWnd() const { return popWnd_; }
    int killPid() const { return killPid_; }
    vb::ui::Window* alertKillWnd() const { return alertKillWnd_; }
    QLabel* killProcessTextField() const { return killText_; }

    // What ends a pid; tests replace it (default: the core library).
    std::function<bool(int pid)> killProcessByID;
    // The executable that a pid names now ("" when none); tests replace it
    // (default: the machine's process readings).
    std::function<QString(int pid)> executableOfPid;

    // Whether the list's rows wait for it to show (taken out of sight).
    bool rowsWaiting() const { return rowsWaiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadData();

    int type_;
    bool registered_;
    vb::ui::View* view_;
    QLabel* heading_;
    QxProgressBar* displayBar_;
    QLabel* processInfoText_;
    QxTarvonMinOutlineView* outline_;
    QStandardItemModel* model_;
    vb::cells::Button* killButton_;
    vb::ui::Window* alertKillWnd_ = nullptr;
    QLabel* killText_ = nullptr;

    float totalCPUValue_ = 0;
    std::uint64_t totalMemory_ = 0;
    QList<std::shared_ptr<QxProcessData>> processArray_, tempProcessArray_;
    // The executable each shown pid had in its reading.
    QHash<int, QString> readPaths_;
    int killPid_ = 0;
    bool popWnd_ = false, oldPopWnd_ = false;
    bool rowsWaiting_ = false;
};
