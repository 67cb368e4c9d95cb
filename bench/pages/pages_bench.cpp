// The cleaner and security pages over the large sample Mac system: named
// scenarios, each timed and watched on the main thread.
//
//   bench_pages [--root=/tmp/velbrin-bench-cleaner/root] [google benchmark flags]
//   bench_pages --benchmark_filter=engine
//   bench_pages --benchmark_filter=duplicate --duplicate-files=100000   # a smaller duplicate tree
//
// The sample system is bench_cleaner's (generated on the first run of either
// and reused). During every run of a scenario a probe queues a task on the
// main queue every millisecond (tests/support/main_thread_probe.h); each run
// reports its time, the longest wait of a probe task and the 99th percentile,
// and the scenario step during which the longest wait happened (a wait counts
// while the task was surely in the main queue: see the probe); beside them
// the main thread's own processor time during the waits, which on a loaded
// machine leaves out the time the system kept the main thread waiting. The goal for
// a page: its longest wait stays below one frame (16 ms) and near the
// baseline's.
//
// Scenarios:
// - "engine alone": the baseline, the full junk scan of every kind with a
//   delegate that does nothing, so what remains is the engine's own hand-offs.
// - "container": the same scan started by the cleaner section
//   (QxCleanerViewController) as a page scan of every kind, the section being
//   the engine's delegate (its bookkeeping, header and check-up reports, the
//   start page in front with its progress and texts, the home page; the
//   sub-pages not built yet are empty). The section is made once before the
//   runs, as the main window makes it at start. Goal: scan time at most 1.1
//   times the baseline.
// - "duplicate helper alone" and "duplicates": a duplicate search of a tree of
//   about 100,000 groups made by bench/duplicates/gen_tree.py (every file a
//   copy, generated on the first run), first through the finder alone with a
//   page that keeps the groups (as bench_duplicates_run runs it), then from
//   the duplicate finder page: a window made and drawn (as the main window
//   is at start), the page made (as the cleaner section makes it at start),
//   put in the window once the pictures it draws ahead are ready and drawn
//   there (as the user opens it later), then the search until the groups
//   are shown, a filter keystroke, a click on each group header, check-all on
//   and off (two clicks, each until its work, done in slices, is through),
//   1,000 clicks on the chosen-count cells (one per turn of the main queue)
//   and the removal of those chosen copies (the core library's side reports
//   each removed without touching the tree, so every run finds the same
//   groups). Each step begins after the probe tasks queued in the one before
//   have run, so a wait counts for the step whose work it waited for.
//   Goals: no wait over 16 ms; the page's search to shown groups at most 1.1
//   times the finder alone. Each page run prints its time against the last
//   run of the finder alone, and the medians of all runs so far (the alone
//   runs come first and the machine drifts). The probing ends before the page
//   is let go of: the application keeps its pages until it quits.
//   A run on 2026-12-17 (idle machine, 8 processors, 99,798 groups, 27 runs
//   each): the finder alone 1.52-2.24 s, the page's search to shown groups
//   1.56-2.21 s (medians 1.74 and 1.82 s: 1.04 x); the page's longest main
//   thread wait per run 8.1 ms median, 10.6 ms at most.
//   On the tree of --duplicate-files=200000 (57,027 groups), the main thread's
//   own processor time in its longest wait per step, three runs each. At
//   12:38 UTC (load average 1.5): search 12.2, 5.4, 2.8 ms; results shown
//   9.3, 6.7, 9.0 ms (the group list's first layout of 57,027 rows, about 560
//   fresh pages); check-all 3.4-4.3 ms. Once the groups' lists got their room
//   at the first report, reports of 500 groups and a list longer than any
//   before was listed 8,192 rows a turn, two runs of three at 12:58-12:59
//   (load average 7-10): search 44.2, 6.9, 4.7 and 15.1, 8.3, 5.2 ms (the
//   first run of a process is the one above 10 ms, as before); results shown
//   6.6, 6.7, 3.1 and 8.9, 3.5, 2.0 ms; check-all on and off 3.4-4.2 ms, three
//   times 8.4-10.1 ms (the list measuring its top row again at the end of a
//   pass). Once check-all no longer told the list its data changed, at 13:04
//   (load average 5.3): page shown 14.8, 3.8, 3.0 ms; search 14.9, 7.2, 3.2
//   ms; results shown 7.2, 1.4, 2.4 ms; check-all on and off 3.2-4.0 ms;
//   every other step under 3 ms. Every step of the second and third runs
//   stays under 8 ms; the first run of a process, which draws the scan view
//   for the first time, does not.
//   Traced on 2026-12-17, the first search's long wait was not the search's:
//   the window made in "page shown" is exposed by the window system a turn
//   of the event loop later, and its first drawing of the page (the drop
//   zone, the spinner's view, the labels: 10-15 ms) ran in the turn that
//   begins "search". The page's own search work is short: the start of the
//   search 0.6-1.2 ms the first time (the finder's first start) and 0.2 ms
//   later, the scan view's first drawing 3.5-5.5 ms in every run. Since then
//   "page shown" waits for the window to be exposed and drawn. Three
//   processes of three runs each, main thread's processor time, longest wait:
//   before, at 15:31 UTC (load average 9-12): search 29.8, 7.3, 4.4 / 29.2,
//   7.3, 4.2 / 17.4, 9.1, 9.0 ms, page shown 29.8, 2.9, 4.7 / 22.1, 2.4, 4.2
//   / 21.0, 4.1, 3.9 ms; at 15:32 (load average 14-16): search 27.5, 9.6,
//   3.2 / 19.3, 14.1, 4.0 / 15.5, 13.5, 3.2 ms. After, at 15:33 (load
//   average 13-15): search 3.0, 10.1, 2.9 / 8.5, 6.7, 3.9 / 7.7, 5.5, 5.7 ms,
//   page shown 19.0, 10.5, 6.3 / 17.9, 8.9, 3.9 / 24.2, 11.9, 3.7 ms: the
//   first search of a process is now as long as the later ones, and the
//   page's first drawing in a process (17-24 ms at this load) is counted
//   where the user sees it, in "page shown", over the 8 ms goal. Split at
//   15:36 (load average 8.5-9.7, two processes, runs 1 / 2 / 3): the page's
//   view made and put in the window 18.0, 3.3, 3.0 and 14.1, 3.0, 3.2 ms; the
//   window's exposure with the first drawing 17.4, 10.3, 2.4 and 15.4, 9.0,
//   2.6 ms; the window itself and its ordering front under 1.3 ms. Readying
//   the page's three fonts on the main thread beforehand did not shorten the
//   first "page shown" (26.6 and 31.1 ms against 12.2 and 18.8 without, same
//   minutes).
//   Traced at 15:40-15:50 (thread processor time around each part, with the
//   minor page faults; load average 2-7): the first making of the view 25 ms
//   (the drop zone's mask drawn, 8.6 ms with 186 faults; the buttons' faces,
//   3.5 ms; the search field and its clear icon, 2.6 ms; the two lists, 1.7
//   ms; the labels' style sheets, 0.9 ms), 2.3-4.4 ms later; the first
//   drawing 33 ms with 916 faults, of which the new window's picture took
//   366, the scan area's drawn background 163 and the zone's picture it is
//   drawn apart in 162: the first writes to fresh memory cost this machine
//   10-30 us a page, most of the first showing. Later runs of a process reuse
//   memory the process already has. Since then the page's picture thread
//   also draws the mask, the background and the faces, and writes the
//   zone's picture (kept by the zone's layer between drawings), and the
//   window is made and drawn in a step of its own ("window made") before the
//   page is put in it, as the page is shown in the main window. After, at
//   15:53 (load average 7.5, two processes): making the view 12.0, 3.1, 2.4
//   and 9.4, 2.4, 2.8 ms (114 faults the first time); the page's first
//   drawing 6.4, 1.7, 1.4 and 6.9, 1.1, 1.3 ms (125 faults; 164-192 before
//   in the first two runs). Three processes at 15:56 (load average 6.4-7.7),
//   own processor time in the longest wait, runs 1 / 2 / 3: page shown 6.34,
//   2.10, 1.38 / 5.98, 6.84, 1.24 / 4.66, 1.38, 1.55 ms; window made 4.07,
//   4.60, 0.19 / 4.66, 2.91, - / 3.72, 5.06, - ms. The probe's figure for
//   "page shown" stays below the view's making measured around it (9-12 ms
//   in one turn the first time): that making is the part left over 8 ms,
//   the first lists, field, labels and icons of the process made on the
//   main thread, about half of it the result view, which the scan view
//   does not show. Since then the result view's widgets are made a turn
//   after the scan view's. At 16:02 (load average 4.9-5.6, two processes):
//   the view made and put in the window 3.2, 1.5, 1.5 and 2.9, 1.3, 1.4 ms
//   (52 faults the first time); the result view's turn 3.5, 0.9, 0.8 and
//   3.7, 0.7, 0.8 ms; "page shown" in the probe 7.96, 1.09, 0.95 and 7.08,
//   1.00, 0.84 ms, the first drawing of the page now the longest turn (6-7
//   ms: its first texts on the main thread and 125 faults). Three processes
//   at 16:01 (load average 5.7-6.2): page shown 4.34, 1.37, 0.84 / 5.73,
//   0.69, 0.80 / 5.93, 1.42, 1.16 ms; window made 3.92, 6.64, 0.11 / 4.30,
//   3.29, - / 4.71, 3.10, 0.21 ms.
// - "old files alone": the baseline of the file finder, the big and old file
//   finder's query alone (QxFindFilesHelper) for the files of the sample
//   user's home unchanged for a day, with a delegate that keeps the rows;
//   it prints the row count (above 100,000 on the large sample, whose dates
//   all lie before the day it was generated).
// - "old files": the same search from the finder page
//   (QxFindFilesViewController) up to the shown result list, then a click on
//   each column header, each kind button, a filter keystroke, check-all and a
//   selection change. Goal: no main-thread wait over 16 ms; search to shown
//   list at most 1.1 times the search alone (both printed).
//   A run on 2026-12-17 (idle machine, 8 processors, 178,166 rows, 27 runs
//   each): search alone 1.23-1.52 s, the page's list shown 1.25-1.60 s after
//   the click (medians 1.35 and 1.36 s: 1.01 x); the page's longest main
//   thread wait per run 5.9 ms median, 10.7 ms at most. The finder alone
//   keeps its rows by appending each batch on the main thread: its waits run
//   to 53 ms.
// The page issues add their pages' scenarios beside it.
// - "junk list": the same page scan with the logs-and-caches tab of the result
//   list shown (in a window, drawn), then its largest group opened, each result
//   tab in turn, the check-all box off and on, a search keystroke, a click on
//   each sortable header and a tick on the largest group. Goals: no wait over
//   16 ms; scan time at most 1.1 times the baseline.
// - "trojan scan alone" and "trojan scan": a full trojan scan of
//   bench_trojanscan's large sample system (its planted trojans, a database of
//   10,000 records; --trojan-tree=, made here when missing) with the pauses
//   off, first by the scanner with a delegate that does nothing, then from the
//   trojan page shown in a window as the scanner's delegate (its coalesced
//   hand-offs, the one-second timer, the list). Goals: no main-thread wait over
//   16 ms; the page's scan at most 1.1 times the scanner alone.
// - "toolbox": the toolbox page shown in a window over a catalogue of 300
//   tools of every state (a store of its own in a temporary folder): the grid
//   rebuilt, the window narrowed and widened ten times (the grid laid out
//   again at each width), the pointer moved over every tile, and the tool
//   panel opened and closed on 30 tiles. Goal: no main-thread wait over 16 ms.
//   A run on 2026-12-15 (load average ~50 on the shared machine): 1.0-1.5 s a
//   run; the main thread's own processor time in its longest wait 99 ms while
//   the page was first made and shown (first loads of its pictures), 36-47 ms
//   in the rebuild of 300 tiles; the resizes, hover and panel steps stayed
//   below those. Not met for 300 tiles (the maker's catalogue has three).
//   2026-12-17 08:28 UTC (load average 28), after a new list came to reuse
//   the tiles and make those out of sight in slices: the main thread's own
//   processor time in its longest wait per step, three runs: grid rebuilt
//   18.8, 12.7, 11.9 ms; window resized 11.6, 9.5, 8.6 ms; hover 0.5-2.9 ms;
//   panel opened and closed 24.5, 22.2, 25.3 ms (the panel's own making and
//   the tiles' deactivation); page made and shown under 0.5 ms. At 08:49
//   (load average 17): grid rebuilt 14.2, 7.2, 9.8 ms; window resized 4.7-7.2
//   ms; hover under 2.3 ms; panel opened and closed 15.2-16.1 ms (the panel's
//   making, its fade and the page drawn again under it; deactivating and
//   reactivating the 300 tiles takes about 1 ms); page made and shown under
//   3.8 ms.
//   2026-12-17 15:29 UTC (load average 7.2), two runs of three each of the
//   page before and after the changes below, the scenario as it is now (the
//   suite's look with its face readied beforehand, as the application has
//   them; the probing ended before the page is let go of). The main thread's
//   own processor time in its longest wait per step, before: grid rebuilt
//   15.98, 8.80, 8.10 and 13.23, 8.66, 8.35 ms; window resized 2.5-7.5 ms;
//   hover under 1.6 ms; panel opened and closed 8.52, 4.79, 4.46 and 6.33,
//   4.65, 4.52 ms. After: grid rebuilt 10.97, 5.11, 4.31 and 8.85, 8.83, 5.02
//   ms; window resized 1.7-5.3 ms; hover under 1.5 ms; panel opened and
//   closed 5.63, 2.92, 2.97 and 4.95, 3.40, 4.88 ms. Longest waits (wall)
//   per step after: grid rebuilt 13.74, 5.35, 4.45 and 10.55, 9.05, 5.11 ms;
//   panel 5.82, 4.10, 5.44 and 22.20 (one wait the machine held, 4.95 ms of
//   processor time), 3.61, 5.00 ms. The first run of a process, which draws
//   the tiles for the first time, stays above 8 ms in the rebuild.
//   What the changes were: a faded tile (half opacity) was painted into a new
//   picture at each paint, and each such painting looked over all the
//   widgets of the window (about 2,400 here); it now keeps its picture until
//   its look changes, so a new size or a panel over the tiles repaints from
//   pictures. Opening and closing a panel turns every tile off and on again,
//   which no longer counts as a change of look. The tiles out of sight come
//   in slices of 2 ms. Earlier figures of the panel step held the page's own
//   teardown at the end of the scenario (300 tiles let go of), which the
//   probe counted for the last step: the same code measured 20.2-22.9 ms with
//   it (15:03, load average 4.1) and 7.7-8.2 ms without (15:26, 6.8).
//   2026-12-17 15:37-15:52 UTC (load average 4-8). What the first run of a
//   process paid in the rebuild that later runs did not, timed with the
//   thread's processor time around each main-queue turn: the rebuild made
//   the 25 tiles in sight at once (8.4-11.9 ms in one turn, the first run
//   the most), and the first paint of the grid then took 11-13.4 ms against
//   1.5-4.5 ms later (the first scroll bar drawn, 5.3 ms of it; the first
//   faded tiles' pictures). The page now makes the tiles in sight ahead,
//   hidden and styled, in slices of 2 ms while it is set up (the first slice
//   of a process 2-3.3 ms), and draws off screen, one part a turn, a scroll
//   bar (made, then drawn: 5.2-7.0 ms the first time in a process, under
//   0.8 ms after) and a tile in each look (under 1 ms each); the scenario
//   waits for that before the rebuild. The rebuild then fills the tiles
//   made ahead: 3.1-3.9 ms in one turn, its first paint 5.0-5.8 ms in the
//   first run. The main thread's own processor time in its longest wait,
//   three processes of three runs: grid rebuilt 8.85, 8.28, 5.84; 8.01,
//   6.97, 5.56; 9.97, 9.21, 6.41 ms (earlier runs of the same builds at load
//   6: 6.51, 4.73, 5.76; 8.09, 4.92, 4.82 ms); page made and shown 5.75,
//   6.40, 10.32 ms in first runs, under 6.4 ms after; window resized 2.98-
//   8.67 ms; panel 4.43-9.17 ms. A wait still sums the turns queued ahead of
//   it: the rebuild's own turn, the paint after it and a slice. Not met for
//   every first run: the rebuild's turn and its paint stay near 8 ms
//   together on this machine.
//   2026-12-17 21:25 UTC (load average 4.4-5.0), with the thread's
//   processor time around each event and turn, and a profile: the paints
//   during the slices drew the whole grid in sight again because the grid
//   grew at each slice (its scroll bar with it); the first paint made the
//   pictures of all the faded tiles in sight; and each tile shown out of
//   sight (with its parts, some 900 views for 300 tiles) left a request to
//   be drawn that cost the next paint a walk over the tile's hundreds of
//   siblings (2.3-2.9 ms at the end of the slices). Now the grid takes the
//   whole list's height at once, the faded tiles in sight draw their
//   pictures in a 2 ms turn before the paint, and a tile out of sight lets
//   those requests go. Own processor time in the longest wait, four
//   processes of three runs, before: grid rebuilt 6.91, 5.41, 4.82; 6.45,
//   5.59, 5.47; 6.58, 5.65, 5.09; 7.10, 6.02, 5.27 ms (every other step
//   under 3.7 ms); after (five processes): every step of every run under
//   3.6 ms, first runs included (grid rebuilt 2.65-3.36 ms, hover up to
//   3.58, panel 2.72-3.07, page made and shown 1.18-1.81).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxFindFilesHelper.h"
#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolManager.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"
#include "bench/sample/junk_scan.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "tests/support/instant_clock.h"
#include "tests/support/main_thread_probe.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"

