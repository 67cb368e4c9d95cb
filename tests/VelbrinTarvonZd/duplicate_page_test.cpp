// The duplicate finder page over groups handed to it as the search hands them
// (and, at the end, over a real search): which folders it takes, the scan
// view's states, progress routing, choosing copies, check-all under a filter,
// sorting, removal by what the core library reports, the preview after a
// burst of selections, and its pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTreeView>

#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/main_thread_bound.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

QString text(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// A removal as the core library reports it: each path removed from the disk,
// or failed when it is in `failing`.
struct FakeRemoval {
    // One entry for each clean started, holding the host paths in the order they were handed over.
    // `modes` grows in step with it.
    QList<QList<QByteArray>> calls;
    QList<int> modes;
    QSet<QByteArray> failing;
    bool answerSheet = true;
    int sheets = 0;
    // Kept from the last start, so that a test can report progress or the end later on, as it does
    // with `deferEnd`.
    std::shared_ptr<QxCleanDelegate> delegate;
    bool deferEnd = false;
    QByteArray lockedFolder;  // copies in a folder of this name may not go

    // The callbacks hold `this`, so the removal has to outlive the page that is given them. The
    // fixture declares it before the page and drops the page first.
    QxDuplicateServices services() {
        QxDuplicateServices s;
        s.showRemoveFilesWnd = [this](std::function<void(bool)> answer) {
            ++sheets;
            answer(answerSheet);
        };
        // The identities are ignored. Unless `deferEnd` is set, the end is reported before this
        // call returns, so the page gets its answer while it is still starting the clean.
        s.startClean = [this](const QList<QByteArray>& paths, const QList<vb::removal::Identity>&,
                              std::shared_ptr<QxCleanDelegate> d, int mode) {
            calls << paths;
            modes << mode;
            delegate = d;
            if (!deferEnd) finish();
        };
        // The slashes on both sides make the name match a whole folder: "b" locks
        // /Users/tester/b/one.bin but not a file that merely has a b in its name.
        s.isDeletable = [this](const QByteArray& host) {
            return lockedFolder.isEmpty() || !host.contains("/" + lockedFolder + "/");
        };
        s.sendUserAction = [] {};
        s.findStart = [](const QStringList&) {};
        s.findStop = [] {};
        // Answers an empty path at once, as a folder panel does that was closed without a choice.
        s.chooseFolder = [](vb::ui::Window*, std::function<void(const QString&)> done) { done(QString()); };
        return s;
    }
    // Works on the last call only and needs a clean that was started, since it reads both the
    // paths and the delegate from it.
    void finish() {
        QxCleanReport report;
        for (const QByteArray& path : calls.last()) {
            QxCleanPathResult r;
            r.path = QFile::decodeName(path);
            if (failing.contains(path))
                r.state = QxCleanPathResult::State::Failed;
            else
                r.state = QFile::remove(QFile::decodeName(path)) ? QxCleanPathResult::State::Removed
                                                                 : QxCleanPathResult::State::Missing;
            report.results << r;
        }
        delegate->cleanEnd(report);
    }
};

class DuplicatePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // Set before the page is made, so that paths such as /Users/tester/Music resolve inside
        // the fixture root and the home folder is that of "tester".
        qputenv("VELBRIN_ROOT", root.root().toUtf8());
        qputenv("VELBRIN_USER", "tester");
        for (const char* folder : {"Desktop", "Movies", "Music", "Pictures", "Documents", "Downloads"})
            root.folder(QStringLiteral("/Users/tester/") + QLatin1String(folder));
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("/Users/tester/Library/Preferences/x.plist"));
        page = std::make_unique<QxDuplicateController>(*defaults, removal.services());
        window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 750, 500), vb::ui::TitledWindowMask);
        // The page's view sits in a real window with a size of its own, so rows, the divider and
        // the visible part of the lists have a place.
        window->contentView()->addSubview(page->view());
        page->view()->setFrame(window->contentView()->bounds());
        window->orderFront();
    }
    void TearDown() override {
        // The page goes before the window that holds its view. The variables are unset so that the
        // next test in this process does not read a root that is gone.
        page.reset();
        window.reset();
        qunsetenv("VELBRIN_ROOT");
        qunsetenv("VELBRIN_USER");
    }
    // A group of `count` copies of `size` bytes named `name` in folders a, b, c...
    QxDuplicateItemPtr group(const QString& name, int count, qint64 size) {
        // group("a.bin", 3, 10) writes a.bin with 10 bytes into each of the folders a, b and c and
        // adds the copies in that order. The first path is also the path of the group. The lists
        // given by states() follow this order until a sort changes it.
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/Users/tester/%1/%2").arg(QChar('a' + i)).arg(name);
            root.file(path, size);
            paths << path;
        }
        auto g = QxDuplicateItem::initWithFilePath(paths.first());
        g->addItemFromArray(paths, std::uint64_t(size));
        return g;
    }
    // The search as the engine runs it, with these groups found.
    void search(const QList<QxDuplicateItemPtr>& groups, bool userStop = false) {
        // The page's own search service does nothing here, so the helper's reports are played by
        // hand in the engine's order: start, progress, end. duplicateScan() is the search button;
        // pressed again while a search runs, it is the user's stop.
        page->duplicateView()->addFilePath("/Users/tester");
        page->duplicateScan();
        page->findFilesDidStart(page->findFilesHelper());
        page->findFilesProgress(page->findFilesHelper(), groups, 0.5f);
        if (userStop) page->duplicateScan();
        page->findFilesDidEnd(page->findFilesHelper());
    }
    void showResults(const QList<QxDuplicateItemPtr>& groups) {
        search(groups);
        // The views change with a slide, so the clock has to move on before a test looks at the
        // result view.
        page->showResultAction();
        settle(0.5);
    }
    // Moves the manual clock in steps of a tenth of a second and handles events after each one.
    // One large step would not let work that a timer sets off arm and run its own timers in
    // between.
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            clock->advanceSeconds(0.1);
            vb::dispatch::processEvents();
        }
    }
    // Names of the groups as shown, after filter and order. The list of everything found is
    // duplicateArray's counterpart, duplicateResultArray.
    QStringList shownNames() const {
        QStringList out;
        for (const QxDuplicateItemPtr& g : page->duplicateArray()) out << g->itemName();
        return out;
    }
    // One number for each copy in the group's current order, 1 for chosen and 0 for not: {1, 0}
    // means that only the first of two is chosen.
    QList<qint64> states(const QxDuplicateItemPtr& g) const {
        QList<qint64> out;
        for (const QxCleanDataItemPtr& c : g->subItems()) out << c->checkStat();
        return out;
    }
    // The row is looked up in the shown list at each call, so it holds after a sort. A group
    // hidden by the filter would give -1.
    void select(const QxDuplicateItemPtr& g) { page->selectGroupRow(int(page->duplicateArray().indexOf(g))); }

    vb::test::FixtureRoot root;
    // The clock is put in force before the page is made and stays until after it is destroyed, so
    // slides and other timed work move only through settle() or advanceSeconds().
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    std::unique_ptr<vb::UserDefaults> defaults;
    FakeRemoval removal;
    std::unique_ptr<QxDuplicateController> page;
    std::unique_ptr<vb::ui::Window> window;
};

