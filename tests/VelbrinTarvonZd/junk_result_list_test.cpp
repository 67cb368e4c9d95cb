// The junk result list inside the real cleaner section, over the section's own
// engine whose live arrays the tests fill with small result trees: ticks,
// sorting, search, display states per kind, the language grouping reaching
// the removal, previews, row actions and the exclude list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerExcludeViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxClearHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/preview_panel.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"

namespace {

// Puts small hand-made result trees into the engine's live arrays, shows a kind through the
// section, and then drives the list as a user would: ticks, header clicks, search text, buttons
// and row actions. The list works on those same arrays and items, so a test can check an effect in
// the rows, in the items or in the engine. Removals stop at a recording fake that keeps the paths
// it was handed; a test that needs the end of a removal reports it to the section itself. A tab
// must be shown before the model is used, and a manual clock drives slides and spaced reloads
// where timing matters.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
using Col = QxCleanerResultController::Column;

// Makes an item that exists in memory only: name and size are set by hand, so no file has to lie
// at the path.
QxCleanDataItemPtr leaf(const QString& name, quint64 size, const QString& folder = "/Users/tester/Library/Logs") {
    auto item = QxCleanDataItem::initWithPath(folder + u'/' + name);
    item->setItemName(name);
    item->setFileSize(size);
    return item;
}

// The tick state is set after the leaves are added because it goes down to them: 1 makes the whole
// group ticked, 0 leaves nothing in it ticked.
QxLogCachesItemPtr group(const QString& name, const QList<QxCleanDataItemPtr>& leaves, qint64 check = 1) {
    auto g = std::make_shared<QxLogCachesItem>();
    g->setItemName(name);
    for (const auto& l : leaves) g->addMeasuredItem(l);
    g->setCheckStat(check);
    return g;
}

// Builds the section as the application does, except that the removal and the experience report
// are replaced.
class JunkResultListTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        QxCleanerServices services;
        services.engine = &engine;
        services.broker = &broker;
        services.center = &center;
        services.exclude = &exclude;
        // Keeps both lists of the request, paths to delete and executables to thin, and never
        // calls the delegate. The section therefore stays in its cleaning state until a test calls
        // cleanEnd.
        services.startClean = [this](const QStringList& paths, const QStringList& cut, QxCleanDelegate*, int) {
            cleanedPaths = paths;
            thinned = cut;
        };
        services.sendExperience = [](int, qint64) {};
        section = std::make_unique<QxCleanerViewController>(defaults, services);
        // Borrowed from the section, so it is not to be used once the section has been reset.
        list = section->resultController();
        window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 700, 520));
        // Needed for the display states: a list whose view lies in no window ignores them.
        window->setContentView(section->view());
    }
    void TearDown() override {
        // The preview panel is shared by the whole process, so one left open would reach into the
        // next test. Asking first avoids creating it just to close it.
        if (vb::ui::sharedPreviewPanelExists()) vb::ui::sharedPreviewPanel()->orderOut();
        // The section goes before the window that shows its view, and both before the engine,
        // centre and stores they were given.
        section.reset();
        window.reset();
    }

    // The model is made when a tab is first shown; calling this earlier would dereference null.
    QxCleanerResultModel& model() { return *list->model(); }
    QModelIndex row(int r, const QModelIndex& parent = {}) { return model().index(r, 0, parent); }
    QString name(const QModelIndex& i) { return model().data(i).toString(); }
    QStringList topNames() {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r) out << name(row(r));
        return out;
    }
    QStringList childNames(const QModelIndex& parent) {
        QStringList out;
        for (int r = 0; r < model().rowCount(parent); ++r) out << name(row(r, parent));
        return out;
    }
    // A click on a row's check box, as the list's cell reports it.
    void tick(const QModelIndex& i) {
        // The value passed does not decide the outcome: the model flips the row's state, so the
        // same call on a ticked row unticks it. A mixed group becomes ticked.
        model().setData(i.siblingAtColumn(Col::CheckColumn), Qt::Checked, Qt::CheckStateRole);
    }
    // 1 is ticked, 0 unticked and -1 mixed.
    qint64 check(const QModelIndex& i) { return model().itemAt(i)->checkStat(); }
    // Takes a scan kind, not a show kind. The ASSERT leaves only this helper, so a missing sheet
    // fails the test without stopping its caller.
    void confirmRemoval(int kind) {
        section->removeResultByType(kind, true);
        ASSERT_NE(section->removeFilesSureWnd(), nullptr);
        section->sureRemove();
    }

    // The order matters: each of the following members is built from ones above it, the
    // preferences from the root, the exclude list from preferences and centre, the engine from the
    // exclude list.
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    vb::NotificationCenter center;
    QxUserOperManager broker{center};
    QxExcludeManager exclude{defaults, center};
    QxCleanerManager engine{exclude};
    std::unique_ptr<vb::ui::Window> window;
    std::unique_ptr<QxCleanerViewController> section;
    QxCleanerResultController* list = nullptr;
    // What the last removal asked for. A removal that never reaches startClean leaves the old
    // values, so a test that expects an empty list clears them first.
    QStringList cleanedPaths, thinned;
};