namespace {

std::string rootDir = vb::bench::kLargeSampleRoot;

// A receiver of the scan's reports that does nothing with them.
class IdleDelegate : public QxCleanerManagerDelegate {
public:
    void refreshDataView(int) override {}
    bool progressRate(int, float) override { return false; }
    void scanEnd(int) override {}
};

// What one scenario does during one run; it names its steps on the probe.
using Scenario = std::function<void(vb::test::MainThreadProbe& probe)>;

vb::bench::JunkScan* junk = nullptr;

void engineAlone(vb::test::MainThreadProbe& probe) {
    IdleDelegate idle;
    junk->manager.setDelegate(&idle);
    probe.setStep("full junk scan");
    junk->run(QxCleanerScanAll);
    junk->manager.setDelegate(nullptr);
}

// The section with its sub-pages, made once before the runs as the main window
// makes it once at start (making its pages' widgets is not part of a scan).
QxCleanerViewController* section = nullptr;

std::unique_ptr<QxCleanerViewController> makeSection(QxUserOperManager& broker) {
    QxCleanerServices services;
    services.engine = &junk->manager;
    services.broker = &broker;
    services.center = &junk->center;
    services.startClean = [](const QStringList&, const QStringList&, QxCleanDelegate*, int) {};
    services.sendExperience = [](int, qint64) {};
    auto made = std::make_unique<QxCleanerViewController>(junk->appDefaults, services);
    made->cleanerMainController()->setUserActionSender([] {});
    made->showQuickCleanerView();  // the start page in front, its texts following the scan
    return made;
}

void container(vb::test::MainThreadProbe& probe) {
    junk->manager.setDelegate(section);
    probe.setStep("full junk scan");
    section->startScanByType(QxCleanerScanAll, false);
    if (!junk->manager.waitUntilScanEnd(QxCleanerScanAll, std::chrono::minutes(10))) std::abort();
    if (section->book().runThread() != 0) std::abort();
}

// --- duplicates ---------------------------------------------------------------------------

std::string duplicatesRoot = "/tmp/velbrin-bench-duplicates";
std::string duplicateFiles = "350000";  // --duplicate-files=: a smaller tree on a loaded machine
std::string sampleRoot;                 // the junk sample's root, put back after each run
// Every run's time, for the medians: a machine shared with other work drifts
// from one run to the next, and the alone runs come first.
std::vector<double> helperRuns, duplicatePageRuns, oldAloneRuns, oldPageRuns;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The page's median against the alone one's, over the runs so far.
void printMedians(const char* name, const std::vector<double>& page, const std::vector<double>& alone) {
    const double a = median(alone), p = median(page);
    std::printf("%s: median %.2f s over %zu runs against the alone median %.2f s over %zu runs (%.2f x)\n", name, p,
                page.size(), a, alone.size(), a > 0 ? p / a : 0.0);
}

// The tree of about 100,000 groups (350,000 files of 1 to 2 KiB, a few
// hundred of a megabyte and more), every small file a copy.
bool ensureDuplicateTree() {
    const QString script = QStringLiteral(VELBRIN_SOURCE_DIR "/bench/duplicates/gen_tree.py");
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(QStringLiteral("python3"),
              {script, QString::fromStdString(duplicatesRoot), "--files", QString::fromStdString(duplicateFiles),
               "--copies", "1.0", "--min-kib", "1", "--max-small-kib", "2"});
    return gen.waitForFinished(-1) && gen.exitCode() == 0;
}

// Calls `done` when the widget is about to be painted.
class OnPaint : public QObject {
public:
    OnPaint(QWidget* widget, std::function<void()> done) : done_(std::move(done)) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) done_();
        return false;
    }