// --- which folders are searched --------------------------------------------------------------------

TEST_F(DuplicatePageTest, FoldersAreAcceptedByWholeComponentsWhereTheyReallyLead) {
    root.folder("/Users/tester/Library/Caches");
    root.folder("/Users/tester/Documents");
    // Begins like /Library but is another folder; a comparison of plain text prefixes would refuse
    // it.
    root.folder("/LibraryData");
    // The link leads from Documents to the user's Library, so the path looks harmless until it is
    // resolved.
    root.symlink("/Users/tester/Documents/lib", "../Library");
    struct Row {
        QStringList paths;
        bool accepted;
        const char* hint;  // null: empty
    };
    // One refused path refuses the whole list, as the first row shows. Both ".." rows are judged
    // by their end: Documents/../Library/Caches lies in the Library and is refused, while
    // Library/.. is the home folder and is taken. An empty list is accepted and empties the hint.
    const std::vector<Row> rows = {
        {{"/Applications/Tools", "/Users/Shared"}, false, "Cleaner-50-26"},
        {{"/Users/Shared"}, true, "Cleaner-2-3"},
        {{"/Library"}, false, "Cleaner-50-25"},
        {{"/System/Library/Fonts"}, false, "Cleaner-50-25"},
        {{"/LibraryData"}, true, "Cleaner-2-3"},
        {{"/Users/tester/Documents/../Library/Caches"}, false, "Cleaner-50-25"},
        {{"/Users/tester/Documents/lib"}, false, "Cleaner-50-25"},
        {{"/Users/tester/Documents"}, true, "Cleaner-2-3"},
        {{"/Users/tester/Library/.."}, true, "Cleaner-2-3"},
        {{}, true, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(page->duplicateViewAllowFilePaths(page->duplicateView(), row.paths), row.accepted)
            << row.paths.join(',').toStdString();
        EXPECT_EQ(page->infoText(), row.hint ? text(row.hint) : QString()) << row.paths.join(',').toStdString();
    }
}

// --- the scan view --------------------------------------------------------------------------------------

TEST_F(DuplicatePageTest, SearchStatesFromStartToFoundAndNotFound) {
    EXPECT_TRUE(page->helpShown());
    EXPECT_TRUE(page->scanButton()->isHidden()) << "no folder, no search button";
    // The first folder changes both: the help goes away and the search button appears.
    page->getDefaultFilePath("/Users/tester/Music");
    EXPECT_FALSE(page->helpShown());
    EXPECT_FALSE(page->scanButton()->isHidden());

    page->duplicateScan();
    page->findFilesDidStart(page->findFilesHelper());
    EXPECT_EQ(page->scanButton()->tag(), 1);
    EXPECT_TRUE(page->defaultFilePathBoxView()->isHidden());
    EXPECT_EQ(page->infoText(), text("Cleaner-2-7"));
    // The size offered leaves one copy in each group: (3 - 1) * 1000000 + (2 - 1) * 500000 =
    // 2500000 bytes, not the 4000000 that all five copies take.
    page->findFilesProgress(page->findFilesHelper(), {group("a.bin", 3, 1000000), group("b.bin", 2, 500000)}, 0.7f);
    page->findFilesDidEnd(page->findFilesHelper());
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::FoundPanel);
    EXPECT_EQ(page->duplicateView()->state(), 1);
    EXPECT_EQ(page->infoText(), text("Cleaner-2-9").replace("%@", stringFromFileSize(2500000)));
    // A progress queued behind the end changes only the progress.
    page->findFilesProgress(page->findFilesHelper(), QList<QxDuplicateItemPtr>(), 1.0f);
    // The empty report must not be taken for a new result, or a late progress would wipe out what
    // was found.
    EXPECT_EQ(page->duplicateResultArray().size(), 2);
    page->getDefaultFilePath("/Users/tester/Movies");
    EXPECT_EQ(page->duplicateView()->filePaths(), QStringList({"/Users/tester/Music"})) << "shortcut while found";

    // Going back to the start state also drops the chosen folders, so the next search begins with
    // none.
    page->backScanStateAction();
    EXPECT_TRUE(page->duplicateView()->filePaths().isEmpty());
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::AddFolderPanel);
    search({});
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::NotFoundPanel);
    EXPECT_EQ(page->infoText(), text("Cleaner-2-8"));
    // The shortcuts work only in the start state. Here the folder of the last search stays the
    // only one, as it did while the found panel was shown.
    page->getDefaultFilePath("/Users/tester/Movies");
    EXPECT_EQ(page->duplicateView()->filePaths(), QStringList({"/Users/tester"})) << "shortcut while not found";
}

TEST_F(DuplicatePageTest, UserStopGoesToStartOrToFound) {
    // Nothing had been found when the user stopped, so the page returns to its start with no
    // folder and not to the panel that says nothing was found.
    search({}, true);
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::AddFolderPanel);
    EXPECT_TRUE(page->duplicateView()->filePaths().isEmpty());
    EXPECT_TRUE(page->helpShown());
    EXPECT_EQ(page->scanButton()->tag(), 0);

    // With a group already reported, the stop counts as a normal end and its results are offered.
    search({group("a.bin", 2, 10)}, true);
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::FoundPanel);
}

