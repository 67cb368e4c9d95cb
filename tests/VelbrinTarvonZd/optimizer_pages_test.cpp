// The optimizer pages with the real startup-item manager over a fixture root:
// the container's views, headings and messages to the main window; the
// startup-items page's rows, tabs, query, sorting, switching, highlight and
// preview, and its steps' hold on the main thread at 5,000 applications; the
// cells' geometry; and the pictures of their states.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <thread>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxLaunch/QxLaunchManager.h"
#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxLaunchViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"
#include "VelbrinTarvonZd/QxPage/QxOptimizerHost.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/cells.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"
#include "platform/ui/preview_panel.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "tests/VelbrinTarvonZd/optimizer_page_steps.h"
#include "tests/support/fixture_root.h"
#include "tests/support/main_thread_bound.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/samplemac/samplemac.h"

namespace {

using namespace optimizer_test;
using Page = QxLaunchViewController;

// Paths such as this one are paths inside the fixture root. root.file() and root.plist() take them
// as they are, but QFile and bytesOf() need root.host() around them.
const QString kUserAgents = QStringLiteral("/Users/tester/Library/LaunchAgents");

// A launch property list keeping `program` (made here) alive.
void agent(vb::test::FixtureRoot& root, const QString& plist, const QString& program, const QString& label) {
    // The program is the single entry of ProgramArguments, so its path is also the one the tests
    // pass to rowOfLaunchPath() to find the agent's row.
    root.file(program, 8);
    root.plist(plist, QVariantMap{{"Label", label}, {"ProgramArguments", QVariantList{program}}, {"KeepAlive", true}});
}

// Set as the main bundle identifier by the fixture and by the sample test, and used as the domain
// of the defaults objects made here.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
// The manual clocks start at midnight of this day, so an item switched off in a test enters the
// history under "2026-12-15". It has to stay later than the planted history dates, because the
// switching test expects the new entry above them.
const QDate kToday(2026, 12, 15);

// A main window as the optimizer page sees it, counting its switches.
struct Host : QxPageHost, QxOptimizerHost {
    // Plain counters, so a copy of the whole host taken before a call can be compared with the
    // host after it, and a table can name one of them by a pointer to member.
    int launch = 0, defaultApp = 0, parameters = 0;
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
    void changeToDefaultApp() override { ++defaultApp; }
    void changeToLaunchItems() override { ++launch; }
    void changeToParameters() override { ++parameters; }
};
// A main window that has no optimizer switches.
struct PlainHost : QxPageHost {
    // QxOptimizerHost is not among the bases, so nothing here can receive the optimizer's three
    // switch messages.
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
};

// The startup items of the page tests: a login item, a user agent used by two
// applications, the product's own daemon, an extension, and a history.
void plantItems(vb::test::FixtureRoot& root) {
    // The identifiers decide the relations: Clock and Timer share "com.maker" with the agent
    // labelled com.maker.agent and are expected beneath it, while Notes shares nothing with an
    // agent and serves as the login item.
    for (const auto& [path, identifier] : {std::pair{"/Applications/Clock.app", "com.maker.clock"},
                                           std::pair{"/Applications/Tools/Timer.app", "com.maker.timer"},
                                           std::pair{"/Applications/Notes.app", "org.notes.app"}}) {
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        root.appBundle(path, spec);
    }
    // The login item points at the application by a file URL. It is the one row the tests expect
    // on the user tab.
    root.plist("/Users/tester/Library/Preferences/com.apple.loginitems.plist",
               QVariantMap{{"SessionItems",
                            QVariantMap{{"CustomListItems",
                                         QVariantList{QVariantMap{
                                             {"Name", "Notes.app"},
                                             {"URL", QUrl::fromLocalFile("/Applications/Notes.app").toString()}}}}}}});
    // The agent's program is a script: previewed, never run.
    agent(root, kUserAgents + "/com.maker.agent.plist", "/Users/tester/Library/Maker/agent", "com.maker.agent");
    // This has to follow agent(), which has just written filler bytes to the same path. The script
    // would leave a trace in the host's /tmp if it were ever started, and the execute bit set next
    // makes starting it possible, so the preview test proves something.
    root.file("/Users/tester/Library/Maker/agent", QByteArray("#!/bin/sh\ntouch /tmp/agent-ran\n"));
    QFile::setPermissions(root.host("/Users/tester/Library/Maker/agent"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No application's identifier begins with org.zeta, so this row has no children and no link.
    // It is also the item the tests switch off and on, and whose files they delete.
    agent(root, kUserAgents + "/org.zeta.helper.plist", "/Users/tester/Library/Zeta/helper", "org.zeta.helper");
    // The row whose switch is expected to be disabled and to ignore clicks.
    agent(root, "/Library/LaunchDaemons/com.velbrin.daemon.plist", "/Library/Application Support/Velbrin/QxDaemon",
          "com.velbrin.daemon");
    // The bundle is listed by its folder's name: "Driver.kext" is the whole of the kernel tab.
    root.plist("/System/Library/Extensions/Driver.kext/Contents/Info.plist",
               QVariantMap{{"CFBundleIdentifier", "com.maker.driver"},
                           {"CFBundleExecutable", "Driver"},
                           {"OSBundleRequired", "Root"}});
    root.file("/System/Library/Extensions/Driver.kext/Contents/MacOS/Driver", 8);
    for (const char* name : {"a", "b"}) root.file(QString("/Library/Maker/") + name, 4);
    // The older entry is stored first, so the expected order on the page, 2026-12-03 before
    // 2026-12-01, cannot come from simply repeating the file's order.
    root.plist(QxLaunchItemStore::storeFilePath(), QVariantList{QVariantMap{{"LaunchPath", "/Library/Maker/b"},
                                                                            {"LaunchType", qint64(4)},
                                                                            {"OperaDate", "2026-12-01"},
                                                                            {"LaunchParem", true},
                                                                            {"BundleID", "com.maker.b"}},
                                                                QVariantMap{{"LaunchPath", "/Library/Maker/a"},
                                                                            {"LaunchType", qint64(4)},
                                                                            {"OperaDate", "2026-12-03"},
                                                                            {"LaunchParem", true},
                                                                            {"BundleID", "com.maker.a"}}});
}

// Plants the startup items in a root of its own, puts a manual clock in force and makes the
// manager and the header bar that the tests' pages use. Pages are locals of the tests, so they are
// gone before the manager and header they point to. The members are destroyed in reverse order:
// the header, the manager, the clock's scope and last the root with its files.
class OptimizerPagesTest : public ::testing::Test {
protected:
    // The members with initializers are ready before this body runs, so the root and the manual
    // clock are already in place when the manager is made. The application object comes first here
    // because widgets cannot be built without one.
    OptimizerPagesTest() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(kApp);
        header = std::make_unique<QxHeaderViewController>();
        plantItems(root);
        // Made after the planting: its store reads "launch.plist" now.
        manager = std::make_unique<QxLaunchManager>();
    }
    // The preview panel is shared by the tests of the process, so a panel left open would keep its
    // data source after the test's page has gone. Asking first whether it exists avoids touching a
    // panel that no test opened.
    ~OptimizerPagesTest() override {
        if (vb::ui::sharedPreviewPanelExists()) {
            vb::ui::sharedPreviewPanel()->setDataSource(nullptr);
            vb::ui::sharedPreviewPanel()->orderOut();
        }
        // The identifier is held for the whole process and would otherwise carry over to the next
        // test.
        vb::setMainBundleIdentifier({});
    }

    // Steps the clock and the main queue until `done` (10 s of real time at most).
    bool until(const std::function<bool()>& done) { return stepUntil(*clock, done); }
    // A page loaded on `manager`, its query and the related search ended.
    std::unique_ptr<Page> loadedPage() {
        // Returns a page at rest. It waits for the query and the search to end, then for the
        // refresh button, which comes back 300 ms later on the manual clock, and then for the
        // first related application. The header and the action counter are attached before the
        // view is first asked for. The checks are EXPECT and not ASSERT because a function that
        // returns a value cannot use ASSERT.
        auto page = std::make_unique<Page>(manager.get());
        page->setSendUserAction([this] { ++userActions; });
        page->setHeader(header.get());
        page->view()->setFrame(QRectF(0, 0, 640, 440));
        page->view()->show();
        EXPECT_TRUE(until([&] { return !page->isWaitingShown() && manager->isSearchCompleted(); }));
        EXPECT_TRUE(until([&] { return page->refreshButton()->isEnabled(); }));
        // The related applications arrive after the query's end.
        EXPECT_TRUE(until([&] {
            // One agent with a related application is enough to end the wait. With the planted
            // items that is com.maker.agent, related to Clock and Timer.
            for (const QxLaunchItemRef& item : manager->sysLaunchItems(false))
                if (!item->relativeItems().isEmpty()) return true;
            return false;
        }));
        // The wait above looks at the manager's items, not at the page's rows. Twenty further
        // turns, 200 ms on the manual clock, let the page take up what is still queued, so that no
        // late update is counted by a test's signal spies.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            clock->advance(std::chrono::milliseconds(10));
        }
        return page;
    }
    static QAbstractItemModel& model(Page& page) { return *page.outlineView()->model(); }
    // The rows on show: an item by its program's file name, a date as it reads.
    static QStringList names(Page& page) {
        // Walks the top-level rows only, so the children of an expanded item are left out. An item
        // at "/Library/Maker/a" gives "a"; a row without an item, such as a date, gives its own
        // text, "2026-12-03".
        QStringList out;
        for (int r = 0; r < model(page).rowCount(); ++r) {
            const QModelIndex row = model(page).index(r, 0);
            const QxLaunchItemRef item = page.itemAt(row);
            out << (item ? item->launchPath().section('/', -1)
                         : row.siblingAtColumn(Page::ItemNameColumn).data().toString());
        }
        return out;
    }
    static QStringList displayNames(Page& page) {
        // Takes the text the list displays, where names() takes the program's file name. The
        // sorting checks need this one, since they compare the order of the displayed names.
        QStringList out;
        for (int r = 0; r < model(page).rowCount(); ++r)
            out << model(page).index(r, Page::ItemNameColumn).data().toString();
        return out;
    }
    // Calls the page's tab action directly with the tab's button as the sender, so no mouse
    // position is involved.
    static void showTab(Page& page, int tag) { page.displayContentChange(page.tabButton(tag)); }
    static std::unique_ptr<vb::cells::Cell> cellAt(Page& page, const QModelIndex& index, int column) {
        // Each column has its own delegate, and the cell is the one it prepares for that index.
        // The caller owns the cell and must keep it while using a pointer or reference into it.
        auto* cells = qobject_cast<vb::cells::CellDelegate*>(page.outlineView()->itemDelegateForColumn(column));
        return cells->preparedCell(index.siblingAtColumn(column));
    }
    // Clicks the middle of a row's cell in a column, as the user does.
    static void click(Page& page, const QModelIndex& index, int column) {
        // The row has to lie inside the viewport, because the click goes to the middle of its
        // visible rectangle. Scroll to a row far down the list, or expand its parent, before
        // calling this. The events turned afterwards deliver what the click queued.
        QxOptiOutlineView* list = page.outlineView();
        const QPoint at = list->visualRect(index.siblingAtColumn(column)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Declared first so that it is destroyed last: the planted files outlive the manager and the
    // header.
    vb::test::FixtureRoot root;
    // Time moves only when a test advances this clock, directly or through until(), which makes
    // the page's 300 ms delays exact.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(kToday.startOfDay());
    vb::ScopedClock useClock{clock};
    // The header bar's message now ("" for none).
    QString message() const {
        // The header shows a dialog view while it carries a message. With another view, or none,
        // the cast gives null and the message reads as empty.
        auto* dialog = qobject_cast<QxDialogHeaderView*>(header->currentHeaderView());
        return dialog ? dialog->dialogField()->stringValue() : QString();
    }

    // Replaced by the large test once its further applications are planted.
    std::unique_ptr<QxLaunchManager> manager;
    std::unique_ptr<QxHeaderViewController> header;
    // Raised by the callback given to the page's setSendUserAction(). A switch that takes adds
    // one; a refused or failed one adds nothing.
    int userActions = 0;
};

// --- the container ----------------------------------------------------------------------

TEST_F(OptimizerPagesTest, ContainerShowsOneViewWithItsHeadingAndTellsTheMainWindowOnce) {
    // The defaults are kept in a file inside the fixture root. They are declared before the
    // optimizer, which is given a reference to them.
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/test.plist"));
    QxOptimizerViewController optimizer(nullptr, defaults);
    optimizer.setLaunchManager(manager.get());
    Host host;
    optimizer.setHost(&host);
    optimizer.view()->setFrame(QRectF(0, 0, 700, 520));

    // One row for each view the container can show: the call that shows it, and what the container
    // and the main window must report afterwards.
    struct Op {
        const char* name;
        std::function<void(QObject*)> show;
        QxOptimizerViewController::Shown shown;
        std::function<vb::ui::View*()> view;
        const char *icon, *title, *caption;
        int Host::*message;  // null: none
    };
    // The views are functions so that they are asked for after the show call and not while this
    // table is built. The main view has no counter, since showing it is not announced to the main
    // window.
    const QList<Op> ops = {
        {"main", [&](QObject*) { optimizer.showMainView(); }, QxOptimizerViewController::Shown::Main,
         [&] { return optimizer.mainView(); }, "optimizerIcon", "Optimizer", nullptr, nullptr},
        {"launch", [&](QObject* s) { optimizer.showLaunchView(s); }, QxOptimizerViewController::Shown::Launch,
         [&] { return optimizer.launchController()->view(); }, "launchIcon", "Startup Items", nullptr, &Host::launch},
        {"default apps", [&](QObject* s) { optimizer.showDefaultAppView(s); },
         QxOptimizerViewController::Shown::DefaultApp, [&] { return optimizer.roleHanderController()->view(); },
         "defaultIcon", "Default Applications", nullptr, &Host::defaultApp},
        {"options", [&](QObject* s) { optimizer.showOptionsView(s); }, QxOptimizerViewController::Shown::Options,
         [&] { return optimizer.optionController()->view(); }, "optionIcon", "Options", nullptr, &Host::parameters},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // Every view is shown twice, first without a sender and then with one. The second call
        // finds the view already on show and must still send its message, so a shortcut for
        // "already shown" must not swallow it.
        for (QObject* sender : {static_cast<QObject*>(nullptr), static_cast<QObject*>(&optimizer)}) {
            const Host before = host;
            op.show(sender);
            EXPECT_EQ(optimizer.shown(), op.shown);
            // Exactly one subview means that the previous view was taken out when this one went
            // in.
            const QList<vb::ui::View*> inside = optimizer.contentView()->subviews();
            ASSERT_EQ(inside.size(), 1);
            EXPECT_EQ(inside.first(), op.view());
            EXPECT_EQ(inside.first()->frame(), QRectF(QPointF(), optimizer.contentView()->frame().size()));
            EXPECT_EQ(optimizer.iconName(), op.icon);
            EXPECT_EQ(optimizer.titleText(), op.title);
            EXPECT_FALSE(optimizer.captionText().isEmpty());
            // Only a sender reaches the main window, once.
            const int sent = (host.launch - before.launch) + (host.defaultApp - before.defaultApp) +
                             (host.parameters - before.parameters);
            // The sum over the three counters catches a message sent twice or to a wrong switch;
            // the check below it then makes sure that the right counter rose.
            EXPECT_EQ(sent, sender && op.message ? 1 : 0);
            if (sender && op.message) {
                EXPECT_EQ(host.*(op.message), before.*(op.message) + 1);
            }
        }
    }

    // The overview's controls send their show call with themselves as sender.
    optimizer.showMainView();
    // Kept because the loop has already raised the counter. The control passes itself as sender,
    // so exactly one more is expected.
    const int launches = host.launch;
    optimizer.overviewControl(QxOptimizerViewController::Shown::Launch)->performAction();
    EXPECT_EQ(optimizer.shown(), QxOptimizerViewController::Shown::Launch);
    EXPECT_EQ(host.launch, launches + 1);

    // A main window without the switches is left alone; the page still shows.
    PlainHost plain;
    optimizer.setHost(&plain);
    optimizer.overviewControl(QxOptimizerViewController::Shown::Options)->performAction();
    EXPECT_EQ(optimizer.shown(), QxOptimizerViewController::Shown::Options);
    EXPECT_EQ(optimizer.contentView()->subviews(), QList<vb::ui::View*>{optimizer.optionController()->view()});
}

// The main window sizes the page after a sub-page went in, while both are on
// screen: the sub-page follows the content area once (it was given the
// area's growth twice, so the options page's reset button fell outside).
TEST_F(OptimizerPagesTest, ASubPageFitsTheContentAreaWhenThePageGrowsOnScreen) {
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/test.plist"));
    // The four rounds are the four views, each with a new window and a new optimizer, so nothing
    // carries over from the round before.
    for (int shown = 0; shown < 4; ++shown) {
        SCOPED_TRACE(shown);
        // Declared before the optimizer so that it is destroyed after it: the optimizer's view is
        // a child of this window, and a parent widget deletes its children.
        QWidget window;
        window.resize(900, 700);
        QxOptimizerViewController optimizer(nullptr, defaults);
        optimizer.setLaunchManager(manager.get());
        optimizer.view()->setParent(&window);
        // Shown before a sub-page goes in, so that the sub-page is inserted and resized while its
        // parents are visible.
        window.show();
        switch (shown) {
        case 0: optimizer.showMainView(); break;
        case 1: optimizer.showLaunchView(nullptr); break;
        case 2: optimizer.showDefaultAppView(nullptr); break;
        default: optimizer.showOptionsView(nullptr); break;
        }
        // The first frame is 748 x 600 and the second 700 x 560, so the sub-page has to follow a
        // change to a given size and then a shrink of 48 by 40. Its width must equal the page's
        // after each, which an offset applied twice would miss.
        for (const QRectF& frame : {QRectF(0, 0, 748, 600), QRectF(0, 0, 700, 560)}) {
            optimizer.view()->setFrame(frame);
            const QList<vb::ui::View*> inside = optimizer.contentView()->subviews();
            ASSERT_EQ(inside.size(), 1);
            EXPECT_EQ(inside.first()->frame(), optimizer.contentView()->bounds());
            EXPECT_EQ(inside.first()->frame().width(), frame.width());
        }
        // The options view is the one with a control placed near the far edge. A view wider than
        // the content area would carry the button's right side past the bounds.
        if (shown == 3) {
            const QRectF reset = optimizer.optionController()->resetButton()->frame();
            EXPECT_LE(reset.right(), optimizer.optionController()->view()->bounds().width());
        }
    }
}

// --- the startup-items page ----------------------------------------------------------------

TEST_F(OptimizerPagesTest, RowsOfEachKindWithTheirHeightsTextsImagesAndLinks) {
    auto page = loadedPage();
    Page& p = *page;
    // Login items: Notes; the filter hides nothing named here.
    EXPECT_EQ(names(p), QStringList{"Notes.app"});
    showTab(p, Page::SystemTab);
    const QStringList system = displayNames(p);
    // The three agents, and the stored items of the history that join them.
    ASSERT_GE(system.size(), 3) << system.join(", ").toStdString();
    // The list asked for with true is the one the page shows, so the counts agree. With false the
    // tests use it to look for related applications.
    ASSERT_EQ(system.size(), manager->sysLaunchItems(true).size());
    // These indexes hold while the tab's rows stay as they are. After the sorting further down,
    // the agent's row is looked up again.
    const QModelIndex agentRow = p.rowOfLaunchPath("/Users/tester/Library/Maker/agent");
    const QModelIndex helperRow = p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper");
    const QModelIndex daemonRow = p.rowOfLaunchPath("/Library/Application Support/Velbrin/QxDaemon");
    ASSERT_TRUE(agentRow.isValid() && helperRow.isValid() && daemonRow.isValid());

    // An item used by two applications: n + 3 children in order, with the link.
    QAbstractItemModel& m = model(p);
    // Two applications give 2 + 3 = 5 children: an opening spacer, the "Used by" heading, the two
    // paths and a closing spacer.
    ASSERT_EQ(m.rowCount(agentRow), 5);
    QStringList children;
    QList<int> heights;
    for (int r = 0; r < 5; ++r) {
        children << m.index(r, Page::ItemNameColumn, agentRow).data().toString();
        heights << int(p.heightOfRowByItem(m.index(r, 0, agentRow)));
    }
    // Children 2 and 3 are the paths. They are sorted before the comparison, so the test does not
    // depend on the order in which the search found the applications.
    QStringList paths = children.mid(2, 2);
    paths.sort();
    // The opening spacer's text is one space and the closing one's is two, so the two rows can be
    // told apart by their text.
    EXPECT_EQ(children.first(), " ");
    EXPECT_EQ(children[1], "Used by");
    EXPECT_EQ(paths, (QStringList{"/Applications/Clock.app", "/Applications/Tools/Timer.app"}));
    EXPECT_EQ(children.last(), "  ");
    // The spacers are 6 high and the heading and paths 18, which makes the open box 66 high below
    // the item's own 32.
    EXPECT_EQ(heights, (QList<int>{6, 18, 18, 18, 6}));
    EXPECT_EQ(p.heightOfRowByItem(agentRow), 32);
    // Holds the cell for as long as linkCell, a plain pointer into it, is used below.
    auto link = cellAt(p, agentRow, Page::ExpandColumn);
    auto* linkCell = dynamic_cast<QxOptimizerButtonCell*>(link.get());
    ASSERT_TRUE(linkCell && linkCell->hasAttributedTitle());
    const vb::ui::TextAttributes style = linkCell->attributedTitle().attributesAt(0);
    EXPECT_EQ(linkCell->attributedTitle().string(), "Used by");
    EXPECT_EQ(style.foregroundColor, QColor::fromRgbF(85 / 255.0, 160 / 255.0, 200 / 255.0, 1.0));
    EXPECT_EQ(style.underline, true);
    EXPECT_EQ(linkCell->alignment(), vb::cells::TextAlignmentRight);
    // No related applications: no children, no link.
    EXPECT_EQ(m.rowCount(helperRow), 0);
    EXPECT_FALSE(
        dynamic_cast<QxOptimizerButtonCell*>(cellAt(p, helperRow, Page::ExpandColumn).get())->hasAttributedTitle());

    // On: black name, "On", the on switch; the product's daemon cannot be switched.
    auto name = cellAt(p, agentRow, Page::ItemNameColumn);
    auto* text = dynamic_cast<QxOptimizerTextCell*>(name.get());
    ASSERT_TRUE(text);
    // The cell's second line is the program's full path, while its title is the item's name.
    EXPECT_EQ(text->dataValue(), "/Users/tester/Library/Maker/agent");
    EXPECT_EQ(text->textColor(), QColor(Qt::black));
    EXPECT_EQ(m.index(agentRow.row(), Page::CurStatColumn).data().toString(), "On");
    // The switch's image carries the state: launchImage for an item that is on, launchDisImage for
    // the product's own daemon, and barImage for an item that is off, as the history shows further
    // down.
    EXPECT_EQ(cellAt(p, agentRow, Page::ButtonColumn)->image(), p.launchImage());
    EXPECT_TRUE(cellAt(p, agentRow, Page::ButtonColumn)->isEnabled());
    EXPECT_EQ(cellAt(p, daemonRow, Page::ButtonColumn)->image(), p.launchDisImage());
    EXPECT_FALSE(cellAt(p, daemonRow, Page::ButtonColumn)->isEnabled());
    // Child rows are not items: not selectable, no switch.
    EXPECT_FALSE(m.flags(m.index(1, Page::ItemNameColumn, agentRow)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(cellAt(p, m.index(1, 0, agentRow), Page::ButtonColumn)->image().isNull());

    // The history: dates before their items, newest first, never sorted.
    showTab(p, Page::HistoryTab);
    // Each date is a top-level row without an item, followed by the items of that day, so two days
    // with one item each make four rows.
    EXPECT_EQ(names(p), (QStringList{"2026-12-03", "a", "2026-12-01", "b"}));
    const QModelIndex dateRow = m.index(0, 0);
    EXPECT_EQ(p.heightOfRowByItem(dateRow), 32);
    EXPECT_TRUE(cellAt(p, dateRow, Page::ButtonColumn)->image().isNull());
    EXPECT_EQ(m.index(1, Page::CurStatColumn).data().toString(), "Off");
    EXPECT_EQ(dynamic_cast<QxOptimizerTextCell*>(cellAt(p, m.index(1, 0), Page::ItemNameColumn).get())->textColor(),
              QColor(Qt::gray));
    EXPECT_EQ(cellAt(p, m.index(1, 0), Page::ButtonColumn)->image(), p.barImage());
    // The history keeps its order, yet the page remembers the direction: the system tab opened
    // next is expected in descending order without another call.
    p.sortByName(false);
    EXPECT_EQ(names(p), (QStringList{"2026-12-03", "a", "2026-12-01", "b"}));

    // Sorting the other tabs both ways by the name header.
    showTab(p, Page::SystemTab);
    // Worked out from the names read earlier, ignoring case, so the expectation does not depend on
    // the order the tab had at first.
    QStringList descending = system;
    std::sort(descending.begin(), descending.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) > 0; });
    EXPECT_EQ(displayNames(p), descending);
    // Sends the header's signal as a click on the name column would. The direction was descending,
    // so it turns to ascending.
    p.outlineView()->header()->sectionClicked(Page::ItemNameColumn);
    EXPECT_TRUE(p.isSortAscending());
    // From here on the list named descending holds the ascending order.
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(displayNames(p), descending);

    // The tab on show chosen again changes nothing.
    p.outlineView()->setExpanded(p.rowOfLaunchPath("/Users/tester/Library/Maker/agent"), true);
    showTab(p, Page::SystemTab);
    EXPECT_EQ(p.launchItemDisplay(), Page::SystemTab);
    EXPECT_TRUE(p.outlineView()->isExpanded(p.rowOfLaunchPath("/Users/tester/Library/Maker/agent")));
    for (int tag = 0; tag < 4; ++tag)
        EXPECT_EQ(p.tabButton(tag)->state(), tag == Page::SystemTab ? vb::cells::OnState : vb::cells::OffState);
    showTab(p, Page::KernelTab);
    EXPECT_EQ(names(p), QStringList{"Driver.kext"});
}

// Builds its page by hand, because loadedPage() returns only after the states checked here have
// passed.
TEST_F(OptimizerPagesTest, AQueryShowsTheWaitingViewAndTheIndicatorAndButtonFollowTheClock) {
    auto page = std::make_unique<Page>(manager.get());
    Page& p = *page;
    p.view()->setFrame(QRectF(0, 0, 640, 440));
    p.view()->show();
    // Loaded: the query runs, the list gives the waiting view its height.
    EXPECT_TRUE(p.isWaitingShown());
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    // Of the page's height of 440, 44 are not the list's. While the query runs, the list also
    // gives up the waiting view's height, and it gets that back at the end.
    const int waiting = int(p.waitingView()->frame().height());
    EXPECT_EQ(p.outlineView()->height(), 440 - 44 - waiting);
    EXPECT_FALSE(p.isIndicatorAnimating());
    // The indicator starts at 300 ms and not before: still at 299, turning one millisecond later.
    // A query that ends sooner never shows it.
    clock->advance(std::chrono::milliseconds(299));
    EXPECT_FALSE(p.isIndicatorAnimating());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(p.isIndicatorAnimating());
    // Qt draws a progress bar as busy when its minimum and maximum are both 0.
    EXPECT_EQ(p.progressIndicator()->maximum(), 0);  // turning

    ASSERT_TRUE(until([&] { return !p.isWaitingShown(); }));
    EXPECT_EQ(p.outlineView()->height(), 440 - 44);
    EXPECT_FALSE(p.isIndicatorAnimating());
    EXPECT_TRUE(p.waitingView()->isHidden());
    // The button does not return with the list but 300 ms after it. until() can overshoot the
    // query's end by at most one step of 10 ms, so the button is still disabled here.
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(p.refreshButton()->isEnabled());

    // Right after a refresh the lists are empty; the history still shows.
    EXPECT_EQ(names(p), QStringList{"Notes.app"});
    // The lists are emptied within this call; no event is turned before the next check.
    p.refreshButton()->performAction();
    EXPECT_TRUE(names(p).isEmpty());
    showTab(p, Page::HistoryTab);
    // Two dates and two items, read from the stored history and so independent of the query that
    // is running.
    EXPECT_EQ(names(p).size(), 4);
    showTab(p, Page::SystemTab);
    EXPECT_TRUE(names(p).isEmpty());
    ASSERT_TRUE(until([&] { return !p.isWaitingShown(); }));
    EXPECT_EQ(names(p).size(), manager->sysLaunchItems(true).size());
}

TEST_F(OptimizerPagesTest, SwitchingThroughTheSwitchColumn) {
    auto page = loadedPage();
    Page& p = *page;
    showTab(p, Page::SystemTab);
    // The bytes of the host file are compared, so switching off and on again has to restore the
    // file exactly and not merely to an equal meaning.
    const QString plist = root.host(kUserAgents + "/org.zeta.helper.plist");
    const QByteArray before = bytesOf(plist);

    // Off: the opposite state passed, the list refilled, one user action.
    // The refill lists the same rows, so only the switched row is drawn
    // again and the list is not laid out anew.
    QSignalSpy resets(&model(p), &QAbstractItemModel::modelReset);
    // The spies are made after the tab is on show, so they count what the click causes and not the
    // filling of the tab.
    QSignalSpy changes(&model(p), &QAbstractItemModel::dataChanged);
    click(p, p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper"), Page::ButtonColumn);
    EXPECT_EQ(userActions, 1);
    QModelIndex helper = p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper");
    ASSERT_TRUE(helper.isValid());
    EXPECT_EQ(model(p).index(helper.row(), Page::CurStatColumn).data().toString(), "Off");
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The first argument of dataChanged is the top left index of the changed range, here the
    // switched row.
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), helper.row());
    EXPECT_NE(bytesOf(plist), before);
    showTab(p, Page::HistoryTab);
    // The item switched off is filed under the manual clock's day, above the planted dates.
    EXPECT_EQ(names(p).mid(0, 2), (QStringList{"2026-12-15", "helper"}));
    // Clicks in the switch column of a date row change nothing.
    click(p, model(p).index(0, 0), Page::ButtonColumn);
    EXPECT_EQ(userActions, 1);
    // On again from the history: the file is as it was, and the item's own
    // tab shows it on and switches it again.
    click(p, model(p).index(1, 0), Page::ButtonColumn);
    // Row 1 is the helper beneath today's date, so an item can be switched back from the history
    // as well as from its own tab.
    EXPECT_EQ(userActions, 2);
    EXPECT_EQ(bytesOf(plist), before);
    showTab(p, Page::SystemTab);
    helper = p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper");
    EXPECT_EQ(model(p).index(helper.row(), Page::CurStatColumn).data().toString(), "On");
    // Off and then on again, which brings the count from 2 to 4. The row is looked up anew for the
    // second click, since the first one refilled the list.
    click(p, helper, Page::ButtonColumn);
    click(p, p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper"), Page::ButtonColumn);
    EXPECT_EQ(userActions, 4);
    EXPECT_EQ(bytesOf(plist), before);
    EXPECT_FALSE(message().contains("could not be switched")) << "every switch took";

    // The product's daemon and the rows of an expanded item change nothing.
    click(p, p.rowOfLaunchPath("/Library/Application Support/Velbrin/QxDaemon"), Page::ButtonColumn);
    const QModelIndex agentRow = p.rowOfLaunchPath("/Users/tester/Library/Maker/agent");
    // The child rows need to be open to have a place in the viewport that can be clicked.
    p.outlineView()->setExpanded(agentRow, true);
    for (int r = 0; r < 5; ++r) click(p, model(p).index(r, 0, agentRow), Page::ButtonColumn);
    EXPECT_EQ(userActions, 4);
    EXPECT_EQ(model(p)
                  .index(p.rowOfLaunchPath("/Users/tester/Library/Maker/agent").row(), Page::CurStatColumn)
                  .data()
                  .toString(),
              "On");

    // A file gone between the query and the click: the switch does not take,
    // the header bar says so by the item's name, the row shows the item as it
    // stands and no user action is reported.
    QFile::remove(plist);
    // The page still lists the helper from its last query, so the click reaches an item whose
    // property list no longer exists.
    click(p, p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper"), Page::ButtonColumn);
    EXPECT_EQ(userActions, 4);
    EXPECT_EQ(message(), "“helper” could not be switched.");
    helper = p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper");
    ASSERT_TRUE(helper.isValid());
    // Compared with the item's own state and not with a fixed "On", because the rule is that row
    // and item agree after a failed switch.
    EXPECT_EQ(model(p).index(helper.row(), Page::CurStatColumn).data().toString(),
              p.itemAt(helper)->isLaunch() ? "On" : "Off");
    // A failed switch must not bring the deleted file back.
    EXPECT_FALSE(QFile::exists(plist));
}

TEST_F(OptimizerPagesTest, TheLinkExpandsAndTheHighlightFollowsTheClicks) {
    auto page = loadedPage();
    Page& p = *page;
    showTab(p, Page::SystemTab);
    QxOptiOutlineView* list = p.outlineView();
    const QModelIndex agentRow = p.rowOfLaunchPath("/Users/tester/Library/Maker/agent");
    EXPECT_FALSE(list->needDrawHighlight());

    // A click on the link's text opens the row and, again, closes it; a click
    // in the column's empty left part does not.
    const QRectF link = list->frameOfOutlineCellAtRow(agentRow);
    const QRect column = list->visualRect(agentRow.siblingAtColumn(Page::ExpandColumn));
    // The link is aligned to the right and begins past the column's middle, so the click 4 pixels
    // from the left edge is sure to miss it.
    EXPECT_GT(link.x(), column.x() + column.width() / 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(column.x() + 4, column.center().y()));
    EXPECT_FALSE(list->isExpanded(agentRow));
    const QPoint onLink(int(link.x() + 8), int(link.center().y()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_TRUE(list->isExpanded(agentRow));
    EXPECT_FALSE(list->needDrawHighlight());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_FALSE(list->isExpanded(agentRow));

    // A click on the name selects and paints; one on a switch does not paint.
    click(p, agentRow, Page::ItemNameColumn);
    EXPECT_TRUE(list->needDrawHighlight());
    // value(0) gives an invalid index when nothing is selected, so a missing selection fails the
    // comparison instead of reading past the list's end.
    EXPECT_EQ(list->selectionModel()->selectedRows(0).value(0), agentRow);
    click(p, agentRow, Page::ButtonColumn);
    EXPECT_FALSE(list->needDrawHighlight());
}

TEST_F(OptimizerPagesTest, SpacePreviewsTheSelectedItemsFileAndNeverRunsIt) {
    auto page = loadedPage();
    Page& p = *page;
    showTab(p, Page::SystemTab);
    QxOptiOutlineView* list = p.outlineView();
    list->setFocus();
    // Delivers the key press straight to the list, and the call returns once it has been handled.
    // Space toggles the panel, so each stage below ends with another one to close it for the next.
    auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(list, &press);
    };
    // Nothing selected: an empty panel; Space again closes it.
    space();
    vb::ui::PreviewPanel* panel = vb::ui::sharedPreviewPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->numberOfItems(), 0);
    EXPECT_EQ(panel->content(), vb::ui::PreviewPanel::Content::None);
    space();
    EXPECT_FALSE(panel->isVisible());

    // The agent's program, a script with its execute bit: shown as text.
    list->selectionModel()->select(p.rowOfLaunchPath("/Users/tester/Library/Maker/agent"),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The row was selected through the selection model, so what is previewed follows the selection
    // and needs no earlier click.
    space();
    ASSERT_EQ(panel->numberOfItems(), 1);
    EXPECT_EQ(list->quicklookArray().first().cellName(), "agent");
    EXPECT_EQ(panel->content(), vb::ui::PreviewPanel::Content::Text);
    EXPECT_TRUE(panel->shownText().startsWith("#!/bin/sh")) << panel->shownText().toStdString();
    // The script names a host path, outside the fixture root, so it is looked up without
    // root.host().
    EXPECT_FALSE(QFile::exists("/tmp/agent-ran"));
    space();

    // Its file gone since the query: its name with "not found".
    QFile::remove(root.host("/Users/tester/Library/Zeta/helper"));
    list->selectionModel()->select(p.rowOfLaunchPath("/Users/tester/Library/Zeta/helper"),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    space();
    EXPECT_EQ(panel->content(), vb::ui::PreviewPanel::Content::Icon);
    EXPECT_EQ(panel->nameText(), "helper");
    EXPECT_EQ(panel->kindText(), vb::ui::kPreviewNotFound);
    space();
}

// --- the cells ---------------------------------------------------------------------------------

TEST(OptimizerCells, TextCellGeometryAndButtonCellOffset) {
    vb::test::ensureGuiApp();
    QImage icon(32, 32, QImage::Format_ARGB32);
    QxOptimizerTextCell cell;
    // Called by hand because the cell is built directly here.
    cell.awakeFromNib();
    cell.setStringValue("Helper");
    // Measured from the cell, since the height depends on the font; the expected positions below
    // are derived from it.
    const qreal titleHeight = cell.titleFontSize().height();
    struct Case {
        const char* name;
        bool withIcon;
        QString data;
        QRectF image, title;
    };
    // The origin is not zero, so a rectangle computed without adding the bounds' position would
    // fail.
    const QRectF bounds(10, 100, 300, 32);
    // The icon starts 6 in, at 10 + 6 = 16. The title after it starts at 10 + 16 + 32 + 5 = 63 and
    // is 300 - 52 = 248 wide. With a second line it sits 18 above the middle, at 116 - 18 = 98,
    // and is 16 high. A single line is moved down by half the spare height instead. The casts
    // repeat a rounding to float, which QRectF's comparison would otherwise notice.
    const QList<Case> cases = {
        {"icon and second line", true, "/Library/x", QRectF(16, 100, 32, 32),
         QRectF(10 + 16 + 32 + 5, 100 + 16 - 18, 300 - 52, 16)},
        {"icon, one line", true, QString(), QRectF(16, 100, 32, 32),
         QRectF(63, 100 + qreal(float((32 - titleHeight) * 0.5)), 248, 32)},
        {"no icon", false, QString(), QRectF(), QRectF(10 + 5, 100 + qreal(float((32 - titleHeight) * 0.5)), 280, 32)},
    };
    // One cell serves every case, so both the icon and the second line are set each time, to empty
    // values too, and nothing is left from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cell.setIcon(c.withIcon ? icon : QImage());
        cell.setDataValue(c.data);
        EXPECT_EQ(cell.imageRectForBounds(bounds), c.image);
        EXPECT_EQ(cell.titleRectForBounds(bounds), c.title);
        EXPECT_EQ(cell.realTitleRectForBounds(bounds).size(), cell.titleFontSize());
    }
    // The cap reaches beyond its frame: it starts at -30 and is 540 wide, 40 more than the 500
    // passed in, while its top and height stay the frame's.
    EXPECT_EQ(cell.capRectForFrame(QRectF(0, 64, 200, 6), 500), QRectF(-30, 64, 540, 6));
    EXPECT_EQ(cell.smallFont().pointSizeF(), 13);
    EXPECT_EQ(cell.dataFont().pointSizeF(), 11);

    QxOptimizerButtonCell button;
    QImage image(44, 20, QImage::Format_ARGB32);
    button.setImage(image);
    // For an image of height 20 in a cell of 32 this is 12 / 2 - 2 = 4, two above the true centre.
    // A title, checked next, is centred without that shift.
    EXPECT_EQ(button.contentOffset(QRectF(0, 0, 70, 32)), (32 - 20) * 0.5 - 2);
    // The image is removed first so that the offset is worked out from the title.
    button.setImage(QImage());
    button.setAttributedTitle(vb::ui::AttributedString("Used by"));
    EXPECT_EQ(button.contentOffset(QRectF(0, 0, 70, 32)),
              (32 - vb::ui::AttributedString("Used by").size().height()) * 0.5);
}

// --- at the size users have ------------------------------------------------------------------

// 5,000 applications from 1,000 makers and 100 user agents, each labelled
// after a maker and so related to its five applications: no step of the page
// (shown with its query and related search, the tabs, a refill with every
// item open, a scroll through, the sorts, a switch clicked off and on) holds
// the main thread long, in its own processor time while work queued for it
// waited.
TEST_F(OptimizerPagesTest, FiveThousandApplicationsHoldTheMainThreadBrieflyInEachStep) {
    // The number is padded to four digits, so no maker's identifier is the beginning of another's,
    // as "org.maker1" would be of "org.maker10".
    const auto maker = [](int i) { return QStringLiteral("org.maker%1").arg(i, 4, 10, QLatin1Char('0')); };
    // Five applications in a row share a maker: number 7 becomes org.maker0001.app2, and the last,
    // 4999, org.maker0999.app4.
    for (int i = 0; i < 5000; ++i) {
        vb::test::AppBundleSpec spec;
        spec.identifier = maker(i / 5) + QStringLiteral(".app%1").arg(i % 5);
        root.appBundle(QStringLiteral("/Applications/Many/App %1.app").arg(i), spec);
    }
    // Agent i carries maker i's label, so it relates to the applications 5i to 5i + 4, and the
    // makers from 100 on have no agent.
    for (int i = 0; i < 100; ++i)
        agent(root, kUserAgents + QStringLiteral("/many.%1.plist").arg(i),
              QStringLiteral("/Users/tester/Library/Many/agent%1").arg(i), maker(i) + QStringLiteral(".agent"));
    // Made anew now that the larger system is planted. The fixture's first manager was built
    // before these files existed.
    manager = std::make_unique<QxLaunchManager>();
    // The face's files loaded off the main thread, as the application does at start-up.
    std::thread(vb::ui::look::prepareFonts).join();
    const auto related = [&] {
        for (const QxLaunchItemRef& item : manager->sysLaunchItems(false))
            if (!item->relativeItems().isEmpty()) return true;
        return false;
    };
    // Started after the planting, so that writing thousands of files does not count. setStep()
    // names the work that follows it, which lets a long hold be traced to its step.
    vb::test::MainThreadProbe probe;
    probe.setStep(QStringLiteral("shown"));
    Page p(manager.get());
    p.setSendUserAction([this] { ++userActions; });
    p.setHeader(header.get());
    // Declared after the page and so destroyed before it; its destructor takes the view out of the
    // window, which would otherwise delete a view the page keeps.
    PageWindow window(p, QRectF(0, 0, 640, 440));
    // The limit is real time and far above the default of 10 seconds, because the query and the
    // search have thousands of bundles to read. Waiting long is allowed here; holding the main
    // thread is what the probe measures.
    ASSERT_TRUE(stepUntil(
        *clock, [&] { return !p.isWaitingShown() && manager->isSearchCompleted() && related(); },
        std::chrono::seconds(120)));
    // Without the full number of applications the measured times would say nothing about this
    // size.
    ASSERT_GE(manager->totalApplications().size(), 5000);
    QxOptiOutlineView* list = p.outlineView();
    drawNow(*list);
    probe.setStep(QStringLiteral("tabs"));
    // Goes through every tab and ends on the system tab, where the steps below need to be.
    for (int tab : {Page::SystemTab, Page::KernelTab, Page::HistoryTab, Page::UserTab, Page::SystemTab}) {
        showTab(p, tab);
        drawNow(*list);
    }
    ASSERT_GE(model(p).rowCount(), 100);
    probe.setStep(QStringLiteral("refill"));
    // Opening every item that has children makes the refill as large as it gets, since the open
    // rows have to be kept as well.
    for (int r = 0; r < model(p).rowCount(); ++r)
        if (model(p).hasChildren(model(p).index(r, 0))) list->setExpanded(model(p).index(r, 0), true);
    drawNow(*list);
    for (int i = 0; i < 3; ++i) {
        // Refills the list from the same items, without a new query.
        p.reloadDataView();
        drawNow(*list);
    }
    const QModelIndex first = p.rowOfLaunchPath(QStringLiteral("/Users/tester/Library/Many/agent0"));
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(model(p).rowCount(first), 5 + 3);  // its five applications and the open box around them
    probe.setStep(QStringLiteral("scroll"));
    scrollThrough(*list);
    probe.setStep(QStringLiteral("sorts"));
    for (int i = 0; i < 2; ++i) {
        // The first signal turns the order round and the second turns it back, so both directions
        // are measured.
        list->header()->sectionClicked(Page::ItemNameColumn);
        drawNow(*list);
    }
    probe.setStep(QStringLiteral("switch"));
    for (int i = 0; i < 2; ++i) {
        // Looked up in each round because the switch before it refilled the list. Scrolling to the
        // row is needed for the click to land on it.
        const QModelIndex row = p.rowOfLaunchPath(QStringLiteral("/Users/tester/Library/Many/agent0"));
        list->scrollTo(row);
        drawNow(*list);
        click(p, row, Page::ButtonColumn);
        drawNow(*list);
    }
    // Both clicks took, so the step measured an actual switch off and on and not two clicks that
    // missed.
    EXPECT_EQ(userActions, 2);
    vb::test::expectNoStepHeldTheMainThread(probe.finish());
}

// --- end to end on the sample system --------------------------------------------------------

TEST(OptimizerPagesSample, TheTabsListThePlantedItemsAndSwitchingOffAndOnLeavesTheFiles) {
    // This test stands outside the fixture and sets up by itself what the fixture's constructor
    // does, with a generated system in place of the planted items.
    vb::test::ensureGuiApp();
    vb::ui::look::install();
    vb::setMainBundleIdentifier(kApp);
    // Declared first so that the folder is removed last, after the manager and the page that read
    // from it.
    QTemporaryDir dir;
    vb::samplemac::Options options;
    options.root = dir.path();
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    // From here to the end of the test, paths are resolved inside the generated system. The
    // manager has to be made after this and after the clock's scope.
    vb::root::ScopedRoot scope(dir.path(), options.login);
    auto clock = std::make_shared<vb::ManualClock>(kToday.startOfDay());
    vb::ScopedClock useClock(clock);
    const auto until = [&](const std::function<bool()>& done) {
        return stepUntil(*clock, done, std::chrono::seconds(20));
    };

    QxLaunchManager manager;
    vb::UserDefaults defaults(kApp, dir.path() + "/test-defaults.plist");
    QxOptimizerViewController optimizer(nullptr, defaults);
    optimizer.setLaunchManager(&manager);
    optimizer.view()->setFrame(QRectF(0, 0, 760, 560));
    optimizer.view()->show();
    optimizer.showLaunchView(nullptr);
    Page& p = *optimizer.launchController();
    int actions = 0;
    p.setSendUserAction([&] { ++actions; });
    ASSERT_TRUE(until([&] { return !p.isWaitingShown() && manager.isSearchCompleted(); }));
    QAbstractItemModel& m = *p.outlineView()->model();

    // Each tab lists the planted items the page shows (Apple's and unnamed ones left out).
    const vb::samplemac::StartupItems planted = vb::samplemac::startupItems(options.login);
    const QList<std::pair<int, QList<QxLaunchItemRef>>> tabs = {{Page::UserTab, manager.baseLaunchItems(true)},
                                                                {Page::SystemTab, manager.sysLaunchItems(true)},
                                                                {Page::KernelTab, manager.kernelLaunchItems(true)}};
    for (const auto& [tab, items] : tabs) {
        SCOPED_TRACE(tab);
        p.displayContentChange(p.tabButton(tab));
        // The equal count and the lookup of every item together mean that the tab shows the
        // manager's list and nothing besides.
        EXPECT_EQ(m.rowCount(), items.size());
        for (const QxLaunchItemRef& item : items) {
            EXPECT_TRUE(p.rowOfLaunchPath(item->launchPath()).isValid()) << item->launchPath().toStdString();
            // The check runs one way: what is shown must have been planted, but a planted item may
            // be missing from the page because the filter leaves some out.
            const QStringList& from = tab == Page::UserTab     ? planted.loginItems
                                      : tab == Page::SystemTab ? planted.agents
                                                               : planted.extensions;
            EXPECT_TRUE(from.contains(item->launchPath())) << item->launchPath().toStdString();
        }
    }

    // An item with related applications expands to them.
    p.displayContentChange(p.tabButton(Page::SystemTab));
    // The query's end does not bring the related applications, so the wait is for the row's
    // children.
    ASSERT_TRUE(until([&] {
        const QModelIndex update = p.rowOfLaunchPath("/Library/Application Support/Microsoft/MAU/update");
        return update.isValid() && m.rowCount(update) > 0;
    }));
    // Looked up again after the wait, since the rows may have changed while events were turned.
    const QModelIndex update = p.rowOfLaunchPath("/Library/Application Support/Microsoft/MAU/update");
    QStringList related;
    // Skips the opening spacer and the heading at the start and the closing spacer at the end.
    // With n applications there are n + 3 rows, and the loop reads rows 2 to n + 1.
    for (int r = 2; r < m.rowCount(update) - 1; ++r)
        related << m.index(r, Page::ItemNameColumn, update).data().toString();
    EXPECT_TRUE(related.contains("/Applications/Microsoft Word.app")) << related.join(", ").toStdString();
    const QRectF link = p.outlineView()->frameOfOutlineCellAtRow(update);
    QTest::mouseClick(p.outlineView()->viewport(), Qt::LeftButton, {},
                      QPoint(int(link.x() + 8), int(link.center().y())));
    EXPECT_TRUE(p.outlineView()->isExpanded(update));

    // A user daemon and a global daemon off and on again through their switches.
    for (const char* program :
         {"/Users/demo/Library/Application Support/Kalotech/syncd", "/Library/Application Support/Zumotor/helper"}) {
        SCOPED_TRACE(program);
        QxLaunchItemRef item = p.itemAt(p.rowOfLaunchPath(program));
        ASSERT_TRUE(item);
        // The item knows its property list by its path inside the root; the bytes are read from
        // the host file.
        const QString file = vb::root::hostPath(item->preferencePath());
        const QByteArray before = bytesOf(file);
        const int sent = actions;
        // Finds the row at every call, because the switch and the change of tab between the two
        // clicks both refill the list.
        const auto clickSwitch = [&] {
            const QModelIndex row = p.rowOfLaunchPath(program);
            QTest::mouseClick(p.outlineView()->viewport(), Qt::LeftButton, {},
                              p.outlineView()->visualRect(row.siblingAtColumn(Page::ButtonColumn)).center());
        };
        clickSwitch();
        EXPECT_EQ(actions, sent + 1);
        EXPECT_NE(bytesOf(file), before);
        // A look at the history between the two switches: the program must be listed there while
        // it is off.
        p.displayContentChange(p.tabButton(Page::HistoryTab));
        EXPECT_EQ(m.index(0, Page::ItemNameColumn).data().toString(), "2026-12-15");
        EXPECT_TRUE(p.rowOfLaunchPath(program).isValid());
        // The second click goes to the item's own tab, so that tab has to be back on show first.
        p.displayContentChange(p.tabButton(Page::SystemTab));
        clickSwitch();
        EXPECT_EQ(actions, sent + 2);
        EXPECT_EQ(bytesOf(file), before);
    }
    p.displayContentChange(p.tabButton(Page::HistoryTab));
    // Once switched on again, neither program may be left in the history.
    for (const char* program :
         {"/Users/demo/Library/Application Support/Kalotech/syncd", "/Library/Application Support/Zumotor/helper"})
        EXPECT_FALSE(p.rowOfLaunchPath(program).isValid()) << program;
    vb::setMainBundleIdentifier({});
}

// --- pictures ------------------------------------------------------------------------------------

QWidget* launchStage() { return pageStage<Page, QxLaunchManager>(); }
// Relies on the object name "page" that pageStage() gives the page, and on the page being a child
// of the stage.
Page* pageOf(QWidget* stage) { return stage->findChild<Page*>("page"); }
// Brings a stage's page to rest for a picture: the waiting view gone, the refresh button enabled
// and the related applications in place. It leaves the system tab on show, so a caller that wants
// another tab chooses it afterwards.
void queried(QWidget* w, vb::ManualClock& clock) {
    Page* p = pageOf(w);
    stepUntil(clock, [&] { return !p->isWaitingShown() && p->refreshButton()->isEnabled(); });
    // The related applications of every tab's items arrive in one step after
    // the query; the agent on its own tab shows when they have.
    p->displayContentChange(p->tabButton(Page::SystemTab));
    // Waits for the rows of the page and not for the manager's items, because the rows are what
    // the picture shows.
    stepUntil(clock, [&] {
        const QModelIndex agent = p->rowOfLaunchPath("/Users/tester/Library/Maker/agent");
        return agent.isValid() && p->outlineView()->model()->rowCount(agent) > 0;
    });
}

void registerShots() {
    // The registered pictures stay for the whole process, so a second run of the test in the same
    // process must not add them again.
    static bool done = false;
    if (done) return;
    done = true;
    vb::ui::registerShot({"optimizer-overview",
                          [] {
                              auto* stage = new QWidget;
                              stage->resize(640, 400);
                              // Kept until the process ends, because the optimizer is handed a
                              // reference and its stage may outlive this call. Reading /dev/null
                              // yields nothing, so the picture does not depend on stored settings.
                              static vb::UserDefaults* defaults = nullptr;
                              if (!defaults) defaults = new vb::UserDefaults(kApp, QStringLiteral("/dev/null"));
                              // A child of the stage, and so deleted with it.
                              auto* optimizer = new QxOptimizerViewController(nullptr, *defaults, stage);
                              optimizer->view()->setParent(stage);
                              optimizer->view()->setFrame(QRectF(0, 0, 640, 400));
                              return stage;
                          },
                          {}});
    // Makes the step that brings a stage to rest on one tab. The tag is captured by value because
    // the step runs after registerShots() has returned; for the same reason the steps below
    // capture this lambda by copy.
    const auto tab = [](int tag) {
        return [tag](QWidget* w, vb::ManualClock& clock) {
            queried(w, clock);
            pageOf(w)->displayContentChange(pageOf(w)->tabButton(tag));
        };
    };
    // The waiting state does not call queried(): it moves the clock just far enough, 300 ms, for
    // the indicator to start while the query is still on show.
    vb::ui::registerShot(
        {"optimizer-launch",
         launchStage,
         {{"waiting", [](QWidget*, vb::ManualClock& clock) { clock.advance(std::chrono::milliseconds(300)); }},
          {"login", tab(Page::UserTab)},
          {"agents", tab(Page::SystemTab)},
          {"kernel", tab(Page::KernelTab)},
          {"history", tab(Page::HistoryTab)},
          {"expanded", [tab](QWidget* w, vb::ManualClock& clock) {
               tab(Page::SystemTab)(w, clock);
               Page* p = pageOf(w);
               const QModelIndex agent = p->rowOfLaunchPath("/Users/tester/Library/Maker/agent");
               p->outlineView()->setExpanded(agent, true);
               // The product's own daemon selected, its switch shown disabled.
               const QModelIndex daemon = p->rowOfLaunchPath("/Library/Application Support/Velbrin/QxDaemon");
               // The click comes after the expansion, so the daemon's rectangle already accounts
               // for the rows opened above it. Clicking the name selects the row and paints its
               // highlight, which a click on the switch would not do.
               QTest::mouseClick(p->outlineView()->viewport(), Qt::LeftButton, {},
                                 p->outlineView()->visualRect(daemon.siblingAtColumn(Page::ItemNameColumn)).center());
           }}}});
    // Makes the step that pictures the preview panel for one program; null selects nothing and
    // gives the empty panel. The pointer may be kept because the programs passed in are string
    // literals.
    const auto preview = [tab](const char* program) {
        return [program, tab](QWidget* w, vb::ManualClock& clock) {
            tab(Page::SystemTab)(w, clock);
            Page* p = pageOf(w);
            // The helper's program goes after the query: a file missing at preview time.
            if (program && QString::fromLatin1(program).endsWith("/helper"))
                QFile::remove(vb::root::hostPath(QString::fromLatin1(program)));
            if (program)
                p->outlineView()->selectionModel()->select(
                    p->rowOfLaunchPath(QString::fromLatin1(program)),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            p->outlineView()->showQuickLookPreview();
            vb::ui::PreviewPanel* panel = vb::ui::sharedPreviewPanel();
            panel->resize(420, 300);
            // The panel loads its content in the background, so drawing it at once could catch it
            // half filled.
            stepUntil(clock, [panel] { return !panel->isLoading(); });
            // The panel is the picture.
            auto* shot = new QLabel(w);
            // The picture is taken of the stage, and the panel is a window apart from it. So the
            // panel is drawn into an image, which a label then lays over the page.
            shot->setPixmap(QPixmap::fromImage(vb::ui::renderWidget(panel, 1.0)));
            shot->setGeometry(0, 0, 420, 300);
            shot->raise();
            shot->show();
            // Put away after it has been drawn, since the panel is shared and would still be open
            // for the next picture.
            panel->orderOut();
            // The stage shrinks to the label's size, so nothing of the page shows around the
            // panel.
            w->resize(420, 300);
        };
    };
    vb::ui::registerShot({"optimizer-preview",
                          launchStage,
                          {{"empty", preview(nullptr)},
                           {"script", preview("/Users/tester/Library/Maker/agent")},
                           {"missing", preview("/Users/tester/Library/Zeta/helper")}}});
}

// Uses the fixture because the stages make managers of their own, which read the root planted by
// its constructor.
TEST_F(OptimizerPagesTest, PicturesMatchTheirReferences) {
    registerShots();
    // The count is one for the overview, which has no states, plus six states of the launch page
    // and three of the preview: 1 + 6 + 3 = 10. A state added above needs a new count here and a
    // reference picture.
    expectPicturesMatch(QStringLiteral("optimizer-*"), 10, QStringLiteral("optimizer"));
}

}  // namespace