private:
    std::function<void()> done_;
};

// The finder reads its minimum from the standard defaults under the root.
struct DuplicateRoot {
    DuplicateRoot() {
        qputenv("VELBRIN_ROOT", QByteArray::fromStdString(duplicatesRoot));
        vb::root::reload();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon"));
        // Written (and synced to disk, which may take the main thread most of
        // a second on a busy machine) only when it is not 1 yet.
        vb::UserDefaults& standard = vb::UserDefaults::standard();
        const QVariant minimum = standard.objectForKey(QStringLiteral("duplicateFileSizes"));
        if (!minimum.isValid() || minimum.toLongLong() != 1)
            standard.setInteger(1, QStringLiteral("duplicateFileSizes"));
    }
    ~DuplicateRoot() {
        qputenv("VELBRIN_ROOT", QByteArray::fromStdString(sampleRoot));
        vb::root::reload();
    }
};

class KeepingPage : public QxFindFilesHelperDelegate {
public:
    // The groups are let go of off the main thread, as the page lets go of
    // them (a hundred thousand groups freed here would be this page's wait).
    ~KeepingPage() override {
        vb::dispatch::asyncGlobal([gone = std::move(groups)]() mutable { gone.clear(); });
    }
    using QxFindFilesHelperDelegate::findFilesProgress;
    void findFilesDidStart(QxFindFilesHelper*) override { groups.clear(); }
    void findFilesProgress(QxFindFilesHelper*, const QList<QxDuplicateItemPtr>& items, float) override {
        groups.append(items);
    }
    void findFilesDidEnd(QxFindFilesHelper*) override { ended = true; }
    QList<QxDuplicateItemPtr> groups;
    bool ended = false;
};