TEST_F(DuplicatePageTest, ReportsAddTheirNewGroupsToTheKeptList) {
    const QxDuplicateItemPtr a = group("a.bin", 3, 1000000), b = group("b.bin", 2, 500000),
                             c = group("c.bin", 2, 100000), d = group("d.bin", 2, 10);
    QxFindFilesHelper* finder = page->findFilesHelper();
    page->duplicateView()->addFilePath("/Users/tester");
    page->duplicateScan();
    page->findFilesDidStart(finder);
    page->findFilesProgress(finder, {a}, 0.2f);
    // A report without groups between two others must leave the kept list alone.
    page->findFilesProgress(finder, QList<QxDuplicateItemPtr>(), 0.4f);
    page->findFilesProgress(finder, {b, c}, 0.9f);
    page->findFilesDidEnd(finder);
    EXPECT_EQ(page->duplicateResultArray(), QList<QxDuplicateItemPtr>({a, b, c}));
    // Two spare copies of a, one of b and one of c: 2 * 1000000 + 500000 + 100000 = 2600000 bytes.
    EXPECT_EQ(page->infoText(), text("Cleaner-2-9").replace("%@", stringFromFileSize(2600000)));

    // A search that starts holds only what it reports.
    page->findFilesDidStart(finder);
    page->findFilesProgress(finder, {d}, 0.5f);
    page->findFilesDidEnd(finder);
    EXPECT_EQ(page->duplicateResultArray(), QList<QxDuplicateItemPtr>({d}));
}

TEST_F(DuplicatePageTest, ProgressGoesWhereTheStateSays) {
    page->duplicateView()->addFilePath("/Users/tester");
    page->setCurrentDisplayStat(1);
    page->refreshProgress(0.45f);
    // The expected value is written as a float because the progress arrives as one; 0.45f widened
    // to double is not the double 0.45.
    EXPECT_DOUBLE_EQ(page->duplicateView()->dragView()->progressLayer()->progress(), 0.45f);
    // In state 2 the report belongs to a scan that is not this page's, so neither the ring nor the
    // bar may move.
    page->setCurrentDisplayStat(2);
    page->refreshProgress(0.6f);
    EXPECT_DOUBLE_EQ(page->duplicateView()->dragView()->progressLayer()->progress(), 0.45f) << "dropped";
    EXPECT_EQ(page->progressIndicator()->value(), 0);
    showResults({group("a.bin", 2, 10)});
    page->refreshProgress(0.5f);
    // The result bar counts in thousandths, so 0.5 reads 500.
    EXPECT_EQ(page->progressIndicator()->value(), 500) << "the result bar";
}

TEST_F(DuplicatePageTest, BackFromTheResultViewKeepsTheFoundPanel) {
    showResults({group("a.bin", 2, 10)});
    EXPECT_EQ(page->currentView(), page->resultView());
    const QString hint = page->infoText();
    // This goes back to the view only. The search state is kept, so the results can be opened
    // again without another search.
    page->backScanViewAction();
    settle(0.5);
    EXPECT_EQ(page->currentView(), page->scanView());
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::FoundPanel);
    EXPECT_EQ(page->infoText(), hint);
    page->showResultAction();
    EXPECT_EQ(page->currentView(), page->resultView());
}

// The divider between the groups and the copies moves with a drag, at most
// to the middle of the result view.
TEST_F(DuplicatePageTest, TheDividerMovesUpToTheMiddle) {
    showResults({group("a.bin", 2, 10)});
    QWidget* divider = page->splitDivider();
    QTreeView* groups = page->duplicateOutlineView();
    QTreeView* copies = page->detailOutlineView();
    const int w = int(page->resultView()->bounds().width());
    // The groups get 45 percent of the width at first, cut to whole points: a view 750 wide would
    // give 337.
    EXPECT_EQ(groups->width(), int(std::floor(w * 0.45)));
    const auto drag = [&](int x) {
        // `x` is meant in the result view and is turned into the divider's own coordinates. All
        // three events are built before the first is sent, so their points refer to where the
        // divider stood before the drag.
        const QPoint at = divider->mapFromParent(QPoint(x, divider->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), divider->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), divider->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), divider->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        for (QMouseEvent* e : {&press, &move, &release}) QApplication::sendEvent(divider, e);
    };
    drag(200);
    EXPECT_EQ(groups->width(), 200);
    EXPECT_EQ(divider->x(), 200);
    EXPECT_GE(copies->x(), divider->geometry().right());
    // A drag far to the right is held at half the width, so the list of copies keeps at least the
    // other half.
    drag(w - 10);
    EXPECT_EQ(groups->width(), w / 2) << "at most the middle";
    // Whatever width the groups have, the copies reach to the right edge of the view.
    EXPECT_EQ(copies->x() + copies->width(), w);
}

// --- choosing ------------------------------------------------------------------------------------------

TEST_F(DuplicatePageTest, TheLastCopyIsChosenOnlyThroughTheAlert) {
    auto pair = group("a.bin", 2, 10);
    showResults({pair});
    select(pair);
    // A click on a copy's box. One of two is free to choose, since the other is left.
    page->detailOutlineViewSelected(0);
    EXPECT_EQ(states(pair), QList<qint64>({1, 0}));
    // This click would leave no copy, so it only opens the alert. The states change in
    // sureAlertWindow and nowhere before it.
    page->detailOutlineViewSelected(1);
    EXPECT_TRUE(page->isAlertShown());
    EXPECT_EQ(states(pair), QList<qint64>({1, 0}));
    page->closeAlertWindow();
    EXPECT_FALSE(page->isAlertShown());
    EXPECT_EQ(states(pair), QList<qint64>({1, 0}));
    page->detailOutlineViewSelected(1);
    page->copyListSelectRow(0);  // another row selected: confirm still takes the one clicked
    page->sureAlertWindow();
    EXPECT_EQ(states(pair), QList<qint64>({1, 1}));
    // Taking a choice back puts no copy in danger, so it needs no alert even with both chosen.
    page->detailOutlineViewSelected(0);
    EXPECT_EQ(states(pair), QList<qint64>({0, 1})) << "a chosen copy clears";
}

TEST_F(DuplicatePageTest, ChosenCountCellChoosesAllButTheFirstShownCopy) {
    auto three = group("a.bin", 3, 10);
    showResults({three});
    select(three);
    // The cell switches between two states: with nothing chosen it chooses all but the first copy,
    // and with something chosen it clears the group.
    page->stateAction();
    EXPECT_EQ(states(three), QList<qint64>({0, 1, 1}));
    page->stateAction();
    EXPECT_EQ(states(three), QList<qint64>({0, 0, 0}));
    // Sorted by path, descending (the first click is ascending, the second descending).
    page->detailHeaderClicked(QxDuplicateController::PathColumn);
    page->detailHeaderClicked(QxDuplicateController::PathColumn);
    ASSERT_EQ(page->shownCopies().first()->filePath(), "/Users/tester/c/a.bin");
    // The copy spared is the first one shown after the sort, here the one in folder c, and no
    // longer the one in folder a.
    page->stateAction();
    EXPECT_EQ(page->shownCopies().first()->checkStat(), 0);
    // The sort reorders the group's own list and not just the rows, so states() now reads c, b, a.
    EXPECT_EQ(three->subItems().first()->filePath(), "/Users/tester/c/a.bin");
    EXPECT_EQ(states(three), QList<qint64>({0, 1, 1}));
}