// Ticks go down to every item below and come back up as a group's state; the
// check-all box follows the rows.
TEST_F(JunkResultListTest, TickTableOfGroupsAndTheCheckAllBox) {
    // The tree is put in place before the tab is shown, so the first display already finds it.
    engine.logsCacheArray() << group("Caches", {leaf("a", 10), leaf("b", 20), leaf("c", 30)}, 0);
    section->showLogsCacheView();
    const QModelIndex caches = row(0);
    list->outlineView()->expand(caches);
    ASSERT_EQ(model().rowCount(caches), 3);
    EXPECT_EQ(list->checkAllBox()->checkState(), Qt::Unchecked);

    tick(row(0, caches));
    EXPECT_EQ(check(caches), -1) << "one of three ticked: mixed";
    EXPECT_EQ(model().data(caches.siblingAtColumn(Col::CheckColumn), Qt::CheckStateRole), Qt::PartiallyChecked);
    EXPECT_EQ(list->checkAllBox()->checkState(), Qt::PartiallyChecked);
    tick(row(1, caches));
    tick(row(2, caches));
    EXPECT_EQ(check(caches), 1) << "the last leaf ticks the group";
    EXPECT_EQ(list->checkAllBox()->checkState(), Qt::Checked);

    tick(row(2, caches));  // untick one: mixed again, then a click on the mixed group
    ASSERT_EQ(check(caches), -1);
    // A mixed group goes to ticked, never to unticked, and takes its leaves along.
    tick(caches);
    EXPECT_EQ(check(caches), 1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(check(row(r, caches)), 1) << r;

    // The check-all box: on -> off unticks every row; a mixed box ticks them all.
    list->checkAllBox()->click();
    EXPECT_EQ(list->checkAllBox()->checkState(), Qt::Unchecked);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(check(row(r, caches)), 0) << r;
    tick(row(1, caches));
    ASSERT_EQ(list->checkAllBox()->checkState(), Qt::PartiallyChecked);
    // Qt's own cycle for a three-state box is not what counts here: from mixed it has to land on
    // ticked, with every row following.
    list->checkAllBox()->click();
    EXPECT_EQ(list->checkAllBox()->checkState(), Qt::Checked);
    EXPECT_EQ(check(caches), 1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(check(row(r, caches)), 1) << r;
}

// A browser is a group of groups: a tick on one file of one data kind makes
// both levels above it mixed.
TEST_F(JunkResultListTest, BrowserTicksReachBothLevels) {
    auto browser = std::make_shared<QxWebCachesItem>();
    browser->setItemName("Browser");
    browser->addItem(group("History", {leaf("h1", 5), leaf("h2", 5)}, 0));
    browser->addItem(group("Cookies", {leaf("k1", 5)}, 0));
    browser->setCheckStat(0);
    engine.browsersArray() << browser;
    section->showBrowserView();
    const QModelIndex top = row(0);
    list->outlineView()->expand(top);
    ASSERT_EQ(model().rowCount(top), 2);
    // Found through the item itself, so the test does not depend on the row the list gives it.
    const QModelIndex history = model().indexOfChild(browser->realSubItems().at(0).get(), top);
    list->outlineView()->expand(history);
    // One of two files makes History mixed, and a mixed child makes its parent mixed too. Once
    // both are ticked History is 1, but the browser needs Cookies as well.
    tick(row(0, history));
    EXPECT_EQ(check(history), -1);
    EXPECT_EQ(check(top), -1);
    tick(row(1, history));
    EXPECT_EQ(check(history), 1);
    EXPECT_EQ(check(top), -1) << "the cookies are still unticked";
}

TEST_F(JunkResultListTest, SortingFlipsTheOneDirectionOnEveryHeaderClick) {
    // Sizes and counts rank the groups differently: by size a, c, b with 100, 200 and 300 bytes,
    // by count a alone in front with 3 items against 2 and 2.
    auto a = group("a", {leaf("1", 40), leaf("2", 30), leaf("3", 30)});  // 100 bytes, 3 items
    auto b = group("b", {leaf("4", 150), leaf("5", 150)});               // 300 bytes, 2 items
    auto c = group("c", {leaf("6", 100), leaf("7", 100)});               // 200 bytes, 2 items
    engine.logsCacheArray() << a << b << c;
    section->showLogsCacheView();
    QHeaderView* header = list->outlineView()->header();

    // First display: by name, descending, and the engine's array in that order.
    EXPECT_EQ(topNames(), (QStringList{"c", "b", "a"}));
    // Sorting reorders the engine's own array, not a copy held by the list.
    EXPECT_EQ(engine.logsCacheArray().first(), c);
    EXPECT_EQ(header->sortIndicatorSection(), int(Col::TitleColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    struct Step {
        int column;
        QStringList order;
        Qt::SortOrder indicator;
    };
    // One direction is shared by the columns and flipped by each accepted click. From descending,
    // Size goes ascending (100, 200, 300), Count descending (3, 2, 2), the second Count ascending
    // (2, 2, 3) and Title descending. The click on the check column neither sorts nor flips; if it
    // flipped, the Count step after it would come out descending.
    const Step steps[] = {
        {Col::SizeColumn, {"a", "c", "b"}, Qt::AscendingOrder},
        // b and c hold two items each: equal, so they keep their order.
        {Col::CountColumn, {"a", "c", "b"}, Qt::DescendingOrder},
        {Col::CheckColumn, {"a", "c", "b"}, Qt::DescendingOrder},  // ignored
        {Col::CountColumn, {"c", "b", "a"}, Qt::AscendingOrder},
        {Col::TitleColumn, {"c", "b", "a"}, Qt::DescendingOrder},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        // Emitted directly, so no mouse position or column width has a part in it.
        emit header->sectionClicked(s.column);
        EXPECT_EQ(topNames(), s.order);
        // An ignored click leaves the arrow on the column sorted last, here Count.
        EXPECT_EQ(header->sortIndicatorSection(), s.column == Col::CheckColumn ? int(Col::CountColumn) : s.column);
        EXPECT_EQ(header->sortIndicatorOrder(), s.indicator);
    }
    EXPECT_EQ(engine.logsCacheArray().first(), c);
}

// The search text is a plain substring of the names, case ignored; a group
// without matches stays listed with nothing to open.
TEST_F(JunkResultListTest, SearchFiltersItemsAsPlainText) {
    // One name is full of characters that mean something in a pattern, to show that the search
    // takes them literally.
    engine.logsCacheArray() << group("Logs", {leaf("alpha.log", 1), leaf("beta.log", 1), leaf("g(1)*%.log", 1)})
                            << group("Other", {leaf("zeta.txt", 1)});
    section->showLogsCacheView();
    struct Case {
        QString text;
        QStringList logs;
    };
    // "A.LOG" finds alpha.log and beta.log since both contain "a.log". ".*" would match everything
    // as a pattern and matches nothing as text, and "a log" shows that a blank does not stand for
    // the dot. The empty text at the end brings all items back.
    const Case cases[] = {
        {"beta", {"beta.log"}}, {"A.LOG", {"alpha.log", "beta.log"}},          {"(1)*%", {"g(1)*%.log"}}, {".*", {}},
        {"a log", {}},          {"", {"alpha.log", "beta.log", "g(1)*%.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        list->searchField()->setText(c.text);
        ASSERT_EQ(topNames(), (QStringList{"Other", "Logs"}));
        // Fetched anew for each text, as an index taken before the filter changed may no longer be
        // valid.
        const QModelIndex logs = row(1);
        EXPECT_EQ(model().hasChildren(logs), !c.logs.isEmpty());
        EXPECT_EQ(childNames(logs), c.logs);
        // Counts the items the search lets through, not those the group holds; with none the cell
        // is blank instead of showing 0.
        EXPECT_EQ(model().data(logs.siblingAtColumn(Col::CountColumn)).toString(),
                  c.logs.isEmpty() ? QString() : QString::number(c.logs.size()));
    }
}

// Junk starts ticked; with a search active, ticking the one visible item of
// an unticked group ticks the group, and so its hidden items.
TEST_F(JunkResultListTest, TickingAVisibleItemUnderASearchTicksItsHiddenSiblings) {
    auto logs = group("Logs", {leaf("alpha.log", 1), leaf("beta.log", 1), leaf("gamma.log", 1)}, 0);
    engine.logsCacheArray() << logs;
    section->showLogsCacheView();
    list->searchField()->setText("beta");
    const QModelIndex g = row(0);
    list->outlineView()->expand(g);
    ASSERT_EQ(childNames(g), QStringList{"beta.log"});
    // The group's state is worked out from the visible rows. Its only visible one is now ticked,
    // so the group becomes ticked, and that state then goes down to all three items.
    tick(row(0, g));
    EXPECT_EQ(logs->checkStat(), 1);
    // Read from the group's real items, since the model would show only the one that matches.
    for (const auto& item : logs->realSubItems()) EXPECT_EQ(item->checkStat(), 1) << item->itemName().toStdString();
    tick(row(0, g));
    for (const auto& item : logs->realSubItems()) EXPECT_EQ(item->checkStat(), 0) << item->itemName().toStdString();
}

// What each display state shows on the shown kind's tab.
TEST_F(JunkResultListTest, DisplayStateTable) {
    // This clock is never advanced, so no slide finishes. The strip is judged by whether it is
    // asked for, not by where it stands.
    vb::ScopedClock useClock{std::make_shared<vb::ManualClock>()};
    section->showLogsCacheView();
    struct Case {
        int stat;
        bool toggleOn, enabled, strip;
    };
    // Only state 1 turns the toggle on, and it stays enabled there. State 4 is the one that locks
    // the controls; these two are also the ones with the strip.
    const Case cases[] = {
        {0, false, true, false}, {1, true, true, true},   {2, false, true, false},
        {3, false, true, false}, {4, false, false, true}, {5, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        // Every row starts from state 0, so its result does not depend on the row before it.
        list->setCurrentDisplayStat(QxCleanerShowLogsCache, 0, true);
        list->setCurrentDisplayStat(QxCleanerShowLogsCache, c.stat, true);
        EXPECT_EQ(list->scanToggle()->isChecked(), c.toggleOn);
        // The casts give the braces one element type; without them the pointers to different
        // widget classes would not form a list.
        for (QWidget* w : {static_cast<QWidget*>(list->scanToggle()), static_cast<QWidget*>(list->removeButton()),
                           static_cast<QWidget*>(list->checkAllBox()), static_cast<QWidget*>(list->languageButton(0))})
            EXPECT_EQ(w->isEnabled(), c.enabled) << w->metaObject()->className();
        EXPECT_EQ(list->waitingShown(), c.strip);
    }
}

// The strip slides in over 0.3 s of the clock without holding the caller; the
// buttons take clicks again once it has settled. The list fills the room
// between the bars again whenever the strip goes, also when it goes before it
// has settled.
TEST_F(JunkResultListTest, WaitingStripSlidesWithoutBlocking) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    window->orderFront();
    section->showLogsCacheView();
    vb::dispatch::processEvents();
    // QRect's bottom() is the last pixel row inside, hence the +1. The list ends where the bottom
    // bar of 44 begins.
    ASSERT_EQ(list->outlineView()->geometry().bottom() + 1, list->view()->height() - 44);
    const int fullHeight = list->outlineView()->height();
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    EXPECT_TRUE(list->isSliding());
    // During the slide the buttons let clicks through instead of being disabled, so their look
    // does not change for those 0.3 s.
    EXPECT_TRUE(list->scanToggle()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(list->waitingView()->isHidden());
    // Just past the end of the slide. Advancing the clock makes the step due, and processing
    // events lets it run.
    clock->advanceSeconds(0.31);
    vb::dispatch::processEvents();
    EXPECT_FALSE(list->isSliding());
    EXPECT_FALSE(list->scanToggle()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The strip is 30 high, and the list gives up exactly that.
    EXPECT_EQ(list->outlineView()->height(), fullHeight - 30);
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
    clock->advanceSeconds(0.31);
    vb::dispatch::processEvents();
    EXPECT_EQ(list->outlineView()->height(), fullHeight);
    EXPECT_TRUE(list->waitingView()->isHidden());

    // A removal that ends before the strip has settled: the list goes back to
    // its whole height between the bars, never over the bottom bar.
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayCleaning, true);
    // Halfway through the slide, so the next state arrives while the list's height is in between.
    // Taking that height as the one to return to would leave the list wrong for good.
    clock->advanceSeconds(0.15);
    vb::dispatch::processEvents();
    ASSERT_TRUE(list->isSliding());
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayCleanEnd, true);
    clock->advanceSeconds(0.31);
    vb::dispatch::processEvents();
    EXPECT_EQ(list->outlineView()->height(), fullHeight);
    // And the other way: the strip asked for again while it slides out.
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    clock->advanceSeconds(0.31);
    vb::dispatch::processEvents();
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
    clock->advanceSeconds(0.15);
    vb::dispatch::processEvents();
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    clock->advanceSeconds(0.31);
    vb::dispatch::processEvents();
    // Measured from the full height again: a strip that turns back halfway must cost 30 once, not
    // 30 less than some height in between.
    EXPECT_EQ(list->outlineView()->height(), fullHeight - 30);
}

// A clean's progress reaches the list also when the duplicate finder was the
// sub-page shown last: the bar reads the sum reported so far.
TEST_F(JunkResultListTest, CleanProgressReachesTheListWhateverWasShownLast) {
    engine.logsCacheArray() << group("Caches", {leaf("a", 10), leaf("b", 20)}, 1);
    window->orderFront();
    section->showLogsCacheView();
    // Makes the duplicate finder the page shown last, so progress sent simply to the latest page
    // would miss the list.
    section->showDuplicateView();
    section->removeResultByType(QxCleanerScanLogsCaches, false);
    ASSERT_NE(section->removeFilesSureWnd(), nullptr);
    section->sureRemove();
    ASSERT_EQ(cleanedPaths.size(), 2);
    // Each call reports a further part, not the total: 0.25 and 0.25 add up to 0.5, which the bar
    // shows as 500 thousandths.
    EXPECT_FALSE(section->cleanProgressRate(0.25f));
    EXPECT_FALSE(section->cleanProgressRate(0.25f));
    EXPECT_EQ(list->progressBar()->value(), 500);
    EXPECT_EQ(section->duplicateController()->progressIndicator()->value(), 0) << "the finder shows none of it";
}

// What a removal kept is shown under the list, each item with why, until the
// next scan or removal of the kind.
TEST_F(JunkResultListTest, ARemovalsKeptItemsAreShownWithWhy) {
    engine.logsCacheArray() << group("Caches", {leaf("a", 10), leaf("b", 20)}, 1);
    window->orderFront();
    section->showLogsCacheView();
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
    // Taken in a state without the strip, so a smaller height later can only come from the panel
    // of kept items.
    const int listHeight = list->outlineView()->height();
    confirmRemoval(QxCleanerScanLogsCaches);
    ASSERT_EQ(cleanedPaths.size(), 2);
    QxCleanReport report;
    // The first path went and the second failed. Only the failed one may show up, with its reason
    // unchanged.
    report.results << QxCleanPathResult{cleanedPaths[0], QxCleanPathResult::State::Removed, {}}
                   << QxCleanPathResult{cleanedPaths[1], QxCleanPathResult::State::Failed, "Permission denied"};
    // The recording fake never ends a removal, so the test hands in the report itself.
    section->cleanEnd(report);
    QxKeptItemsView* kept = list->keptItemsView();
    ASSERT_TRUE(kept->isVisible());
    EXPECT_EQ(kept->keptItems(), (QList<QxKeptItem>{{cleanedPaths[1], "Permission denied"}}));
    EXPECT_EQ(kept->headingText(), "Not removed: 1");
    ASSERT_EQ(kept->list()->topLevelItemCount(), 1);
    EXPECT_EQ(kept->list()->topLevelItem(0)->text(1), "Permission denied");
    EXPECT_LT(list->outlineView()->height(), listHeight) << "the list makes room for it";
    EXPECT_LE(list->outlineView()->geometry().bottom(), kept->geometry().top());

    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    EXPECT_FALSE(kept->isVisible()) << "a new scan clears it";

    // A removal that kept nothing shows no panel.
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
    engine.logsCacheArray() << group("More", {leaf("c", 10)}, 1);
    confirmRemoval(QxCleanerScanLogsCaches);
    // value(0) gives an empty string if nothing was recorded, where operator[] would run past the
    // end of the list.
    section->cleanEnd(QxCleanReport{{{cleanedPaths.value(0), QxCleanPathResult::State::Removed, {}}}, false});
    EXPECT_FALSE(kept->isVisible());
}

TEST_F(JunkResultListTest, EachKindKeepsItsStateAcrossTabsAndTheCheckupHidesTheButtons) {
    vb::ScopedClock useClock{std::make_shared<vb::ManualClock>()};
    // Set while neither tab is shown: the states are kept per kind and take effect when that
    // kind's tab comes up.
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, false);
    list->setCurrentDisplayStat(QxCleanerShowLanguage, QxCleanerDisplayScanEnd, false);
    section->showLogsCacheView();
    EXPECT_TRUE(list->scanToggle()->isChecked());
    // 2 for logs and caches, 4 for languages: the number follows the tab shown, not the state of
    // its scan.
    EXPECT_EQ(list->getSingleScan(), 2);
    section->showLanguageView();
    EXPECT_FALSE(list->scanToggle()->isChecked());
    EXPECT_EQ(list->getSingleScan(), 4);
    section->showLogsCacheView();
    EXPECT_TRUE(list->scanToggle()->isChecked());

    list->setHomeScanStat(false);
    EXPECT_TRUE(list->removeButton()->isHidden());
    EXPECT_TRUE(list->scanToggle()->isHidden());
    EXPECT_TRUE(list->waitingShown());
    list->setHomeScanStat(true);
    EXPECT_FALSE(list->removeButton()->isHidden());
    EXPECT_FALSE(list->scanToggle()->isHidden());
    EXPECT_FALSE(list->waitingShown());

    // A list whose view lies in no window stays as it is.
    QxCleanerResultController alone(nullptr);
    alone.showResultView(QxCleanerShowLogsCache, 0);
    alone.setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    alone.refreshDisplayStat();
    EXPECT_FALSE(alone.scanToggle()->isChecked());
    EXPECT_FALSE(alone.waitingShown());
}

// The grouping chosen on the language tab is the one the section lists and
// removes from.
TEST_F(JunkResultListTest, LanguageGroupingReachesListingAndRemoval) {
    const QString lproj = "/Applications/Foo.app/Contents/Resources/fr.lproj";
    // A real file in the folder, so that the language items have something on disk to measure.
    root.file(lproj + "/Localizable.strings", 4096);
    struct Case {
        int display;
        QStringList removed;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {lproj}}}) {
        SCOPED_TRACE(c.display);
        // Empties the arrays of the round before, which would otherwise still hold its items.
        engine.resetLanguageScan();
        auto byLanguage = QxLanguageItem::initWithLanguageKey("fr");
        byLanguage->addItem(lproj);
        auto byApp = QxLanguageItem::initWithPath("/Applications/Foo.app");
        byApp->addItem(lproj);
        // The folder must really have been taken in; an empty group would make the case without a
        // removal pass for the wrong reason.
        ASSERT_EQ(byApp->realItemCount(), 1);
        engine.languageArray() << byLanguage;
        engine.languageAppArray() << byApp;
        section->showLanguageView();
        list->languageButton(c.display)->click();
        EXPECT_EQ(list->languageDisplay(), c.display);
        // The pointer comparison shows which of the two trees is listed; both hold the same
        // folder, so the paths could not tell them apart.
        EXPECT_EQ(model().itemAt(row(0)), c.display == 0 ? byLanguage.get() : byApp.get());
        // Untick the item in the other grouping: only the shown grouping counts.
        (c.display == 0 ? byApp : byLanguage)->setCheckStat(0);
        (c.display == 0 ? byLanguage : byApp)->setCheckStat(c.display == 0 ? 0 : 1);
        // With nothing ticked the fake may not be called at all, and the list of the last round
        // would still be there.
        cleanedPaths.clear();
        confirmRemoval(QxCleanerScanLanguages);
        EXPECT_EQ(cleanedPaths, c.removed);
        // Ends the removal only where one was started, so that the next round does not begin in
        // the middle of it.
        if (section->book().cleaning()) section->cleanEnd(QxCleanReport{});
    }
}

// Preview takes the selected rows' files (an application row of the
// by-application grouping previews the application); reveal and open act only
// on a file or an executables application.
TEST_F(JunkResultListTest, PreviewRevealAndOpenActOnRowsWithAPath) {
    const QString lproj = "/Applications/Foo.app/Contents/Resources/de.lproj";
    root.file(lproj + "/x.strings", 100);
    auto byApp = QxLanguageItem::initWithPath("/Applications/Foo.app");
    byApp->addItem(lproj);
    engine.languageAppArray() << byApp;
    auto logs = group("Logs", {leaf("one.log", 5), leaf("two.log", 5)});
    engine.logsCacheArray() << logs;
    // Catches reveal and open requests, so nothing is really opened and the paths can be compared.
    vb::OpenRecorder recorder;

    section->showLogsCacheView();
    const QModelIndex g = row(0);
    list->outlineView()->expand(g);
    QItemSelectionModel* selection = list->outlineView()->selectionModel();
    selection->select(row(1, g), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(g, QItemSelectionModel::Select | QItemSelectionModel::Rows);  // a group: no path
    list->quickLook();
    // Two rows are selected but only one has a file. The group row is skipped without spoiling the
    // preview of the other.
    ASSERT_EQ(list->quicklookArray().size(), 1);
    EXPECT_EQ(list->quicklookArray().first().filePath(), logs->realSubItems().at(1)->filePath());
    EXPECT_EQ(list->quicklookArray().first().cellName(), "two.log");
    EXPECT_TRUE(vb::ui::sharedPreviewPanel()->isVisible());
    EXPECT_EQ(vb::ui::sharedPreviewPanel()->numberOfItems(), 1);
    // Reveal and open go by the clicked row, unlike the preview, which goes by the selection.
    list->setClickedRow(row(1, g));
    list->realInFinder();
    list->openAction();
    EXPECT_EQ(recorder.revealedPaths(), QStringList{logs->realSubItems().at(1)->filePath()});
    EXPECT_EQ(recorder.openedFiles(), QStringList{logs->realSubItems().at(1)->filePath()});

    // Nothing previewable selected: the panel keeps what it had.
    vb::ui::sharedPreviewPanel()->orderOut();
    selection->clearSelection();
    selection->select(g, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->quickLook();
    EXPECT_FALSE(vb::ui::sharedPreviewPanel()->isVisible());

    recorder.clear();
    section->showLanguageView();
    list->languageButton(1)->click();
    // Fetched again because in Qt a view that is given another model also gets another selection
    // model, and the old pointer may no longer be the one in use.
    selection = list->outlineView()->selectionModel();
    selection->select(row(0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->quickLook();
    ASSERT_EQ(list->quicklookArray().size(), 1);
    EXPECT_EQ(list->quicklookArray().first().filePath(), "/Applications/Foo.app");
    list->setClickedRow(row(0));
    list->realInFinder();
    list->openAction();
    // An application row of the language kind stands for its language folders, so it can be
    // previewed but not revealed, opened or excluded. Excluding it would cover far more than the
    // row offers.
    list->addToExcludeAction();
    EXPECT_TRUE(recorder.requests().isEmpty());
    EXPECT_TRUE(exclude.excludePaths().isEmpty());
}

// Excluding a file takes its row out at once and keeps the sizes until the
// next scan; excluding an application of the executables kind takes it out of
// the kind, so the next removal does not thin it. The list is stored in the
// preferences file.
TEST_F(JunkResultListTest, ExcludedRowsLeaveTheListAndTheRemoval) {
    auto logs = group("Logs", {leaf("keep.log", 70), leaf("drop.log", 30)});
    engine.logsCacheArray() << logs;
    section->showLogsCacheView();
    const QModelIndex g = row(0);
    list->outlineView()->expand(g);
    // Taken before the exclusion, because afterwards the item is no longer at index 0.
    const QString excluded = logs->realSubItems().at(0)->filePath();
    list->setClickedRow(row(0, g));
    list->addToExcludeAction();
    EXPECT_EQ(childNames(row(0)), QStringList{"drop.log"});
    EXPECT_EQ(logs->realItemCount(), 1);
    // 70 of the 100 bytes belong to the item just taken out, yet the group still says 100 while
    // its count has dropped to 1.
    EXPECT_EQ(logs->fileSize(), 100u) << "sizes stay until the next scan";
    EXPECT_EQ(model().data(row(0).siblingAtColumn(Col::SizeColumn)).toString(), stringFromFileSize(100));
    // A second reader of the same file sees what was written to disk, not what the first one holds
    // in memory.
    vb::UserDefaults stored(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    EXPECT_EQ(stored.objectForKey(kQxCleanerExcludeListKey).toStringList(), QStringList{excluded});

    auto signedApp =
        QxBinaryItem::initWithApp("/Applications/Kept.app", {"/Applications/Kept.app/Contents/MacOS/Kept"}, {4096});
    auto other =
        QxBinaryItem::initWithApp("/Applications/Thin.app", {"/Applications/Thin.app/Contents/MacOS/Thin"}, {2048});
    engine.binaresArray() << signedApp << other;
    section->showBinariesView();
    const QModelIndex kept = model().indexOfChild(signedApp.get());
    ASSERT_TRUE(kept.isValid());
    list->setClickedRow(kept);
    list->addToExcludeAction();
    EXPECT_EQ(topNames(), QStringList{"Thin.app"});
    // Gone from the engine's array too and not merely hidden, which is what keeps the removal from
    // reaching it.
    EXPECT_EQ(engine.binaresArray().size(), 1);
    confirmRemoval(QxCleanerScanBinaries);
    // Executables arrive in the list of files to thin. It names the file inside the application
    // and not the application's folder.
    EXPECT_EQ(thinned, QStringList{"/Applications/Thin.app/Contents/MacOS/Thin"});
    // Both exclusions are kept in the order they were made: the file by its path, the application
    // by its folder.
    EXPECT_EQ(exclude.excludePaths(), (QStringList{excluded, "/Applications/Kept.app"}));
}

// A language folder is listed in both groupings: excluding it in one takes it
// out of both, so a removal from the other grouping does not delete it.
TEST_F(JunkResultListTest, AnExcludedLanguageFolderLeavesBothGroupings) {
    const QString fr = "/Applications/Foo.app/Contents/Resources/fr.lproj";
    const QString de = "/Applications/Foo.app/Contents/Resources/de.lproj";
    root.file(fr + "/a.strings", 4096);
    root.file(de + "/a.strings", 4096);
    auto byApp = QxLanguageItem::initWithPath("/Applications/Foo.app");
    byApp->addItem(fr);
    byApp->addItem(de);
    // One group per language with a single folder each, so that taking the folder out leaves the
    // group empty.
    for (const QString& key : {QStringLiteral("fr"), QStringLiteral("de")}) {
        auto byLanguage = QxLanguageItem::initWithLanguageKey(key);
        byLanguage->addItem(key == "fr" ? fr : de);
        engine.languageArray() << byLanguage;
    }
    engine.languageAppArray() << byApp;
    section->showLanguageView();
    list->languageButton(1)->click();
    list->outlineView()->expand(row(0));
    QModelIndex frRow;
    // Picked by path, because the order of the folders below the application is not what is tested
    // here.
    for (int r = 0; r < model().rowCount(row(0)); ++r)
        if (static_cast<QxCleanDataItem*>(model().itemAt(row(r, row(0))))->filePath() == fr) frRow = row(r, row(0));
    ASSERT_TRUE(frRow.isValid());
    list->setClickedRow(frRow);
    list->addToExcludeAction();
    EXPECT_EQ(byApp->realItemCount(), 1);
    // Two language groups before, one now. Left in place, the empty one would be a row with
    // nothing to open or remove.
    ASSERT_EQ(engine.languageArray().size(), 1) << "the by-language group left empty goes";
    // The removal starts from the grouping in which nothing was clicked, so a folder taken out of
    // the other tree only would turn up in the paths here.
    list->languageButton(0)->click();
    confirmRemoval(QxCleanerScanLanguages);
    EXPECT_EQ(cleanedPaths, QStringList{de});
}

// The home page's exclude button lays the section's editor over the page;
// the editor's finished button takes it away again.
TEST_F(JunkResultListTest, HomePageShowsAndHidesTheExcludeEditor) {
    section->showCleanerMainView();
    QxClearHomeViewController* home = section->homeViewController();
    home->showExcludeAction();
    QxCleanerExcludeViewController* editor = section->excludeEditor();
    EXPECT_EQ(editor->view()->superview(), home->view());
    // The editor covers the page completely, so none of the page's own controls stay within reach.
    EXPECT_EQ(editor->view()->frame(), home->view()->bounds());
    // Added through the exclude list and not through the editor. The editor has to learn of it by
    // itself and may do so later, hence the wait.
    exclude.addNewFilePath({QStringLiteral("/Users/tester/Projects")});
    EXPECT_TRUE(vb::test::waitUntil([&] { return editor->excludeList().size() == 1; }, "the editor's list"));
    editor->finishedClick();
    EXPECT_EQ(editor->view()->superview(), nullptr);
}

// Progress steps during a scan reload the list at most once per 100 ms of the
// clock, the last one always; a reload keeps open groups and chosen rows.
TEST_F(JunkResultListTest, ReloadsDuringAScanAreSpacedAndKeepThePlace) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    auto b = group("b", {leaf("b1", 1), leaf("b2", 1)});
    engine.logsCacheArray() << b;
    section->showLogsCacheView();
    list->outlineView()->expand(row(0));
    list->outlineView()->selectionModel()->select(row(1, row(0)),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves past the 100 ms that follow the first display's reload, so that the next progress step
    // may reload at once.
    clock->advanceSeconds(1);

    const int before = list->reloadCount();
    engine.logsCacheArray() << group("c", {leaf("c1", 1)});  // sorts first (descending)
    // Five steps with the clock standing still: the first reloads and the other four fall within
    // its 100 ms.
    for (int i = 0; i < 5; ++i) list->refreshProgress(0.1f * float(i));
    EXPECT_EQ(list->reloadCount(), before + 1);
    engine.logsCacheArray() << group("d", {leaf("d1", 1)});
    // Still within the spacing, so the new group "d" is not listed yet. The reload is put off, not
    // dropped.
    list->refreshProgress(0.6f);
    EXPECT_EQ(list->reloadCount(), before + 1);
    clock->advance(std::chrono::milliseconds(100));
    vb::dispatch::processEvents();
    EXPECT_EQ(list->reloadCount(), before + 2) << "the last step's reload runs";
    EXPECT_EQ(topNames(), (QStringList{"d", "c", "b"}));
    // "c" and "d" sort in front, so "b" has moved from row 0 to row 2. The open state and the
    // selection must follow the item and not the row number.
    const QModelIndex kept = row(2);
    EXPECT_TRUE(list->outlineView()->isExpanded(kept));
    const QModelIndexList chosen = list->outlineView()->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    // The same item object as before the reloads, b2, although its parent now sits elsewhere.
    EXPECT_EQ(model().itemAt(chosen.first()), b->realSubItems().at(1).get());
    EXPECT_EQ(list->progressBar()->value(), 600);
}

// The scan toggle and the remove button ask the section for the shown kind alone.
TEST_F(JunkResultListTest, ScanToggleAndRemoveAskForTheShownKind) {
    // With no running applications reported, the scan's result does not depend on what happens to
    // run on the test machine.
    engine.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    section->showLogsCacheView();
    list->scanToggle()->click();
    EXPECT_EQ(section->book().runThread(), QxCleanerScanLogsCaches);
    EXPECT_EQ(list->displayStat(QxCleanerShowLogsCache), QxCleanerDisplayPageScan);
    // This scan is the engine's real one over the fixture root, so its end is waited for before
    // the states are read.
    ASSERT_TRUE(engine.waitUntilScanEnd(QxCleanerScanLogsCaches));
    EXPECT_EQ(section->book().runThread(), 0);
    EXPECT_EQ(list->displayStat(QxCleanerShowLogsCache), QxCleanerDisplayScanEnd);
    EXPECT_FALSE(list->scanToggle()->isChecked());
    list->removeButton()->click();
    EXPECT_NE(section->removeFilesSureWnd(), nullptr);
    // Closes the sheet without a removal; the test only asks whether the button opens it.
    section->cancelRemove();
}

// Pictures of the list in its states and of the exclude editor, compared
// with tests/references/cleaner/junklist.
TEST_F(JunkResultListTest, PicturesOfTheListAndTheEditor) {
    vb::ui::look::install();
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    const QString lproj = "/Applications/Foo.app/Contents/Resources/fr.lproj";
    root.file(lproj + "/Localizable.strings", 40960);
    root.file("/Applications/Foo.app/Contents/Resources/de.lproj/x.strings", 20480);
    auto fr = QxLanguageItem::initWithLanguageKey("fr");
    fr->addItem(lproj);
    auto de = QxLanguageItem::initWithLanguageKey("de");
    de->addItem("/Applications/Foo.app/Contents/Resources/de.lproj");
    auto app = QxLanguageItem::initWithPath("/Applications/Foo.app");
    app->addItem(lproj);
    app->addItem("/Applications/Foo.app/Contents/Resources/de.lproj");
    engine.languageArray() << fr << de;
    engine.languageAppArray() << app;
    auto logs = group("User Logs", {leaf("system.log", 524288), leaf("install.log", 131072), leaf("wifi.log", 4096)});
    engine.logsCacheArray() << logs
                            << group("User Caches",
                                     {leaf("com.example.cache", 3145728, "/Users/tester/Library/Caches")})
                            << group("System Logs", {leaf("kernel.log", 65536, "/private/var/log")});

    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Renders one view and adds its file to the list compared at the end. The ASSERT leaves only
    // the lambda, so one picture that cannot be saved does not keep the others from being taken.
    const auto shoot = [&](QWidget* view, const QString& state) {
        // Longer than the 0.3 s slide, so the strip and the list stand still in the picture
        // whatever state was set before.
        clock->advanceSeconds(0.5);
        vb::dispatch::processEvents();
        const QString file = dir + "/junklist-" + state + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(view, 1.0).save(file)) << file.toStdString();
        files << file;
    };

    section->showLogsCacheView();
    vb::ui::View* view = list->view();
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayPageScan, true);
    list->refreshProgress(0.4f);
    shoot(view, "logs-scanning");
    list->setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
    const QModelIndex userLogs = model().indexOfChild(logs.get());
    list->outlineView()->expand(userLogs);
    // Unticks install.log among three ticked items, so that the picture shows a mixed group and a
    // mixed check-all box.
    tick(row(1, userLogs));
    shoot(view, "logs-finished");
    list->setAllSubItemDisplayStat(QxCleanerDisplayCleaning, true);
    shoot(view, "logs-cleaning");
    list->setAllSubItemDisplayStat(QxCleanerDisplayCleanEnd, true);
    list->showKeptItems({{"/Users/tester/Library/Logs/install.log", "Permission denied"},
                         {"/Users/tester/Library/Caches/com.example.cache", "a folder on its path changed meanwhile"}});
    shoot(view, "logs-kept");
    // Cleared before the next tab, so the kept items do not take room in the language pictures.
    list->showKeptItems({});
    section->showLanguageView();
    list->languageButton(0)->click();
    list->outlineView()->expandAll();
    shoot(view, "language-by-language");
    list->languageButton(1)->click();
    list->outlineView()->expandAll();
    shoot(view, "language-by-application");

    QxCleanerExcludeViewController editor(&exclude, &center);
    // This editor lies in no window that would give it a size, so the picture's size is fixed
    // here.
    editor.view()->setFrameSize(QSizeF(600, 368));
    shoot(editor.view(), "editor-empty");
    for (const char* folder : {"/Users/tester/Projects", "/Users/tester/Music", "/Library/Caches/Keep"})
        root.folder(folder);
    exclude.addNewFilePath({QStringLiteral("/Users/tester/Projects"), QStringLiteral("/Users/tester/Music"),
                            QStringLiteral("/Library/Caches/Keep")});
    shoot(editor.view(), "editor-three");

    // Compared together after the last picture, so a mismatch in one does not stop the later ones
    // from being made.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/junklist")));
}

}  // namespace