void needDuplicateTree() {
    static const bool made = ensureDuplicateTree();
    if (!made) std::abort();
}

void duplicateHelperAlone(vb::test::MainThreadProbe& probe) {
    DuplicateRoot root;
    KeepingPage page;
    QxFindFilesHelper finder;
    finder.setDelegate(&page);
    finder.setFindType(2);
    finder.setFilePaths({QStringLiteral("/tree")});
    probe.setStep("search");
    const auto start = std::chrono::steady_clock::now();
    finder.findStart();
    while (!page.ended) vb::dispatch::waitUntil([&] { return page.ended; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    helperRuns.push_back(seconds);
    std::printf("duplicate helper alone: %.2f s to %lld groups\n", seconds, page.groups.size());
}

void duplicates(vb::test::MainThreadProbe& probe) {
    DuplicateRoot root;
    auto wait = [](const std::function<bool()>& done) {
        if (!vb::dispatch::waitUntil(done, std::chrono::minutes(10))) std::abort();
    };
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"),
                              QString::fromStdString(duplicatesRoot) + QStringLiteral("/bench-page.plist"));
    QxDuplicateServices services;
    services.showRemoveFilesWnd = [](std::function<void(bool)> answer) { answer(true); };
    services.sendUserAction = [] {};
    services.startClean = [](const QList<QByteArray>& paths, const QList<vb::removal::Identity>&,
                             std::shared_ptr<QxCleanDelegate> delegate, int) {
        vb::dispatch::asyncGlobal([paths, delegate] {
            QxCleanReport report;
            for (const QByteArray& path : paths)
                report.results << QxCleanPathResult{QFile::decodeName(path), QxCleanPathResult::State::Removed, {}};
            delegate->cleanEnd(report);
        });
    };
    // The main queue turns once: what was queued before has run.
    const auto turn = [&] {
        bool turned = false;
        vb::dispatch::asyncMain([&] { turned = true; });
        wait([&] { return turned; });
    };
    // The window the page is shown in, made and drawn before, as the
    // application's main window is at start: the page's first showing draws
    // the page, not a new window (whose first drawing writes its whole
    // picture's fresh memory, some 370 pages here).
    probe.setStep("window made");
    vb::ui::Window window(QRectF(0, 0, 750, 500), vb::ui::TitledWindowMask);
    window.orderFront();
    wait([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    turn();
    // The page is made with the cleaner section at start; its view when the
    // user opens it, by then with the pictures the page drew ahead.
    probe.setStep("page made");
    QxDuplicateController page(defaults, services);
    wait([&] { return page.picturesPrepared(); });
    // A step begins once the probe tasks of the one before have run, so that
    // none of them waits through (and counts) this step's first work.
    const auto step = [&](const QString& name) {
        probe.setStep(name);
        turn();
    };
    step("page shown");
    window.contentView()->addSubview(page.view());
    page.view()->setFrame(window.contentView()->bounds());
    // Shown means drawn: the page is drawn in a later turn of the event loop.
    bool drawn = false;
    OnPaint painted(page.view(), [&] { drawn = true; });
    wait([&] { return drawn; });
    turn();

    step("search");
    const auto start = std::chrono::steady_clock::now();
    page.duplicateView()->addFilePath(QStringLiteral("/tree"));
    page.duplicateScan();
    wait([&] { return page.shownPanel() != QxDuplicateController::AddFolderPanel; });
    step("show results");
    page.showResultAction();
    wait([&] { return page.isReloaded(); });
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("duplicates: %.2f s from the search to %lld shown groups (%.2f x the helper alone)\n", shown,
                page.duplicateArray().size(), helperRuns.empty() ? 0.0 : shown / helperRuns.back());
    duplicatePageRuns.push_back(shown);
    printMedians("duplicates, search to shown groups", duplicatePageRuns, helperRuns);

    step("filter keystroke");
    page.searchField()->setText(QStringLiteral("1"));
    wait([&] { return page.isReloaded(); });
    page.searchField()->clear();
    wait([&] { return page.isReloaded(); });
    for (int column : {0, 1, 2}) {
        step(QStringLiteral("header %1").arg(column));
        page.groupHeaderClicked(column);
        wait([&] { return page.isReloaded(); });
    }
    // Two clicks of the user's, each until its work (in slices) is done.
    const auto settled = [&] { wait([&] { return page.isReloaded() && page.isSettled(); }); };
    step("check-all on");
    page.checkButton()->setChecked(true);
    page.totalCheckAction();
    settled();
    step("check-all off");
    page.checkButton()->setChecked(false);
    page.totalCheckAction();
    settled();

    // A thousand clicks on the groups' chosen-count cells, one by one (the
    // main queue turns between two clicks, as between a user's).
    step("choose 1,000 copies");
    QList<QxDuplicateItemPtr> groups = page.duplicateArray().mid(0, 1000);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        page.selectGroupRow(int(i));
        page.stateAction();
        const QList<QxCleanDataItemPtr> copies = groups[i]->subItems();
        for (qsizetype k = 2; k < copies.size(); ++k) copies[k]->setCheckStat(0);
        turn();
    }
    step("removal");
    page.removeResult();
    wait([&] { return page.currentStat() == 5 && page.isReloaded(); });
    std::printf("duplicates: %lld groups left after the removal\n", page.duplicateResultArray().size());
    // The groups the removal took out are held here last: let go of off the
    // main thread, as the page lets go of them.
    vb::dispatch::asyncGlobal([gone = std::move(groups)]() mutable { gone.clear(); });
    // The application keeps its pages until it quits: the page's teardown is
    // not watched.
    probe.finish();
}

// The finder's query alone, its rows kept.
class KeepRows : public QxFindFilesHelperDelegate {
public:
    using QxFindFilesHelperDelegate::findFilesProgress;
    void findFilesDidStart(QxFindFilesHelper*) override { rows.clear(); }
    void findFilesProgress(QxFindFilesHelper*, const QList<QxFindItemPtr>& items, float) override { rows << items; }
    void findFilesDidEnd(QxFindFilesHelper*) override { ended = true; }
    void findFilesDidFail(QxFindFilesHelper*) override { ended = true; }
    QList<QxFindItemPtr> rows;
    bool ended = false;
};

void waitOrAbort(const std::function<bool()>& done, const char* what) {
    if (!vb::dispatch::waitUntil(done, std::chrono::minutes(10))) {
        std::fprintf(stderr, "timed out: %s\n", what);
        std::abort();
    }
}

void oldFilesAlone(vb::test::MainThreadProbe& probe) {
    vb::ScopedClock real(vb::realClock());  // both file scenarios on the real clock: the page animates
    KeepRows keep;
    QxFindFilesHelper finder;
    finder.setDelegate(&keep);
    finder.setFilePaths({vb::root::macHome()});
    finder.setLatestTime(86400);
    probe.setStep("old-file search");
    const auto start = std::chrono::steady_clock::now();
    finder.findStart();
    waitOrAbort([&] { return keep.ended; }, "the search");
    const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    oldAloneRuns.push_back(alone);
    std::printf("old files alone: %lld rows in %.2f s\n", keep.rows.size(), alone);
    std::fflush(stdout);
}

void oldFilesPage(vb::test::MainThreadProbe& probe) {
    vb::ScopedClock real(vb::realClock());
    vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
    QxFindFilesViewController::Services services;
    services.sendUserAction = [] {};
    services.list.reveal = [](const QString&) {};
    QxFindFilesViewController page(defaults, services, nullptr);
    vb::ui::Window window(QRectF(0, 0, 600, 368));
    window.setContentView(page.view());
    window.orderFront();
    page.switchoverSeletedDidChanged(page.switchoverView(), 1);
    page.popupTime()->setCurrentIndex(1);
    page.unitChanged();
    page.comboxTime()->setEditText(QStringLiteral("1"));

    probe.setStep("search to shown list");
    const auto start = std::chrono::steady_clock::now();
    page.findFileButton()->click();
    QxOversizeFileViewController* list = nullptr;
    waitOrAbort(
        [&] {
            list = page.oversizeFileViewController();
            return !page.isSearching() && list && !list->list().isBusy() && list->list().count() > 0;
        },
        "the shown list");
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    oldPageRuns.push_back(shown);
    std::printf("old files page: %lld rows shown %.2f s after the click\n", list->list().count(), shown);
    printMedians("old files, click to shown list", oldPageRuns, oldAloneRuns);
    std::fflush(stdout);
    waitOrAbort([&] { return !page.isSliding(); }, "the slide");
    const auto settle = [&](const char* what) { waitOrAbort([&] { return !list->list().isBusy(); }, what); };
    for (int column : {int(QxOversizeFileModel::NameColumn), int(QxOversizeFileModel::AgeColumn)}) {
        probe.setStep(column == QxOversizeFileModel::NameColumn ? "name header" : "age header");
        emit list->listView()->header()->sectionClicked(column);
        settle("a column sort");
    }
    for (int kind = 1; kind <= 5; ++kind) {
        probe.setStep(QStringLiteral("kind button %1").arg(kind));
        list->kindButton(kind)->click();
        settle("a kind sort");
    }
    probe.setStep("filter keystroke");
    list->searchField()->setText(QStringLiteral("a"));
    settle("the filter");
    probe.setStep("check all");
    list->selectAllButton()->click();
    probe.setStep("selection change");
    list->selectRow(int(std::min<qsizetype>(5, list->list().count() - 1)));
    waitOrAbort([&] { return !list->isPreviewing(); }, "the preview");
    probe.finish();  // the page's teardown is not watched (the application keeps its pages)
}

void junkList(vb::test::MainThreadProbe& probe) {
    QxUserOperManager broker(junk->center);
    QxCleanerServices services;
    services.engine = &junk->manager;
    services.broker = &broker;
    services.center = &junk->center;
    services.exclude = &junk->exclude;
    services.startClean = [](const QStringList&, const QStringList&, QxCleanDelegate*, int) {};
    services.sendExperience = [](int, qint64) {};
    QxCleanerViewController page(junk->appDefaults, services);
    vb::ui::Window window(QRectF(0, 0, 760, 560));
    window.setContentView(page.view());
    window.orderFront();
    QxCleanerResultController& list = *page.resultController();
    const auto settle = [] { vb::dispatch::processEvents(); };

    probe.setStep("show the logs tab");
    page.showLogsCacheView();
    settle();
    probe.setStep("full junk scan");
    const auto start = std::chrono::steady_clock::now();
    page.startScanByType(QxCleanerScanAll, false);
    if (!junk->manager.waitUntilScanEnd(QxCleanerScanAll, std::chrono::minutes(10))) std::abort();
    const double scan = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    settle();
    if (page.book().runThread() != 0) std::abort();

    QxCleanerResultModel& model = *list.model();
    const auto largest = [&model] {
        QModelIndex best;
        int most = -1;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r, 0);
            const int n = int(QxCleanerResultModel::shownChildCount(*model.itemAt(i)));
            if (n > most) most = n, best = i;
        }
        return std::make_pair(best, most);
    };
    probe.setStep("open the largest group");
    const auto [group, items] = largest();
    list.outlineView()->expand(group);
    settle();
    const std::pair<const char*, void (QxCleanerViewController::*)()> tabs[] = {
        {"languages tab", &QxCleanerViewController::showLanguageView},
        {"executables tab", &QxCleanerViewController::showBinariesView},
        {"browsers tab", &QxCleanerViewController::showBrowserView},
        {"leftovers tab", &QxCleanerViewController::showLeftOverView},
        {"logs tab again", &QxCleanerViewController::showLogsCacheView},
    };
    for (const auto& [step, show] : tabs) {
        probe.setStep(step);
        (page.*show)();
        settle();
    }
    probe.setStep("check-all off");
    list.checkAllBox()->click();
    settle();
    probe.setStep("check-all on");
    list.checkAllBox()->click();
    settle();
    probe.setStep("search keystroke");
    list.searchField()->setText(QStringLiteral("c"));
    settle();
    list.searchField()->clear();
    settle();
    for (int column : {0, 1, 2}) {
        probe.setStep("header click");
        emit list.outlineView()->header()->sectionClicked(column);
        settle();
    }
    probe.setStep("tick the largest group");
    const QModelIndex top = largest().first;
    model.setData(top.siblingAtColumn(QxCleanerResultController::CheckColumn), Qt::Unchecked, Qt::CheckStateRole);
    settle();
    std::printf("junk list: scan %.2f s; largest group %d items, %d logs-and-caches groups\n", scan, items,
                model.rowCount());
}