TEST_F(DuplicatePageTest, CheckAllActsOnTheShownGroupsOnly) {
    auto img1 = group("IMG1.jpg", 2, 10), img12 = group("IMG12.jpg", 3, 10), other = group("IMG2.jpg", 2, 10);
    showResults({img1, img12, other});
    // The filter lets IMG1.jpg and IMG12.jpg through although neither name holds the space, and
    // hides IMG2.jpg.
    page->searchField()->setText("IMG 1");
    // Numbers in names are compared by value, so in descending order 12 stands before 1.
    EXPECT_EQ(shownNames(), QStringList({"IMG12.jpg", "IMG1.jpg"})) << "descending by name at first";
    page->checkButton()->setChecked(true);
    // setChecked changes the box without a click, so the action is called by hand after it.
    page->totalCheckAction();
    EXPECT_EQ(states(img1), QList<qint64>({0, 1}));
    EXPECT_EQ(states(img12), QList<qint64>({0, 1, 1}));
    EXPECT_EQ(states(other), QList<qint64>({0, 0}));
    page->checkButton()->setChecked(false);
    page->totalCheckAction();
    EXPECT_EQ(states(img12), QList<qint64>({0, 0, 0}));
}

TEST_F(DuplicatePageTest, HeaderClicksSortAscendingFirstByWhatIsShown) {
    // Totals 30 (3 x 10), 40 (2 x 20), 25 (1 x 25 would not be a group: 5 x 5).
    auto a = group("a.bin", 3, 10), b = group("b.bin", 2, 20), c = group("c.bin", 5, 5);
    showResults({a, b, c});
    EXPECT_EQ(shownNames(), QStringList({"c.bin", "b.bin", "a.bin"}));
    // The column orders by the size of all copies together: 25 for c, 30 for a, 40 for b. The size
    // of one copy would put them as 5, 10, 20, the same order here, but the totals are what the
    // rows show.
    page->groupHeaderClicked(QxDuplicateController::SizeColumn);
    EXPECT_EQ(shownNames(), QStringList({"c.bin", "a.bin", "b.bin"})) << "ascending by the total shown";
    // For this column the first click puts the group with the most copies first: 5, 3, 2.
    page->groupHeaderClicked(QxDuplicateController::ChoosedColumn);
    EXPECT_EQ(shownNames(), QStringList({"c.bin", "a.bin", "b.bin"})) << "descending by copies";
    page->groupHeaderClicked(QxDuplicateController::TitleColumn);
    EXPECT_EQ(shownNames(), QStringList({"a.bin", "b.bin", "c.bin"}));
}

TEST_F(DuplicatePageTest, ManyGroupsAreOrderedAsOneSortOfTheWhole) {
    // Enough groups to be ordered in three parts side by side: names that
    // repeat (the path decides), numbers that order by value, ties in totals
    // and copies.
    QList<QxDuplicateItemPtr> groups;
    // The names repeat after 7000 groups, so g0.bin comes up for i = 0, 7000 and 14000. There are
    // 2 to 4 copies of 10 to 500 bytes each. No file is written, since ordering needs only the
    // names, paths and sizes held in memory.
    for (int i = 0; i < 20000; ++i) {
        const QString name = QStringLiteral("g%1.bin").arg(i % 7000);
        QStringList paths;
        for (int k = 0; k < 2 + i % 3; ++k) paths << QStringLiteral("/Users/tester/d%1/c%2/%3").arg(i).arg(k).arg(name);
        auto g = QxDuplicateItem::initWithFilePath(paths.first());
        g->addItemFromArray(paths, std::uint64_t(10 * (1 + i % 50)));
        groups << g;
    }
    search(groups);
    page->showResultAction();
    // So many groups are not ordered within the call, so the new list may be read only once the
    // page says that it is reloaded.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isReloaded(); }));
    QCollator collator;
    // With this mode g2 comes before g10, as the page is expected to order them.
    collator.setNumericMode(true);
    const auto total = [](const QxDuplicateItemPtr& g) {
        std::uint64_t sum = 0;
        for (const QxCleanDataItemPtr& c : g->subItems()) sum += c->fileSize();
        return sum;
    };
    // One stable sort of the whole, equal groups by their path.
    const auto sorted = [&](const std::function<int(const QxDuplicateItemPtr&, const QxDuplicateItemPtr&)>& compare) {
        QList<QxDuplicateItemPtr> out = groups;
        std::stable_sort(out.begin(), out.end(), [&](const QxDuplicateItemPtr& a, const QxDuplicateItemPtr& b) {
            const int c = compare(a, b);
            return c != 0 ? c < 0 : a->filePath() < b->filePath();
        });
        return out;
    };
    EXPECT_TRUE(page->duplicateArray() ==
                sorted([&](const auto& a, const auto& b) { return -collator.compare(a->itemName(), b->itemName()); }))
        << "names, descending";
    page->groupHeaderClicked(QxDuplicateController::SizeColumn);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isReloaded(); }));
    EXPECT_TRUE(page->duplicateArray() == sorted([&](const auto& a, const auto& b) {
                    return total(a) < total(b) ? -1 : total(a) > total(b) ? 1 : 0;
                }))
        << "totals, ascending";
    page->groupHeaderClicked(QxDuplicateController::ChoosedColumn);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isReloaded(); }));
    // The difference is taken as b minus a, so a group with more copies comes first.
    EXPECT_TRUE(page->duplicateArray() ==
                sorted([&](const auto& a, const auto& b) { return int(b->subItems().size() - a->subItems().size()); }))
        << "copies, descending";
}

// --- removal -----------------------------------------------------------------------------------------------

