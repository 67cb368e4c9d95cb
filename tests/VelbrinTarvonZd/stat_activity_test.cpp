// The activity page with fixture readings: the size and colour tables, the
// memory figures, the process list (carry-over, selection by pid, sorting,
// the refresh gate), ending a process only while its pid still runs the
// reported program, revealing a bundle's program, the purge animation, and
// pictures of the page sorted by each column (tests/references/stat/activity).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>

#include "QxController/QxProgressBar.h"
#include "QxStat/QxStatMoveOutlineView.h"
#include "QxStat/QxStatPieChartView.h"
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"
#include "platform/bundles/resources.h"
#include "platform/distobj/distobj.h"
#include "platform/notifications/notification_center.h"
#include "platform/system/process.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

constexpr quint64 kMiB = 1048576ull;

// Without a path the process is reported as /usr/bin/ plus its name, a path on the host and not in
// the fixture root. The memory is in bytes and has to fit 32 bits: 300 * kMiB is 314572800.
QxProcessInfoDataRef process(qint32 pid, const QString& name, quint32 memory, float cpu, const QString& path = {}) {
    auto p = std::make_shared<QxProcessInfoData>();
    p->pid = pid;
    p->pName = name;
    p->pExecutePath = path.isEmpty() ? QStringLiteral("/usr/bin/") + name : path;
    p->resident_size = memory;
    p->cpuUsage = cpu;
    return p;
}

QVariantMap processReading(const QList<QxProcessInfoDataRef>& list) {
    QVariantList values;
    // Entries travel in their archived form, so the page has to decode them as it would a reading
    // that was sent to it.
    for (const auto& p : list) values << vb::archivableValue(p);
    return {{QStringLiteral("kProcessInfoArray"), values}};
}

QList<qint32> pids(const QList<QxProcessInfoDataRef>& list) {
    QList<qint32> out;
    for (const auto& p : list) out << p->pid;
    return out;
}