// The trojan page's full scan: bench_trojanscan's large sample system with its
// planted trojans and a database of 10,000 records (made here when that
// benchmark has not made it yet), the scan's pauses off (the instant clock).
std::string trojanTree = "/tmp/velbrin-bench-trojanscan/tree";

bool ensureTrojanTree() {
    const QString tree = QString::fromStdString(trojanTree);
    if (!QFile::exists(tree + QStringLiteral("/Users/demo"))) {
        std::fprintf(stderr, "generating the large sample system under %s ...\n", qPrintable(tree));
        QDir().mkpath(tree);
        const auto made = vb::samplemac::generate({.root = tree, .login = "demo", .size = vb::samplemac::Size::Large});
        if (!made.ok()) {
            std::fprintf(stderr, "the sample system could not be made: %s\n", qPrintable(made.error));
            return false;
        }
    }
    const auto planted = vb::samplemac::plantTrojans({.root = tree, .login = "demo", .records = 10000});
    if (!planted.ok()) std::fprintf(stderr, "the trojans could not be planted: %s\n", qPrintable(planted.error));
    return planted.ok();
}

// The scanner's reports, dropped.
class IdleScanDelegate : public QxTorjanScanDelegate {
public:
    void addTorjanPath(const QxTorjanResultItemsRef&) override { ++hits; }
    bool scanTorjanProcess(float progress, const QString& item) override {
        if (progress == 1.0f && item.isNull()) ended = true;
        return false;
    }
    std::atomic<int> hits{0};
    std::atomic<bool> ended{false};
};