TEST_F(DuplicatePageTest, CopiesLeaveTheirGroupsAsTheRemovalReports) {
    auto keeps = group("keep.bin", 3, 10), goes = group("goes.bin", 3, 10), fails = group("fails.bin", 3, 10);
    showResults({keeps, goes, fails});
    // The marks are set on the items directly, which passes by the page's clicks and its alert.
    // Four copies are chosen: one of keeps, two of goes and one of fails.
    keeps->subItems()[1]->setCheckStat(1);
    goes->subItems()[1]->setCheckStat(1);
    goes->subItems()[2]->setCheckStat(1);
    fails->subItems()[2]->setCheckStat(1);
    removal.failing.insert(fails->subItems()[2]->hostPathBytes());
    // The path is worked out by hand and not from the group, because the removed copy will no
    // longer be in it.
    const QString goneFile = root.host("/Users/tester/b/goes.bin");
    defaults->setInteger(1, QxKey::SettingCleanupLocationFlag);
    page->removeResult();
    ASSERT_EQ(removal.calls.size(), 1);
    EXPECT_EQ(removal.calls.first().size(), 4);
    // The stored choice is not handed on as it is: 1 becomes mode 0, while 2, at the end of this
    // test, stays 2.
    EXPECT_EQ(removal.modes, QList<int>({0}));
    // The report is taken up in a later turn of the main queue, so events have to run before the
    // groups are read.
    settle(0.1);
    // Two of three copies are left, which is still a group, so it stays in the list.
    EXPECT_EQ(keeps->subItems().size(), 2);
    EXPECT_FALSE(page->duplicateResultArray().contains(goes)) << "one copy left: the group leaves";
    EXPECT_FALSE(QFileInfo::exists(goneFile));
    EXPECT_EQ(states(fails), QList<qint64>({0, 0, 1})) << "the failed copy stays chosen";
    EXPECT_EQ(page->duplicateResultArray().size(), 2);
    EXPECT_EQ(page->currentView(), page->resultView());
    EXPECT_TRUE(page->waitingView()->isHidden());
    // The order reads the groups as the removal left them: "keep.bin" now
    // totals 20 bytes in two copies, "fails.bin" still 30 in three.
    page->groupHeaderClicked(QxDuplicateController::SizeColumn);
    // The clicked order is ascending, so the 20 bytes of keep.bin come before the 30 of fails.bin.
    // With the totals from before the removal both would have 30.
    EXPECT_EQ(shownNames(), QStringList({"keep.bin", "fails.bin"}));
    // The filter reads the same keys: each still belongs to its own group.
    page->searchField()->setText("fails");
    EXPECT_EQ(shownNames(), QStringList({"fails.bin"}));
    page->searchField()->clear();

    defaults->setInteger(2, QxKey::SettingCleanupLocationFlag);
    // The failed copy is still chosen, so there is something to hand over a second time without a
    // new choice.
    page->removeResult();
    EXPECT_EQ(removal.modes.last(), 2);
}

TEST_F(DuplicatePageTest, ChosenCopiesInALockedFolderStay) {
    auto first = group("one.bin", 3, 10), second = group("two.bin", 3, 10);
    showResults({first, second});
    for (const auto& g : {first, second})
        for (qsizetype i = 1; i < 3; ++i) g->subItems()[i]->setCheckStat(1);
    // The folder is locked only after the choice, so the copies in it are already marked when the
    // removal gathers its paths.
    removal.lockedFolder = "b";  // the second copy of each group
    page->removeResult();
    ASSERT_EQ(removal.calls.size(), 1);
    // Only the copies in folder c are handed over; those in b are left out before the clean starts
    // and are not reported as failures.
    EXPECT_EQ(removal.calls.first(),
              QList<QByteArray>({first->subItems()[2]->hostPathBytes(), second->subItems()[2]->hostPathBytes()}));
    settle(0.1);
    // What is left is the copy in a, never chosen, and the one in b with its mark. Two copies
    // remain, so the group stays.
    EXPECT_EQ(states(first), QList<qint64>({0, 1})) << "the locked copy stays chosen";
    EXPECT_EQ(states(second), QList<qint64>({0, 1}));
}

// Check-all and the gathering of a removal pass over every group in slices
// (here of 16 groups): the rows in sight and the selected group change at
// once, an action taken meanwhile finds the whole pass done first, and the
// removal hands every chosen copy of every slice, each leaving its group.
TEST_F(DuplicatePageTest, CheckAllAndTheRemovalGoInSlicesOverManyGroups) {
    // With no time allowed, a slice ends as early as it can, which makes the state between two
    // slices visible on a fast machine too.
    QxDuplicateController::setSliceBudget(std::chrono::microseconds(0));
    struct Restore {
        // A destructor puts the budget back even when an ASSERT ends the test early; the setting
        // is static and would otherwise reach the tests that follow.
        ~Restore() { QxDuplicateController::setSliceBudget(std::chrono::milliseconds(4)); }
    } restore;
    QList<QxDuplicateItemPtr> groups;
    for (int i = 0; i < 1000; ++i) {
        // Padded to four digits, g0000 to g0999. The files are not written, so the removal later
        // reports them as Missing, and the groups are expected to shrink for those copies as well.
        const QString name = QStringLiteral("g%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        const QStringList paths{"/Users/tester/a/" + name, "/Users/tester/b/" + name};
        auto g = QxDuplicateItem::initWithFilePath(paths.first());
        g->addItemFromArray(paths, 10);
        groups << g;
    }
    showResults(groups);
    const QxDuplicateItemPtr top = page->duplicateArray().first(), bottom = page->duplicateArray().last();
    // Row 600 is far below the rows in sight, so its early change can only come from its being
    // selected.
    const QxDuplicateItemPtr selected = page->duplicateArray()[600];
    select(selected);
    page->checkButton()->setChecked(true);
    page->totalCheckAction();
    // The pass has begun but not ended: the groups at the top are done within the call, the one at
    // the bottom waits for later turns of the main queue.
    EXPECT_FALSE(page->isSettled());
    EXPECT_EQ(states(top), QList<qint64>({0, 1})) << "in sight";
    EXPECT_EQ(states(selected), QList<qint64>({0, 1}));
    EXPECT_EQ(page->shownCopies()[1]->checkStat(), 1);
    EXPECT_EQ(states(bottom), QList<qint64>({0, 0})) << "not reached yet";
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isSettled(); }));
    EXPECT_EQ(states(bottom), QList<qint64>({0, 1}));

    // Off, and at once a click on a box: the click finds every group cleared.
    page->checkButton()->setChecked(false);
    page->totalCheckAction();
    // The click first finishes the clearing pass. Without that, the second copy would still be
    // chosen, and choosing the first one too would ask for the alert instead of giving {1, 0}.
    page->detailOutlineViewSelected(0);
    EXPECT_TRUE(page->isSettled());
    EXPECT_EQ(states(bottom), QList<qint64>({0, 0}));
    EXPECT_EQ(states(selected), QList<qint64>({1, 0}));

    // On again and the removal at once: it gathers what check-all chose.
    const QByteArray firstChosen = groups.first()->subItems()[1]->hostPathBytes();
    page->checkButton()->setChecked(true);
    page->totalCheckAction();
    page->removeResult();
    // Two pieces of work follow each other here: check-all is finished first, then the chosen
    // paths are gathered in slices. The clean may start only when the last slice is in.
    EXPECT_FALSE(page->isSettled());
    EXPECT_TRUE(removal.calls.isEmpty()) << "still gathering";
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !removal.calls.isEmpty(); }));
    // One copy from each of the 1000 groups; a slice left out or gathered twice would change the
    // number.
    ASSERT_EQ(removal.calls.first().size(), 1000);
    EXPECT_EQ(removal.calls.first().first(), firstChosen) << "in the groups' order";
    settle(0.5);
    EXPECT_TRUE(page->duplicateResultArray().isEmpty()) << "every group left with one copy";
}