// Each test gets a page listening to a notification centre of its own, so readings posted here
// reach no other page. Tests feed it through post and then look at its widgets.
class StatActivityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    void SetUp() override {
        vb::ui::look::install();
        page = std::make_unique<QxActivityMonitorController>(&center, nullptr, false);
        page->loadView();
    }
    void TearDown() override {
        if (window) {
            // A Qt parent deletes its children. The view is taken out first, so that deleting the
            // window does not destroy a view the page still refers to.
            page->view()->setParent(nullptr);
            delete window;
        }
    }
    // Needed by tests that post process readings, since the page ignores those while its view is
    // in no window. Processor and memory readings are taken without it.
    void showInWindow() {
        window =
            new vb::ui::Window(QRectF(QPointF(100, 100), page->view()->frame().size()), vb::ui::BorderlessWindowMask);
        window->contentView()->addSubview(page->view());
        window->show();
    }
    void post(const char* name, const QVariantMap& reading) {
        // The reading is nested under "object" in the user info, with no sender. Tests check the
        // page straight after this call, without turning the event loop.
        center.postNotificationName(QString::fromLatin1(name), nullptr, {{QStringLiteral("object"), reading}});
    }
    void selectRow(int row) {
        page->memoryOutlineView()->selectionModel()->select(
            page->memoryOutlineView()->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int selectedRow() const {
        const QModelIndexList rows = page->memoryOutlineView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // The fixture list: names out of order, distinct sizes and shares.
    QList<QxProcessInfoDataRef> fixture() const {
        // The orders to expect are 13, 12, 11, 14 by name without regard to case (bash, Finder,
        // mail, Xorg), 11, 12, 14, 13 by falling memory and 14, 12, 11, 13 by falling processor
        // share. A case-sensitive sort would put Finder and Xorg ahead of bash.
        return {process(11, "mail", 300 * kMiB, 0.05f), process(12, "Finder", 120 * kMiB, 0.20f),
                process(13, "bash", 4 * kMiB, 0.01f), process(14, "Xorg", 90 * kMiB, 0.35f)};
    }

    // Declared before page, so the centre outlives the page that was given its address.
    vb::NotificationCenter center;
    vb::test::FixtureRoot root;
    std::unique_ptr<QxActivityMonitorController> page;
    // Stays null in tests that do not call showInWindow; otherwise TearDown deletes it.
    vb::ui::Window* window = nullptr;
};

TEST(StatActivityTextsTest, SizeAndLevelTables) {
    // The first two rows sit on either side of a limit: 1048576000 bytes are exactly 1000 MiB and
    // still shown in MB, while one byte more turns to GB, where 0.977 rounds to 1.0. The other two
    // are 150 and 100 MiB and fix where the decimal is dropped.
    const struct {
        quint64 bytes;
        const char* text;
    } sizes[] = {
        {1048576000ull, "1000.0MB"}, {1048576001ull, "1.0GB"}, {157286400ull, "150 MB"}, {104857600ull, "100.0MB"}};
    for (const auto& c : sizes) EXPECT_EQ(QxActivityMonitorController::getMemorySizeText(c.bytes), c.text) << c.bytes;
    // Levels are whole percents. Red needs more than 50, so 51 is red and 50 still orange, and 30
    // is still green.
    const struct {
        double share;
        QColor color;
    } levels[] = {{0.51, QColor(230, 0, 0)}, {0.50, QColor(226, 124, 15)}, {0.30, QColor(6, 134, 0)}};
    for (const auto& c : levels) EXPECT_EQ(QxActivityMonitorController::levelColor(int(c.share * 100)), c.color);
}

TEST_F(StatActivityTest, ProcessorReadingColoursTheBarsAndTextsByLevel) {
    // Two processors: the machine's user and system shares at 3 × 2 and 3 × 2 + 1.
    post("kCpuInfoNotifiaction", {{"BrandStr", "Fixture CPU"},
                                  {"Count", 2},
                                  {"Ticks", QVariantList{0.1, 0.1, 0.8, 0.2, 0.2, 0.6, 0.51, 0.30, 0.19}}});
    EXPECT_EQ(page->brandStrText()->text(), "Fixture CPU");
    // The headline and the usage bar follow the user share, not the sum of user and system, which
    // would be 81%.
    EXPECT_EQ(page->cpuTextField()->text(), "CPU:51%");
    EXPECT_EQ(page->userText2()->text(), "51%");
    EXPECT_EQ(page->systemText2()->text(), "30%");
    // The colours follow the level table: 51 is red, 30 is green.
    EXPECT_EQ(page->userCPUBar()->fullColor(), QColor(230, 0, 0));
    EXPECT_EQ(page->sysCPUBar()->fullColor(), QColor(6, 134, 0));
    EXPECT_FLOAT_EQ(page->cpuUsageBar()->percentage(), 0.51f);

    // Without "Ticks" only the name changes.
    post("kCpuInfoNotifiaction", {{"BrandStr", "Other"}});
    EXPECT_EQ(page->brandStrText()->text(), "Other");
    EXPECT_EQ(page->cpuTextField()->text(), "CPU:51%");
}

TEST_F(StatActivityTest, MemoryReadingFillsThePieAndFiguresUnlessItCannot) {
    const quint64 gib = 1024 * kMiB;
    // The fifth size is the total and the first four add up to it: 2 + 1 + 3 + 2 = 8. The first
    // slice is therefore 2 / 8 = 0.25, and the 5 GB in use fill the bar to 0.625.
    const QVariantList sizes{2 * gib, 1 * gib, 3 * gib, 2 * gib, 8 * gib};
    post("kMemoryInfoNotifiaction", {{"SizeArray", sizes}});
    EXPECT_DOUBLE_EQ(page->memorySlices()[0]->fPercent, 0.25);
    EXPECT_EQ(page->memorySlices()[2]->size, 3 * gib);
    EXPECT_EQ(page->freeText()->text(), "2.0GB");
    EXPECT_EQ(page->wiredText()->text(), "2.0GB");
    EXPECT_EQ(page->usageMemmoryText()->text(), "RAM:5.0GB");
    EXPECT_EQ(page->totalMemory()->text().trimmed(), "8 GB") << "no paging text without four counters";
    EXPECT_FLOAT_EQ(page->memoryBar()->percentage(), 5.0f / 8.0f);

    // The first two counters are byte counts and go through the same size texts: 200 MiB reads
    // "200 MB", 50 MiB reads "50.0MB".
    post("kMemoryInfoNotifiaction", {{"SizeArray", sizes}, {"memPageInfo", QVariantList{200 * kMiB, 50 * kMiB, 1, 2}}});
    EXPECT_TRUE(page->totalMemory()->text().contains("200 MB")) << page->totalMemory()->text().toStdString();
    EXPECT_TRUE(page->totalMemory()->text().contains("50.0MB"));

    // Four entries, or a total of 0: nothing changes.
    post("kMemoryInfoNotifiaction", {{"SizeArray", QVariantList{1, 2, 3, 4}}});
    // The shares are divided by the total, so a total of 0 must be turned away before the
    // division. The quarter and the 2.0GB of the earlier reading have to survive both posts.
    post("kMemoryInfoNotifiaction", {{"SizeArray", QVariantList{1, 2, 3, 4, 0}}});
    EXPECT_DOUBLE_EQ(page->memorySlices()[0]->fPercent, 0.25);
    EXPECT_EQ(page->freeText()->text(), "2.0GB");
}

TEST_F(StatActivityTest, ProcessListKeepsTheSelectionByPidSortsAndFollowsTheGate) {
    showInWindow();
    post("ProcessInfoNotifiction", processReading(fixture()));
    EXPECT_EQ(pids(page->processArray()), (QList<qint32>{13, 12, 11, 14})) << "by name, ascending";
    selectRow(1);  // Finder

    // Finder moves (another name now sorts before it) and stays selected.
    auto list = fixture();
    list << process(15, "Dock", 10 * kMiB, 0);
    post("ProcessInfoNotifiction", processReading(list));
    // Dock sorts between bash and Finder, which pushes Finder from row 1 to row 2. A selection
    // kept by row number would now be on Dock.
    EXPECT_EQ(pids(page->processArray()), (QList<qint32>{13, 15, 12, 11, 14}));
    EXPECT_EQ(selectedRow(), 2);
    ASSERT_TRUE(page->killProcessButton()->isVisible());
    // The button carries its row in the tag, so the tag has to move along with the selection or
    // the button would act on a neighbour.
    EXPECT_EQ(page->killProcessButton()->tag(), 2);

    // Finder goes: no row stays selected.
    list.removeAt(1);
    post("ProcessInfoNotifiction", processReading(list));
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_FALSE(page->killProcessButton()->isVisible());

    // The memory column twice: descending, then ascending.
    page->outlineViewDidClickTableColumn(1);
    // The order's number is not the column's: clicking column 1 gives 4, clicking column 2 gives
    // 2.
    EXPECT_EQ(page->activeOrderEnum(), 4);
    // Without Finder the sizes are 300, 90, 10 and 4 MiB.
    EXPECT_EQ(pids(page->processArray()), (QList<qint32>{11, 14, 15, 13}));
    EXPECT_EQ(page->memoryOutlineView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    page->outlineViewDidClickTableColumn(1);
    EXPECT_EQ(pids(page->processArray()), (QList<qint32>{13, 15, 14, 11}));
    // A newly chosen column starts descending, although the memory column was just left ascending.
    // The shares are 0.35, 0.05, 0.01 and 0.
    page->outlineViewDidClickTableColumn(2);
    EXPECT_EQ(page->activeOrderEnum(), 2);
    EXPECT_EQ(pids(page->processArray()), (QList<qint32>{14, 11, 13, 15})) << "processor share, descending";

    // Off screen, a reading leaves the list as it is.
    page->view()->setParent(nullptr);
    post("ProcessInfoNotifiction", processReading({process(99, "late", 1, 0)}));
    EXPECT_EQ(page->processArray().size(), 4);
}

TEST_F(StatActivityTest, EndsAProcessOnlyWhileItsPidRunsTheReportedProgram) {
    showInWindow();
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const qint32 pid = qint32(child.processId());
    // The path is asked of the system, because where "sleep" really lives differs between
    // machines.
    const QString exe = QString::fromStdString(vb::process::executablePath(pid));
    ASSERT_FALSE(exe.isEmpty());
    const qint32 own = qint32(QCoreApplication::applicationPid());
    const QString ownExe = QString::fromStdString(vb::process::executablePath(own));

    // The child listed as another program: left alone.
    post("ProcessInfoNotifiction", processReading({process(pid, "sleep", 1, 0, QStringLiteral("/usr/bin/not-sleep")),
                                                   process(own, "me", 1, 0, ownExe)}));
    // (through the list's menu on each row)
    for (int row = 0; row < 2; ++row) {
        QTreeView* list = page->memoryOutlineView();
        // The signal is emitted directly with the middle of the row, which is the position the
        // page uses to find the row for its menu.
        emit list->customContextMenuRequested(list->visualRect(list->model()->index(row, 0)).center());
        page->processMenu()->actions()[0]->trigger();
        page->processMenu()->hide();
    }
    // A false result after 300 ms means the child is still running.
    EXPECT_FALSE(child.waitForFinished(300)) << "a pid that names another program was ended";
    EXPECT_EQ(page->processArray().size(), 2) << "nor was this application";

    // Listed as itself, through the floating button of its row: ended and gone from the list.
    post("ProcessInfoNotifiction",
         processReading({process(pid, "sleep", 1, 0, exe), process(own, "me", 1, 0, ownExe)}));
    // The row is looked up instead of assumed; sorted by name, "me" comes before "sleep", so the
    // child should be in row 1.
    const int row = page->processArray()[0]->pid == pid ? 0 : 1;
    selectRow(row);
    ASSERT_EQ(page->killProcessButton()->tag(), row);
    page->killProcess(page->killProcessButton());
    EXPECT_TRUE(child.waitForFinished(5000));
    // The row goes at once, without waiting for another reading.
    EXPECT_EQ(pids(page->processArray()), QList<qint32>{own});
}

// Another user's process (the machine's first) is listed, but End Process
// is off on it, in the menu and on the floating button, and says why; a
// process this application started stays its to end.
TEST_F(StatActivityTest, AnotherUsersProcessIsListedButCannotBeEnded) {
    showInWindow();
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const qint32 pid = qint32(child.processId());
    // Relies on process 1 belonging to a different user than the one running the tests. Sorted by
    // name, "init" is row 0 and "sleep" row 1.
    post("ProcessInfoNotifiction", processReading({process(1, "init", 1, 0), process(pid, "sleep", 1, 0)}));
    ASSERT_EQ(pids(page->processArray()), (QList<qint32>{1, pid}));
    QTreeView* list = page->memoryOutlineView();
    const struct {
        int row;
        bool endable;
    } rows[] = {{0, false}, {1, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        emit list->customContextMenuRequested(list->visualRect(list->model()->index(r.row, 0)).center());
        QAction* end = page->processMenu()->actions()[0];
        EXPECT_EQ(end->isEnabled(), r.endable);
        // A QAction without a tooltip of its own returns its text, so the menu entry is checked
        // for the reason's words. The button's tooltip is simply empty when there is nothing to
        // explain, which allows the plainer check below.
        EXPECT_EQ(end->toolTip().contains(QStringLiteral("another user")), !r.endable) << end->toolTip().toStdString();
        page->processMenu()->hide();
        selectRow(r.row);
        EXPECT_EQ(page->killProcessButton()->isEnabled(), r.endable);
        EXPECT_EQ(page->killProcessButton()->toolTip().isEmpty(), r.endable);
    }
    // Calls the method directly for row 0, past the disabled controls: the refusal has to hold in
    // killProcess itself, and a refused row must stay in the list.
    page->killProcess(nullptr, 0);
    EXPECT_EQ(page->processArray().size(), 2) << "another user's process was taken off as ended";
    // The page never ended this child, so the test does.
    child.kill();
    child.waitForFinished();
}

TEST_F(StatActivityTest, RevealsTheBundleOfAnApplicationsProcessAndCarriesItsNameOver) {
    showInWindow();
    // Has to exist before the menu entries are triggered, as it collects the paths they reveal.
    vb::OpenRecorder recorder;
    vb::test::AppBundleSpec notes;
    notes.identifier = QStringLiteral("com.example.notes");
    notes.executable = QStringLiteral("notes");
    // The bundle's name differs from the process name only in its capital, so "Notes" on the page
    // shows that it came from the bundle.
    notes.extraInfo = {{QStringLiteral("CFBundleName"), QStringLiteral("Notes")}};
    root.appBundle(QStringLiteral("/Applications/Notes.app"), notes);
    const QString exe = root.host(QStringLiteral("/Applications/Notes.app/Contents/MacOS/notes"));
    const QString tool = root.file(QStringLiteral("/usr/bin/tool"));
    // The first two paths are host paths inside the fixture root. The third process gets the
    // default /usr/bin/bash, which lies outside it.
    post("ProcessInfoNotifiction",
         processReading({process(21, "notes", 1, 0, exe), process(22, "tool", 1, 0, tool), process(23, "bash", 1, 0)}));
    ASSERT_EQ(pids(page->processArray()), (QList<qint32>{23, 21, 22}));
    EXPECT_EQ(page->processArray()[1]->pName, "Notes");
    // Through the list's menu, opened over each row: its second entry reveals
    // that row's program.
    QTreeView* list = page->memoryOutlineView();
    for (int i = 0; i < 3; ++i) {
        const QRect cell = list->visualRect(list->model()->index(i, 0));
        emit list->customContextMenuRequested(cell.center());
        ASSERT_TRUE(page->processMenu()->isVisible()) << i;
        // The menu remembers the row it was opened over, and its entries act on that row whatever
        // is selected.
        EXPECT_EQ(page->menuRow(), i);
        ASSERT_EQ(page->processMenu()->actions().size(), 2);
        EXPECT_EQ(page->processMenu()->actions()[1]->text(), QStringLiteral("Show in Finder"));
        page->processMenu()->actions()[1]->trigger();
        page->processMenu()->hide();
    }
    // By name: "bash" (outside the system root: nothing to show), "Notes", "tool" (itself).
    EXPECT_EQ(recorder.revealedPaths(), (QStringList{"/Applications/Notes.app", "/usr/bin/tool"}));
    // Below the last row there is no menu.
    emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 2));
    EXPECT_FALSE(page->processMenu()->isVisible());

    // The next reading names it "notes" again; the carried name stays.
    post("ProcessInfoNotifiction", processReading({process(21, "notes", 1, 0, exe)}));
    EXPECT_EQ(page->processArray()[0]->pName, "Notes");
}

TEST_F(StatActivityTest, PurgeAnimatesUntilItsEndAndEndsAtOnceWhenRefused) {
    // A refused request must leave the button usable, since no endPurgeRam will follow to release
    // it.
    page->setPurgeRam([] { return false; });
    page->purgeRAMAction();
    EXPECT_FALSE(page->pieView()->loadingView()->isAnimating());
    EXPECT_TRUE(page->pieView()->purgeButton()->isEnabled());

    int asked = 0;
    // Counts the requests and accepts each one, as the count is at least 1 when it is compared.
    page->setPurgeRam([&] { return ++asked > 0; });
    page->pieView()->purgeButton()->performAction();
    EXPECT_EQ(asked, 1);
    // The monitor's server calls the receiver by reference.
    ASSERT_TRUE(page->purgeRamDelegate()->call(QStringLiteral("startPurgeRam")).ok());
    EXPECT_TRUE(page->pieView()->loadingView()->isAnimating());
    EXPECT_FALSE(page->pieView()->purgeButton()->isEnabled());
    ASSERT_TRUE(page->purgeRamDelegate()->call(QStringLiteral("endPurgeRam")).ok());
    EXPECT_FALSE(page->pieView()->loadingView()->isAnimating());
    EXPECT_TRUE(page->pieView()->purgeButton()->isEnabled());
}

TEST_F(StatActivityTest, PicturesOfThePageSortedByEachColumnMatchTheirReferences) {
    showInWindow();
    const quint64 gib = 1024 * kMiB;
    post("kCpuInfoNotifiaction",
         {{"BrandStr", "Fixture CPU @ 2.40GHz"}, {"Count", 1}, {"Ticks", QVariantList{0.2, 0.1, 0.7, 0.2, 0.1}}});
    post("kMemoryInfoNotifiaction", {{"SizeArray", QVariantList{2 * gib, 1 * gib, 3 * gib, 2 * gib, 8 * gib}},
                                     {"memPageInfo", QVariantList{200 * kMiB, 50 * kMiB, 0, 0}}});
    post("ProcessInfoNotifiction", processReading(fixture()));
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // ASSERT_TRUE needs a function returning void. A failed save leaves just this lambda, and that
    // file is not added to the list.
    auto shoot = [&](const char* name) {
        const QString file = dir + QStringLiteral("/activity-%1.png").arg(QString::fromLatin1(name));
        // The fixed scale of 1.0 keeps the picture's size independent of the display.
        ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
        files << file;
    };
    shoot("by-name");
    page->outlineViewDidClickTableColumn(1);
    shoot("by-memory");
    page->outlineViewDidClickTableColumn(2);
    shoot("by-cpu");
    // Compared after the last shot, so that one run writes the pictures of all three orders even
    // if the first does not match.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/activity")));
}

}  // namespace