void needTrojanTree() {
    static const bool made = ensureTrojanTree();
    if (!made) std::abort();
}

void trojanScanAlone(vb::test::MainThreadProbe& probe) {
    vb::root::ScopedRoot root(QString::fromStdString(trojanTree), QStringLiteral("demo"));
    vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
    QxTrustFileManager trust(defaults);
    QxTorjanScan scanner(&trust);
    IdleScanDelegate idle;
    probe.setStep("full trojan scan");
    scanner.startScan(&idle);
    waitOrAbort([&] { return idle.ended.load(); }, "the bare trojan scan");
    scanner.stopCurrentScan();
}

void trojanScanPage(vb::test::MainThreadProbe& probe) {
    vb::root::ScopedRoot root(QString::fromStdString(trojanTree), QStringLiteral("demo"));
    vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
    defaults.setInteger(60, "LogsKeepDay");
    QTemporaryDir logs;
    QxScanLogsOper scanLogs(defaults, logs.filePath(QStringLiteral("qxScan.logs")));
    qxsecurity::QxFileMonLogsOper fileMon([](const QString&, const QVariantList&) { return vb::CallResult{}; });
    QxSecurityLogsManager facade(scanLogs, fileMon);
    QxTrustFileManager trust(defaults);
    vb::NotificationCenter center;
    QxUserOperManager broker(center);
    QxTrojanServices services;
    services.broker = &broker;
    services.center = &center;
    services.logs = &facade;
    services.trust = &trust;
    services.countUsage = [](const QString&) {};
    services.sendExperience = [](qint64) {};
    probe.setStep("page made and shown");
    QxTrojanMainController page(defaults, services);
    vb::ui::Window window(QRectF(100, 100, 600, 440));
    window.setContentView(page.view());
    window.orderFront();
    probe.setStep("full trojan scan");
    page.fullScanAction(nullptr);
    waitOrAbort([&] { return !page.isScanning(); }, "the trojan page's full scan");
    std::printf("trojan scan: %lld hits\n", page.resultItemArray().size());
}