// 200,000 duplicates as the search hands them (a report of at most 500
// groups a turn of the main queue), then the result shown, ordered, filtered
// and checked all on and off: no step holds the main thread long. The bound is
// on its processor time, which a busy machine does not add to, and far above
// what each step takes (a few milliseconds) yet below a pass over every group
// on the main thread (an order, a list grown by copying, check-all at once).
TEST_F(DuplicatePageTest, TheMainThreadIsNotHeldLongByAnyStepOverTwoHundredThousandDuplicates) {
    constexpr int kGroups = 100000;
    QList<QxDuplicateItemPtr> groups;
    groups.reserve(kGroups);
    for (int i = 0; i < kGroups; ++i) {
        // 7919 shares no factor with 100000, so i * 7919 % 100000 meets each number exactly once:
        // every name is unique and they come well mixed. The largest product, 99999 * 7919 =
        // 791892081, still fits an int.
        const QString name = QStringLiteral("f%1.bin").arg(i * 7919 % kGroups, 6, 10, QLatin1Char('0'));
        const QStringList paths{"/Users/tester/a/" + name, "/Users/tester/b/" + name};
        auto g = QxDuplicateItem::initWithFilePath(paths.first());
        // Sizes run from 1 to 5000 and then repeat, so 20 groups share each one and the order by
        // size has many ties to decide.
        g->addItemFromArray(paths, std::uint64_t(i % 5000 + 1));
        groups << g;
    }
    // Waits until a block queued now has run, which means that what was put on the main queue
    // before it has had its turn.
    const auto turn = [] {
        bool turned = false;
        vb::dispatch::asyncMain([&] { turned = true; });
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return turned; }));
    };
    // The list's layout runs on a timer of its own after a change.
    const auto drawn = [&] {
        // Both have to hold: the list is in its new order and no pass in slices is still under
        // way.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isReloaded() && page->isSettled(); }));
        // The manual clock moves the page's own timed work, and the short real sleep lets timers
        // run that do not follow it. Events are handled after each of the two.
        for (int i = 0; i < 5; ++i) {
            clock->advanceSeconds(0.1);
            vb::dispatch::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            vb::dispatch::processEvents();
        }
    };
    // The page drawn once before, as the user sees it before a search.
    vb::dispatch::processEvents();
    turn();
    // Made only now, so that building the groups and drawing the page for the first time are not
    // counted. setStep gives the time that follows a name, which tells which step was slow.
    vb::test::MainThreadProbe probe;
    probe.setStep(QStringLiteral("search"));
    page->duplicateView()->addFilePath("/Users/tester");
    page->duplicateScan();
    page->findFilesDidStart(page->findFilesHelper());
    // 200 reports of 500 groups, with a turn of the queue after each, so the cost of adding to a
    // list that keeps growing is measured report by report.
    for (qsizetype at = 0; at < groups.size(); at += 500) {
        page->findFilesProgress(page->findFilesHelper(), groups.mid(at, 500), float(at) / float(kGroups));
        turn();
    }
    page->findFilesDidEnd(page->findFilesHelper());
    turn();
    probe.setStep(QStringLiteral("results shown"));
    page->showResultAction();
    drawn();
    ASSERT_EQ(page->duplicateArray().size(), kGroups);
    probe.setStep(QStringLiteral("ordered by size"));
    page->groupHeaderClicked(QxDuplicateController::SizeColumn);
    drawn();
    probe.setStep(QStringLiteral("filtered"));
    page->searchField()->setText(QStringLiteral("7"));
    drawn();
    page->searchField()->clear();
    drawn();
    probe.setStep(QStringLiteral("check-all"));
    page->checkButton()->setChecked(true);
    page->totalCheckAction();
    drawn();
    // The last row is not in sight, so its mark shows that the pass has reached the end and not
    // only the visible rows.
    EXPECT_EQ(states(page->duplicateArray().last()), QList<qint64>({0, 1}));
    page->checkButton()->setChecked(false);
    page->totalCheckAction();
    drawn();
    vb::test::expectNoStepHeldTheMainThread(probe.finish());
    // The groups are let go of off the main thread, as the page lets go of them.
    vb::dispatch::asyncGlobal([gone = std::move(groups)]() mutable { gone.clear(); });
}

TEST_F(DuplicatePageTest, NothingChosenStartsNoRemovalButClearsTheMarks) {
    auto a = group("a.bin", 2, 10);
    showResults({a});
    page->checkButton()->setChecked(true);
    page->totalCheckAction();
    // Only the box is changed and no action is called, so the mark that check-all left on the
    // group itself stays.
    page->checkButton()->setChecked(false);
    a->subItems()[1]->setCheckStat(0);
    // No copy is chosen any more, yet the group still carries its mark. The call finds nothing to
    // hand over, and clearing that mark is all it does.
    page->removeResult();
    EXPECT_TRUE(removal.calls.isEmpty());
    EXPECT_TRUE(page->waitingView()->isHidden());
    EXPECT_EQ(a->checkStat(), 0) << "the check-all mark";
    removal.answerSheet = false;
    // Now a copy is chosen, so it is the answer of the sheet alone that keeps the clean from
    // starting.
    a->subItems()[1]->setCheckStat(1);
    page->removeResult();
    EXPECT_TRUE(removal.calls.isEmpty()) << "cancelled";
}