// The suite's look with its face ready, as the application has them by the
// time the user opens a page (it readies the face beside its start-up).
void needLook() {
    static const bool ready = [] {
        vb::ui::look::install();
        vb::ui::look::prepareFonts();
        return true;
    }();
    (void)ready;
}

void toolboxPage(vb::test::MainThreadProbe& probe) {
    // What the benchmark sets up itself (a system root in a new folder) is a
    // step of its own, apart from the manager's start and the page's steps.
    probe.setStep("benchmark's root");
    // The catalogue's polls wait on a clock that never moves.
    vb::ScopedClock manual(std::make_shared<vb::ManualClock>());
    QTemporaryDir folder;
    vb::root::ScopedRoot root(folder.path(), QStringLiteral("demo"));  // the tools folder is made there
    probe.setStep("manager made");
    QxBoxStoreManager store(folder.filePath(QStringLiteral("toolbox.plist")));
    QxToolManager manager(store);
    vb::dispatch::processEvents();  // the seed's list
    probe.setStep("benchmark's catalogue");
    QxToolManager::ToolList tools;
    for (int i = 0; i < 300; ++i) {
        auto tool = std::make_shared<QxTool>();
        tool->setName(QStringLiteral("Tool %1").arg(i));
        tool->setBundleID(QStringLiteral("com.example.tool%1").arg(i));
        tool->setLatestVersion(QStringLiteral("1.2"));
        tool->setIcon(QxTool::defaultIcon());
        if (i % 3 == 1) {
            tool->setInstalled(true);
            tool->setVersion(i % 2 ? QStringLiteral("1.2") : QStringLiteral("1.1"));
        }
        if (i % 7 == 0) {
            tool->setDownloading(true);
            tool->setDownProgress(0.3);
        }
        tools << tool;
    }
    probe.setStep("list set");
    manager.setToolArray(tools);
    probe.setStep("page made and shown");
    QxToolBoxServices services;
    services.manager = &manager;
    services.panel.store = &store;
    QxToolBoxViewController page(services);
    vb::ui::Window window(QRectF(100, 100, 620, 480));
    window.setContentView(page.view());
    window.orderFront();
    const auto settle = [] { vb::dispatch::processEvents(); };
    // The tiles past those in sight come in slices.
    const auto listShown = [&] { waitOrAbort([&] { return page.isListShown(); }, "the toolbox's tiles"); };
    settle();
    listShown();
    // The page makes and draws the tiles in sight ahead, in slices, while it
    // is set up.
    waitOrAbort([&] { return page.isReadyForList(); }, "the toolbox's tiles made ahead");
    probe.setStep("grid rebuilt");
    page.toolArrayChanged();
    listShown();
    probe.setStep("window resized");
    for (int i = 0; i < 10; ++i) {
        window.setContentSize(QSizeF(i % 2 ? 620 : 380, 480));
        settle();
    }
    probe.setStep("hover");
    for (QxToolBoxItem* item : page.items()) {
        item->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, item->window(), {}));
        item->mouseExited(vb::ui::Event(vb::ui::MouseExited, item->window(), {}));
    }
    settle();
    probe.setStep("panel opened and closed");
    for (int i = 0; i < 30; ++i) {
        page.popoverWith(page.items().at(i * 10)->tool());
        settle();
        page.popover()->closeClick();
        settle();
    }
    // The probing ends before the page is let go of: the application keeps
    // its pages until it quits.
    probe.finish();
    std::printf("toolbox: %lld tiles\n", page.items().size());
}

// Runs the scenario once per iteration under a fresh probe and reports the
// main thread's waits as counters (milliseconds; the longest over the runs).
void runScenario(benchmark::State& state, const char* name, const Scenario& scenario) {
    double longest = 0, p99 = 0, seconds = 0;
    QString longestStep;
    for (auto _ : state) {
        vb::test::MainThreadProbe probe;
        const auto start = std::chrono::steady_clock::now();
        scenario(probe);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const vb::test::MainThreadProbe::Report r = probe.finish();
        std::printf(
            "%s: %.2f s; main thread: longest wait %.2f ms (step \"%s\"), 99%% %.2f ms, median %.2f ms, "
            "%zu probes; its own processor time meanwhile: longest %.2f ms, 99%% %.2f ms; the longest queued at %.3f s "
            "(steady clock); %zu probes held up while queuing\n",
            name, s, r.longestMs, qPrintable(r.longestStep), r.p99Ms, r.medianMs, r.probes, r.cpuLongestMs, r.cpuP99Ms,
            r.longestQueuedAtS, r.heldUp);
        QStringList bySteps, waitsBySteps;
        for (const auto& step : r.steps) {
            bySteps << QStringLiteral("\"%1\" %2").arg(step.name).arg(step.cpuLongestMs, 0, 'f', 2);
            waitsBySteps << QStringLiteral("\"%1\" %2").arg(step.name).arg(step.longestMs, 0, 'f', 2);
        }
        std::printf("%s: own processor time, longest per step (ms): %s\n", name, qPrintable(bySteps.join(", ")));
        std::printf("%s: longest wait per step (ms): %s\n", name, qPrintable(waitsBySteps.join(", ")));
        if (r.longestMs >= longest) {
            longest = r.longestMs;
            longestStep = r.longestStep;
        }
        p99 = std::max(p99, r.p99Ms);
        seconds += s;
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["p99_wait_ms"] = p99;
    state.counters["scan_s"] = state.iterations() ? seconds / double(state.iterations()) : 0.0;
    state.SetLabel("longest in \"" + longestStep.toStdString() + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--root=", 7) == 0) rootDir = argv[i] + 7;
        if (std::strncmp(argv[i], "--duplicates-root=", 18) == 0) duplicatesRoot = argv[i] + 18;
        if (std::strncmp(argv[i], "--trojan-tree=", 14) == 0) trojanTree = argv[i] + 14;
        if (std::strncmp(argv[i], "--duplicate-files=", 18) == 0) duplicateFiles = argv[i] + 18;
    }
    // The cleaner section and the duplicate page are made of widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    // The junk sample, and the duplicate and trojan trees, are made by the
    // first scenario that needs them (a filtered run makes only its own).
    sampleRoot = qEnvironmentVariable("VELBRIN_ROOT").toStdString();

    // The scan's pauses cost nothing.
    vb::ScopedClock instant(std::make_shared<vb::test::InstantClock>());
    std::unique_ptr<vb::bench::JunkScan> theScan;
    std::unique_ptr<QxUserOperManager> broker;
    std::unique_ptr<QxCleanerViewController> made;
    const auto needJunk = [&] {
        if (junk) return;
        if (!vb::bench::ensureLargeSample(rootDir)) std::abort();
        vb::bench::useSample(rootDir);
        sampleRoot = qEnvironmentVariable("VELBRIN_ROOT").toStdString();
        theScan = std::make_unique<vb::bench::JunkScan>();
        junk = theScan.get();
        theScan->run(QxCleanerScanAll);  // a warm cache for every scenario
        broker = std::make_unique<QxUserOperManager>(theScan->center);
        made = makeSection(*broker);
        section = made.get();
    };

    const std::pair<const char*, Scenario> scenarios[] = {
        {"engine alone", engineAlone},
        {"container", container},
        {"duplicate helper alone", duplicateHelperAlone},
        {"duplicates", duplicates},
        {"old files alone", oldFilesAlone},
        {"old files", oldFilesPage},
        {"junk list", junkList},
        {"trojan scan alone", trojanScanAlone},
        {"trojan scan", trojanScanPage},
        {"toolbox", toolboxPage},
    };
    for (const auto& [name, scenario] : scenarios)
        benchmark::RegisterBenchmark(name,
                                     [name = name, scenario = scenario, &needJunk](benchmark::State& state) {
                                         if (std::strstr(name, "duplicate"))
                                             needDuplicateTree();
                                         else if (std::strstr(name, "trojan"))
                                             needTrojanTree();
                                         else if (std::strstr(name, "toolbox"))
                                             needLook();
                                         else
                                             needJunk();
                                         runScenario(state, name, scenario);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