TEST_F(DuplicatePageTest, WaitingViewWhileRemovingAndAnEmptiedResultSlidesBack) {
    auto a = group("a.bin", 2, 10);
    showResults({a});
    page->detailOutlineViewSelected(1);  // nothing selected yet: nothing happens
    select(a);
    page->detailOutlineViewSelected(1);
    // The clean stays open after its start, which gives the test the time between the start and
    // the end to look at.
    removal.deferEnd = true;
    page->removeResult();
    EXPECT_FALSE(page->waitingView()->isHidden());
    EXPECT_FALSE(page->removeButton()->isEnabled());
    EXPECT_EQ(page->progressIndicator()->value(), 0);
    // The bar reads the sum of the increments the removal reported so far,
    // which it reports from a thread of its own.
    std::thread([&] {
        // Each report is a share to add and not the new position: three times 0.25 must read 750
        // of 1000. The thread is joined before the check, and the bar follows once the main thread
        // has handled events.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(removal.delegate->cleanProgressRate(0.25f));
    }).join();
    settle(0.2);
    EXPECT_EQ(page->progressIndicator()->value(), 750);
    EXPECT_FALSE(page->waitingView()->isHidden()) << "not ended yet";
    // The pair loses one copy and is no group any more. With the list empty there is nothing to
    // show, so the page slides back to its start state and drops the folder.
    removal.finish();
    settle(0.5);
    EXPECT_TRUE(page->waitingView()->isHidden());
    EXPECT_TRUE(page->duplicateResultArray().isEmpty());
    EXPECT_EQ(page->currentView(), page->scanView());
    EXPECT_EQ(page->shownPanel(), QxDuplicateController::AddFolderPanel);
    EXPECT_TRUE(page->duplicateView()->filePaths().isEmpty());
    EXPECT_EQ(page->duplicateView()->state(), 0);
}

// --- preview -----------------------------------------------------------------------------------------------

TEST_F(DuplicatePageTest, PreviewFollowsTheLastSelectionAfterABurst) {
    auto a = group("a.bin", 2, 10), b = group("b.bin", 2, 10), c = group("c.bin", 2, 10);
    showResults({a, b, c});
    // Three selections without an event handled in between: each one makes the loading of the one
    // before it out of date.
    select(a);
    select(b);
    select(c);
    // Not loading is not enough, as that also holds before the first load; a path has to be there
    // as well.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !page->isPreviewLoading() && !page->previewPath().isEmpty(); }))
        << "no preview came";
    EXPECT_EQ(page->previewPath(), c->filePath());
    EXPECT_FALSE(page->previewImage().isNull()) << "a file without a thumbnail shows its icon";

    // The file goes but its group stays in the list, as when something else deletes it while the
    // results are open.
    ASSERT_TRUE(QFile::remove(root.host(a->filePath())));
    select(a);
    // The path of the last preview is still set at this point, so the wait has to name the new
    // one.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] {
        return !page->isPreviewLoading() && page->previewPath() == a->filePath();
    })) << "no preview came";
    EXPECT_TRUE(page->previewImage().isNull()) << "a file gone shows nothing";
}

// --- pictures ------------------------------------------------------------------------------------------------

TEST_F(DuplicatePageTest, PicturesMatchTheReferences) {
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto shoot = [&](QWidget* widget, const QString& name) {
        // The first wait lets slides end and a preview begin to load, the loop waits for that
        // load, and the last one draws what it brought. Taking the picture earlier could catch it
        // halfway.
        settle(0.5);
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !page->isPreviewLoading(); })) << "the preview did not come";
        settle(0.1);
        const QString file = dir + "/duplicate-page-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file)) << file.toStdString();
        files << file;
    };
    QWidget* view = page->view();
    shoot(view, "start");
    for (const char* folder : {"Music", "Movies", "Pictures"})
        page->getDefaultFilePath(QStringLiteral("/Users/tester/") + QLatin1String(folder));
    shoot(view, "three-folders");
    page->duplicateScan();
    page->findFilesDidStart(page->findFilesHelper());
    // Real files are written here, since the removal further down deletes them and the preview
    // reads them.
    QList<QxDuplicateItemPtr> groups = {group("IMG_0001.jpg", 3, 1000000), group("Interview.m4a", 2, 500000),
                                        group("Summer Party.mov", 4, 2400000)};
    page->findFilesProgress(page->findFilesHelper(), groups, 0.45f);
    shoot(view, "searching");
    page->findFilesDidEnd(page->findFilesHelper());
    shoot(view, "found");
    page->showResultAction();
    settle(0.5);
    // Rows by name, descending: the party, the interview, the picture.
    page->selectGroupRow(0);
    // Chooses three of the four copies of the party. The next line adds one picture by hand, so
    // four are chosen when the results are drawn.
    page->stateAction();
    groups[0]->subItems()[1]->setCheckStat(1);
    page->selectGroupRow(1);
    shoot(view, "results");
    // The first click chooses one copy of the interview, the fifth copy in all. The second click
    // would take the last one and opens the alert to be drawn.
    page->detailOutlineViewSelected(1);
    page->detailOutlineViewSelected(0);
    ASSERT_TRUE(page->isAlertShown());
    shoot(page->alertWindow(), "alert");
    // The alert is closed without confirming, so the choice stays at five copies and a step of 0.2
    // is one copy.
    page->closeAlertWindow();
    removal.deferEnd = true;
    page->removeResult();
    settle(0.5);
    // The removal reports two of its five copies gone.
    for (int i = 0; i < 2; ++i) removal.delegate->cleanProgressRate(0.2f);
    settle(0.1);
    shoot(view, "waiting");
    removal.finish();
    settle(0.5);
    // Two of three pictures are left and still make a group, so the page does not slide back by
    // itself. It is taken back to the scan view first and from the found panel to the start state
    // after that.
    page->backScanViewAction();
    page->backScanStateAction();
    search({});
    shoot(view, "not-found");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/duplicate-page")));
}

}  // namespace

// --- end to end ------------------------------------------------------------------------------------------------

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "platform/notifications/notification_center.h"
#include "tools/samplemac/samplemac.h"

#include <QCryptographicHash>
#include <QDirIterator>

namespace {

// The sample user's files of at least the finder's default minimum, grouped
// by content: the groups of two copies or more.
QList<QStringList> sampleGroups(const vb::test::FixtureRoot& root) {
    // The expected groups are worked out from the files alone, without the finder: the SHA-256 of
    // the content is the key, so names and folders play no part.
    QHash<QByteArray, QStringList> byContent;
    QDirIterator it(root.host("/Users/tester"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString host = it.next();
        const QFileInfo info(host);
        // 409600 bytes are 400 * 1024 and 209715200 are 200 * 1048576. Both limits themselves are
        // included. Links are left out, since their target would otherwise be counted a second
        // time.
        if (info.isSymLink() || info.size() < 409600 || info.size() > 209715200) continue;
        QFile file(host);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        byContent[hash.result()] << vb::root::macPath(host);
    }
    QList<QStringList> groups;
    for (QStringList& paths : byContent)
        if (paths.size() > 1) {
            // Sorted because the iterator gives the files in no fixed order; the test sorts what
            // the page found in the same way before it compares.
            paths.sort();
            groups << paths;
        }
    return groups;
}

// The parameter is the tag chosen in the confirmation sheet.
class DuplicateEndToEnd : public ::testing::TestWithParam<int> {};

// In the cleaner section with the default preferences: the home folder by its
// shortcut, a search, every sample group in the results, the chosen-count cell
// in every group, and the removal the user picks (1 to the Trash, 2 delete).
TEST_P(DuplicateEndToEnd, SearchChooseAndRemoveOnTheSampleMac) {
    const int location = GetParam();
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    qputenv("VELBRIN_ROOT", root.root().toUtf8());
    qputenv("VELBRIN_USER", "tester");
    // Taken before the search and the removal, while all copies are still on the disk.
    const QList<QStringList> expected = sampleGroups(root);
    ASSERT_GE(expected.size(), 3) << "the sample Mac has duplicates above the default minimum";

    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    vb::NotificationCenter center;
    QxUserOperManager broker(center);
    QxExcludeManager exclude(defaults, center);
    QxCleanerManager engine(exclude);
    // No startClean is given, unlike in tests that only record the call, because this test looks
    // at the files on the disk afterwards.
    QxCleanerServices services;
    services.engine = &engine;
    services.broker = &broker;
    services.center = &center;
    services.sendExperience = [](int, qint64) {};
    QxCleanerViewController cleaner(defaults, services);
    vb::ui::Window window(QRectF(0, 0, 760, 600), vb::ui::TitledWindowMask);
    window.contentView()->addSubview(cleaner.view());
    cleaner.view()->setFrame(window.contentView()->bounds());
    window.orderFront();
    cleaner.showDuplicateView();
    QxDuplicateController* page = cleaner.duplicateController();
    ASSERT_TRUE(page->isViewInWindow());

    // The home shortcut, clicked.
    QxSystemFilePathView* picker = page->defaultFilePathBoxView();
    // A press in the middle of the picker's first entry, the home folder, with the point converted
    // out of the picker's own coordinates for the window's event.
    vb::ui::Event click(vb::ui::LeftMouseDown, &window,
                        picker->convertPointToView(picker->entryRects().first().center(), nullptr), 1);
    picker->mouseDown(click);
    ASSERT_EQ(page->duplicateView()->filePaths(), QStringList({"/Users/tester"}));
    // Emitting the signal runs what is connected to the button, so the wiring is tested too and
    // not just the method behind it.
    emit page->scanButton()->clicked(page->scanButton());
    // The search really runs over the sample files, so the limit is in seconds of a minute.
    // Leaving the start panel is its end, with or without a result, and the check after it tells
    // which.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->shownPanel() != QxDuplicateController::AddFolderPanel; },
                                        std::chrono::seconds(60)))
        << "the search did not end";
    ASSERT_EQ(page->shownPanel(), QxDuplicateController::FoundPanel);
    emit page->showResultButton()->clicked(page->showResultButton());
    // The list has to be in its final order and the slide has to be over before rows are selected
    // by number.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->isReloaded() && !page->isSliding(); }));

    QList<QStringList> found;
    for (const QxDuplicateItemPtr& group : page->duplicateArray()) {
        QStringList paths;
        for (const QxCleanDataItemPtr& copy : group->subItems()) paths << copy->filePath();
        paths.sort();
        found << paths;
    }
    // Only the presence of each expected group is asked for; the page may show more groups than
    // these.
    for (const QStringList& group : expected) EXPECT_TRUE(found.contains(group)) << group.join(", ").toStdString();

    // The pill of every group chooses all but its first copy.
    QStringList kept, chosen;
    for (int row = 0; row < page->duplicateArray().size(); ++row) {
        page->selectGroupRow(row);
        page->stateAction();
        // Read after the cell was used: the first copy in the group's order is the one spared, and
        // the others are those that must be gone from the disk.
        const QList<QxCleanDataItemPtr> copies = page->duplicateArray()[row]->subItems();
        kept << copies.first()->filePath();
        for (int i = 1; i < copies.size(); ++i) chosen << copies[i]->filePath();
    }
    emit page->removeButton()->clicked(page->removeButton());
    // The remove button only opens the sheet. Nothing is removed before sureRemove.
    ASSERT_NE(cleaner.removeFilesSureWnd(), nullptr);
    cleaner.selectSheetTag(location);
    cleaner.sureRemove();
    // One copy is left in each group, so every group leaves and the empty list marks the end of
    // the removal.
    ASSERT_TRUE(
        vb::dispatch::waitUntil([&] { return page->duplicateResultArray().isEmpty(); }, std::chrono::seconds(60)))
        << "the removal did not end";
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->currentView() == page->scanView(); }));
    for (const QString& path : chosen) EXPECT_FALSE(QFileInfo::exists(root.host(path))) << path.toStdString();
    // The other half of the check: a removal that took whole groups would pass the line above but
    // not this one.
    for (const QString& path : kept) EXPECT_TRUE(QFileInfo::exists(root.host(path))) << path.toStdString();
    const QStringList trash = QDir(root.host("/Users/tester/.Trash")).entryList(QDir::Files);
    if (location == 1) {
        for (const QString& path : chosen)
            EXPECT_TRUE(std::any_of(trash.begin(), trash.end(), [&](const QString& name) {
                return name.startsWith(QFileInfo(path).completeBaseName());
            })) << path.toStdString();
    } else {
        // A direct deletion must not pass through the Trash, so no file may have been left there.
        EXPECT_TRUE(trash.isEmpty());
    }
    qunsetenv("VELBRIN_ROOT");
    qunsetenv("VELBRIN_USER");
}

// Each value runs the whole test on a freshly generated sample, so the files removed by one run
// are there again for the other.
INSTANTIATE_TEST_SUITE_P(Locations, DuplicateEndToEnd, ::testing::Values(1, 2));

}  // namespace
