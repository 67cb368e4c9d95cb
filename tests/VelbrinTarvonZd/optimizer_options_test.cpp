// The options page with the real system-tweak manager over fixture roots: the
// read-back of each site, the setting texts its controls send to the defaults
// stand-in (recorded), the confirmation sheet and the waiting view, the
// resets, the refusals, the login-window site by system version, and the
// pictures of the tabs, the sheet and the waiting view
// (tests/references/optimizer/options).

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <stdio.h>

#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/task/task.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "tests/VelbrinTarvonZd/optimizer_options_fixture.h"
#include "tests/VelbrinTarvonZd/optimizer_page_steps.h"
#include "tests/support/fixture_root.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"
#include "tools/samplemac/artwork.h"

namespace {

using namespace options_test;
using Page = QxOptionViewController;

// Drives the page over a small fixture root, mostly by the same path: write property lists, open
// the page, work its controls, confirm the sheet, step the clock, then compare the recorded
// commands, the files and the controls. Files and the system version must be in place before the
// page is made, because it reads them while loading. The root, the clock and the task recorder act
// beyond the page itself, so they are held by the fixture or by short scopes. Login-window tests
// add worker threads and wait for them in real time, and the last part registers page states for
// comparison with reference pictures.
const QString kPrefs = QStringLiteral("/Users/tester/Library/Preferences/");

// Keeps the commands whose program is "defaults" and cuts that word off, so {"defaults", "write",
// "com.apple.dock", …} comes out as {"write", "com.apple.dock", …}. Other programs the page may
// run are left out, and an argument list with no entries is skipped because value(0) is then
// empty.
QList<QStringList> writes(const vb::task::TaskRecorder& recorder) {
    QList<QStringList> out;
    for (const QStringList& argv : recorder.commands())
        if (argv.value(0) == "defaults") out << argv.mid(1);
    return out;
}

QList<bool> ticks(const QList<QCheckBox*>& boxes) {
    QList<bool> out;
    for (const QCheckBox* box : boxes) out << box->isChecked();
    return out;
}

struct OptionsTest : ::testing::Test {
    // The application object must exist before the other members and before a page is opened, so
    // this member stays first.
    Gui gui;
    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Built from `clock`, so it must be declared after it; while it lives, code that asks for the
    // current clock gets the manual one.
    vb::ScopedClock useClock{clock};

    OptionsTest() {
        // The default is a version of the artwork case. Tests that need another case write the
        // file again before they open a page.
        version("10.8.2");
        // The desktop is the capture folder shown when no other is stored, so it has to exist as a
        // folder.
        root.folder("/Users/tester/Desktop");
        root.folder("/Users/tester/Pictures");
    }
    void version(const QString& v) {
        root.plist("/System/Library/CoreServices/SystemVersion.plist",
                   QVariantMap{{"ProductName", "Mac OS X"}, {"ProductVersion", v}});
    }
    // Writes the file directly, past the page and its manager. A page that is already open shows
    // the values after its site loads again.
    void prefs(const QString& domain, const QVariantMap& values) { root.plist(kPrefs + domain + ".plist", values); }
    // Reads from disk at each call, so a test can tell what was written from what a control shows.
    QVariantMap stored(const QString& domain) { return vb::readPlistDict(root.host(kPrefs + domain + ".plist")); }
};

// --- read-back ------------------------------------------------------------------------------------

TEST_F(OptionsTest, DockBoxesAndPopUpsShowTheStoredValues) {
    OpenPage open(clock);
    QxDockSite& dock = *open.page->dockSite();
    // `boxes` follows the order of buttonArray() and `tags` that of the Pop values 0 to 3.
    struct Case {
        const char* name;
        QVariantMap plist;
        QList<bool> boxes;
        QList<qint64> tags;  // appear, minimize effect, position, alignment
    };
    // Boxes 0 and 2 show the opposite of their keys: "minimize-128" true unticks box 0 and
    // "no-bouncing" true unticks box 2. The other boxes follow their keys, with "launchanim"
    // counting as on when absent. Text, numbers and other kinds must be read too: autohide "1"
    // ticks its box, a dictionary doesn't, and a date under "no-glass" gives tag 1. The last case
    // names the defaults outright and must look like the absent one.
    const QList<Case> cases = {
        {"absent", {}, {true, true, true, false, false, false, false, false, false}, {0, 0, 0, 0}},
        {"all set",
         {{"minimize-128", true},
          {"launchanim", false},
          {"no-bouncing", false},
          {"static-only", true},
          {"showhidden", true},
          {"autohide", "1"},
          {"size-immutable", true},
          {"contents-immutable", qint64(1)},
          {"single-app", true},
          {"no-glass", 1.0},
          {"mineffect", "scale"},
          {"orientation", "left"},
          {"pinning", "start"}},
         {false, false, true, true, true, true, true, true, true},
         {1, 1, 1, -1}},
        {"other kinds",
         {{"no-bouncing", true},
          {"launchanim", "no"},
          {"autohide", QVariantMap{{"a", 1}}},
          {"no-glass", QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)},
          {"mineffect", "suck"},
          {"orientation", "top"},
          {"pinning", "end"}},
         {true, false, false, false, false, false, false, false, false},
         {1, 2, 2, 1}},
        {"defaults named",
         {{"minimize-128", false},
          {"no-glass", 0.0},
          {"mineffect", "genie"},
          {"orientation", "bottom"},
          {"pinning", "middle"}},
         {true, true, true, false, false, false, false, false, false},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole file, so the keys of the case before can't leak into this one, and
        // the open page then loads its site again.
        prefs("com.apple.dock", c.plist);
        dock.loadCurrentSite();
        EXPECT_EQ(ticks(dock.buttonArray()), c.boxes);
        for (int p = 0; p < 4; ++p) {
            // The remembered tag and the item on show have to agree, because a cancelled change
            // goes back to the remembered one.
            EXPECT_EQ(dock.lastTag(QxDockSite::Pop(p)), c.tags[p]) << p;
            EXPECT_EQ(dock.popUp(QxDockSite::Pop(p))->currentData().toLongLong(), c.tags[p]) << p;
        }
    }
}

TEST_F(OptionsTest, FinderGeneralAndSafariShowTheStoredValues) {
    OpenPage open(clock);
    QxFinderSite& finder = *open.page->finderSite();
    struct Case {
        QVariantMap plist;
        QList<bool> boxes;
        int column;
    };
    // Box 2 is the opposite of "ProhibitEmptyTrash". "ShowPathbar" decides the column first and
    // "PathBarRootAtHome" only then: shown at home is 0, shown from the disk is 1, and without the
    // bar it is 2 even if the second key is true.
    for (const Case& c :
         {Case{{}, {false, false, true, false}, 2},
          Case{{{"AppleShowAllFiles", true},
                {"_FXShowPosixPathInTitle", true},
                {"ProhibitEmptyTrash", true},
                {"QuitMenuItem", true},
                {"ShowPathbar", true},
                {"PathBarRootAtHome", true}},
               {true, true, false, true},
               0},
          Case{{{"ShowPathbar", true}}, {false, false, true, false}, 1},
          Case{{{"ShowPathbar", false}, {"PathBarRootAtHome", true}}, {false, false, true, false}, 2}}) {
        prefs("com.apple.finder", c.plist);
        finder.loadCurrentSite();
        EXPECT_EQ(ticks(finder.buttonArray()), c.boxes);
        EXPECT_EQ(finder.selectedColumn(), c.column);
        EXPECT_EQ(finder.pathMatrixTag(), c.column);
    }

    QxGeneralSite& general = *open.page->generalSite();
    struct Capture {
        QVariantMap plist;
        qint64 tag;
        QString folder;
    };
    // An unknown type such as "heic" falls back to tag 6, the same as no type. A location that is
    // a number and not text falls back to the desktop, while the type beside it still counts.
    for (const Capture& c :
         {Capture{{}, 6, "/Users/tester/Desktop"},
          Capture{{{"type", "heic"}, {"location", "/Users/tester/Pictures"}}, 6, "/Users/tester/Pictures"},
          Capture{{{"type", "tiff"}, {"location", qint64(4)}}, 8, "/Users/tester/Desktop"},
          Capture{{{"type", "bmp"}}, 0, "/Users/tester/Desktop"}}) {
        prefs("com.apple.screencapture", c.plist);
        general.loadCurrentSite();
        EXPECT_EQ(general.caputureKindsTag(), c.tag);
        EXPECT_EQ(general.captureKindsButton()->currentData().toLongLong(), c.tag);
        EXPECT_EQ(general.screenSavePath()->text(), c.folder);
    }

    QxSafariSite& safari = *open.page->safariSite();
    // No Safari file exists yet, so these are the page's own defaults, 15 items and 7 days.
    EXPECT_EQ(safari.itemsCountTextField()->text(), "15");
    EXPECT_EQ(safari.daysCountTextField()->text(), "7");
    prefs("com.apple.Safari",
          {{"RecentHistoryMenuItemsLimit", qint64(25)}, {"WebKitHistoryAgeInDaysLimit", qint64(3)}});
    safari.loadCurrentSite();
    EXPECT_EQ(safari.itemsCountTextField()->text(), "25");
    EXPECT_EQ(safari.daysCountTextField()->text(), "3");
}

TEST_F(OptionsTest, AFileThatIsNoPropertyListReadsEmptyAndIsLeftAloneUntilAChange) {
    const QByteArray garbage("this is no property list");
    for (const char* domain : {"com.apple.dock", "com.apple.finder"}) root.file(kPrefs + domain + ".plist", garbage);
    // Made before the page, so that a write during loading would be recorded as well.
    vb::task::TaskRecorder recorder;
    OpenPage open(clock);
    EXPECT_TRUE(open.page->dockSite()->dockPlist().isEmpty());
    EXPECT_EQ(ticks(open.page->dockSite()->buttonArray()),
              (QList<bool>{true, true, true, false, false, false, false, false, false}));
    EXPECT_TRUE(open.page->finderSite()->finderPlist().isEmpty());
    EXPECT_TRUE(writes(recorder).isEmpty());
    QFile f(root.host(kPrefs + "com.apple.dock.plist"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The unreadable bytes are still there: reading the file as empty must not lead to an empty
    // file being saved over it.
    EXPECT_EQ(f.readAll(), garbage);
}

// --- what the controls send ----------------------------------------------------------------------

TEST_F(OptionsTest, EachControlSendsItsSettingText) {
    // Must exist before it is applied, because the page refuses a folder it can't find.
    root.folder("/Users/tester/My Shots");
    // With a type other than the default, the row that changes just the folder shows that the
    // stored type is sent along unchanged.
    prefs("com.apple.screencapture", {{"type", "jpg"}});
    OpenPage open(clock);
    Page& page = *open.page;
    QxDockSite& dock = *page.dockSite();
    QxFinderSite& finder = *page.finderSite();
    QxGeneralSite& general = *page.generalSite();
    QxSafariSite& safari = *page.safariSite();
    // Builds an expected command in the form that writes() returns, that is, without the leading
    // program name.
    auto write = [](const char* domain, const char* key, const char* flag, const QString& value) {
        return QStringList{"write", domain, key, flag, value};
    };
    struct Row {
        const char* name;
        std::function<void()> change;
        QList<QStringList> sent;
    };
    // The rows run in order on one page and build on each other. "bouncing ticked" needs the box
    // that the row before unticked, and "tiff" expects the folder applied one row earlier. A new
    // row must fit the state left by those above it and may change the final read-back below.
    const QList<Row> rows = {
        {"autohide on", [&] { dock.buttonArray()[5]->click(); }, {write("com.apple.dock", "autohide", "-bool", "yes")}},
        {"bouncing unticked",
         [&] { dock.buttonArray()[2]->click(); },
         {write("com.apple.dock", "no-bouncing", "-bool", "yes")}},
        {"bouncing ticked",
         [&] { dock.buttonArray()[2]->click(); },
         {write("com.apple.dock", "no-bouncing", "-bool", "no")}},
        {"minimize unticked",
         [&] { dock.buttonArray()[0]->click(); },
         {write("com.apple.dock", "minimize-128", "-bool", "yes")}},
        {"flat",
         [&] { choose(dock.popUp(QxDockSite::Appear), 1); },
         {write("com.apple.dock", "no-glass", "-float", "1.000000")}},
        {"glass",
         [&] { choose(dock.popUp(QxDockSite::Appear), 0); },
         {write("com.apple.dock", "no-glass", "-float", "0.000000")}},
        {"suck",
         [&] { choose(dock.popUp(QxDockSite::MiniKinds), 2); },
         {write("com.apple.dock", "mineffect", "-string", "suck")}},
        {"left",
         [&] { choose(dock.popUp(QxDockSite::Position), 1); },
         {write("com.apple.dock", "orientation", "-string", "left")}},
        {"start",
         [&] { choose(dock.popUp(QxDockSite::DockAlign), -1); },
         {write("com.apple.dock", "pinning", "-string", "start")}},
        {"hidden files",
         [&] { finder.buttonArray()[0]->click(); },
         {write("com.apple.finder", "AppleShowAllFiles", "-bool", "yes")}},
        {"trash unticked",
         [&] { finder.buttonArray()[2]->click(); },
         {write("com.apple.finder", "ProhibitEmptyTrash", "-bool", "yes")}},
        {"path bar at home",
         [&] { finder.pathColumn(0)->click(); },
         {write("com.apple.finder", "ShowPathbar", "-bool", "yes"),
          write("com.apple.finder", "PathBarRootAtHome", "-bool", "yes")}},
        {"path bar from disk",
         [&] { finder.pathColumn(1)->click(); },
         {write("com.apple.finder", "ShowPathbar", "-bool", "yes"),
          write("com.apple.finder", "PathBarRootAtHome", "-bool", "no")}},
        {"path bar hidden",
         [&] { finder.pathColumn(2)->click(); },
         {write("com.apple.finder", "ShowPathbar", "-bool", "no")}},
        {"folder with blanks",
         [&] {
             // The blank in the name must stay inside one argument; a command put together as a
             // single text would split it.
             general.screenSavePath()->setText("/Users/tester/My Shots");
             general.applyButton()->click();
         },
         {write("com.apple.screencapture", "type", "-string", "jpg"),
          write("com.apple.screencapture", "location", "-string", "/Users/tester/My Shots")}},
        {"tiff",
         [&] { choose(general.captureKindsButton(), 8); },
         {write("com.apple.screencapture", "type", "-string", "tiff"),
          write("com.apple.screencapture", "location", "-string", "/Users/tester/My Shots")}},
        {"history",
         [&] {
             safari.itemsCountTextField()->setText("15");
             // The blanks around the number are dropped before it is sent, so " 30 " goes out as
             // "30". The count of 15 equals the default on show and is sent all the same.
             safari.daysCountTextField()->setText(" 30 ");
             safari.applyButton()->click();
         },
         {write("com.apple.Safari", "RecentHistoryMenuItemsLimit", "-int", "15"),
          write("com.apple.Safari", "WebKitHistoryAgeInDaysLimit", "-int", "30")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new recorder for each row, so the list holds this row's commands and not those of
        // earlier rows.
        vb::task::TaskRecorder recorder;
        row.change();
        ASSERT_TRUE(page.isAlertShown());
        // While the sheet is open nothing may have been sent; the commands belong to the
        // confirmation.
        EXPECT_TRUE(writes(recorder).isEmpty());
        open.confirm();
        EXPECT_EQ(writes(recorder), row.sent);
        // Lets the waiting view run its 1.5 s, so the next row finds the page idle.
        open.advance(1500);
    }
    // What was sent is what the files hold, read by a new page.
    OpenPage again(clock);
    // Sums up the dock rows: minimize off, bouncing off and on again, autohide on. The other boxes
    // stay at their defaults.
    EXPECT_EQ(ticks(again.page->dockSite()->buttonArray()),
              (QList<bool>{false, true, true, false, false, true, false, false, false}));
    EXPECT_EQ(again.page->dockSite()->lastTag(QxDockSite::MiniKinds), 2);
    EXPECT_EQ(again.page->finderSite()->selectedColumn(), 2);
    EXPECT_EQ(again.page->generalSite()->screenSavePath()->text(), "/Users/tester/My Shots");
    EXPECT_EQ(again.page->generalSite()->caputureKindsTag(), 8);
    EXPECT_EQ(again.page->safariSite()->daysCountTextField()->text(), "30");
    // One user action for each confirmed row, although some rows send two commands.
    EXPECT_EQ(open.userActions, rows.size());
}

// --- the sheet and the waiting view -------------------------------------------------------------

TEST_F(OptionsTest, TheSheetConfirmsOrPutsBackAndTheWaitingViewFollowsTheClock) {
    prefs("com.apple.dock", {{"orientation", "left"}});
    OpenPage open(clock);
    Page& page = *open.page;
    QxDockSite& dock = *page.dockSite();
    vb::task::TaskRecorder recorder;

    // The item on show again: no sheet.
    choose(dock.popUp(QxDockSite::Position), 1);
    EXPECT_FALSE(page.isAlertShown());

    // Cancel puts the box back and writes nothing.
    dock.buttonArray()[5]->click();
    ASSERT_TRUE(page.isAlertShown());
    // The sheet hangs on the window that holds the page, so it blocks that window.
    EXPECT_EQ(page.alertWindow()->sheetParent(), open.window.get());
    open.cancel();
    EXPECT_FALSE(page.isAlertShown());
    EXPECT_FALSE(dock.buttonArray()[5]->isChecked());
    choose(dock.popUp(QxDockSite::Position), 2);
    open.cancel();
    // Cancelling must restore both the item on show and the remembered tag. If the tag stayed at
    // 2, choosing the second item again would look like no change and open no sheet.
    EXPECT_EQ(dock.popUp(QxDockSite::Position)->currentData().toLongLong(), 1);
    EXPECT_EQ(dock.lastTag(QxDockSite::Position), 1);
    EXPECT_TRUE(writes(recorder).isEmpty());
    EXPECT_EQ(open.userActions, 0);

    // Confirm: the write, the waiting view for 1.5 s with the reset button
    // hidden, one user action.
    dock.buttonArray()[5]->click();
    open.confirm();
    EXPECT_EQ(writes(recorder).size(), 1);
    EXPECT_EQ(stored("com.apple.dock").value("autohide"), QVariant(true));
    EXPECT_TRUE(page.isWaitingShown());
    EXPECT_TRUE(page.resetButton()->isHidden());
    // A maximum of 0 puts Qt's progress bar into its busy state, where it moves without showing a
    // share of work done.
    EXPECT_EQ(page.progressIndicator()->maximum(), 0);  // turning
    // The box starts just outside the view: with a height of 40 it would sit at -41, so that its
    // far edge is at -1. A second later it has moved by its full height to -1.
    EXPECT_EQ(page.boxView()->frame().y(), -1 - page.boxView()->frame().height());
    open.advance(1000);
    EXPECT_EQ(page.boxView()->frame().y(), -1);  // slid in
    // 1000 + 499 makes 1499 ms, one short of the end; the single millisecond after it completes
    // the 1500.
    open.advance(499);
    EXPECT_TRUE(page.isWaitingShown());
    open.advance(1);
    EXPECT_FALSE(page.isWaitingShown());
    EXPECT_FALSE(page.resetButton()->isHidden());
    EXPECT_EQ(open.userActions, 1);
}

TEST_F(OptionsTest, TheSheetNamesTheProgramAndAResetOfTheGeneralTabResetsBothSites) {
    root.folder("/Users/tester/Shots");
    prefs("com.apple.screencapture", {{"type", "gif"}, {"location", "/Users/tester/Shots"}});
    prefs("com.apple.Safari",
          {{"RecentHistoryMenuItemsLimit", qint64(40)}, {"WebKitHistoryAgeInDaysLimit", qint64(2)}});
    // "Other" is a key the page doesn't manage; it shows later that a reset deletes single keys
    // and doesn't clear the domain.
    prefs("com.apple.finder", {{"AppleShowAllFiles", true}, {"ShowPathbar", true}, {"Other", "kept"}});
    OpenPage open(clock);
    Page& page = *open.page;
    struct Row {
        const char* name;
        int tab;
        std::function<void()> ask;
        QString program;
    };
    // Changes and resets both have to name the program that restarts. The Safari row applies
    // numbers that were not edited and still gets a sheet, while the reset of the general tab
    // names two programs.
    const QList<Row> rows = {
        {"dock", Page::DockTab, [&] { page.dockSite()->buttonArray()[3]->click(); }, "Dock"},
        {"finder", Page::FinderTab, [&] { page.finderSite()->buttonArray()[1]->click(); }, "Finder"},
        {"safari", Page::GeneralTab, [&] { page.safariSite()->applyButton()->click(); }, "Safari"},
        {"capture", Page::GeneralTab, [&] { choose(page.generalSite()->captureKindsButton(), 2); }, "SytemUIServer"},
        {"general reset", Page::GeneralTab, [&] { page.resetButton()->performAction(); }, "SystemUIServer, Safari"},
        {"dock reset", Page::DockTab, [&] { page.resetButton()->performAction(); }, "Dock"},
        {"finder reset", Page::FinderTab, [&] { page.resetButton()->performAction(); }, "Finder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open.showTab(row.tab);
        row.ask();
        ASSERT_TRUE(page.isAlertShown());
        EXPECT_TRUE(page.alertTextField()->text().startsWith(row.program + " will restart"))
            << page.alertTextField()->text().toStdString();
        open.cancel();
        // A cancelled reset must not leave its mark behind, or the next confirmation could be
        // taken for a reset.
        EXPECT_FALSE(page.resetOper());
    }

    // A confirmed reset of the general tab deletes both domains' keys, and
    // each site shows its file again.
    open.showTab(Page::GeneralTab);
    vb::task::TaskRecorder recorder;
    page.resetButton()->performAction();
    open.confirm();
    // Collects the domains without repeats in the order of their first delete, since one domain
    // may need several delete commands.
    QStringList domains;
    for (const QStringList& argv : writes(recorder)) {
        EXPECT_EQ(argv.value(0), "delete");
        if (!domains.contains(argv.value(1))) domains << argv.value(1);
    }
    EXPECT_EQ(domains, (QStringList{"com.apple.screencapture", "com.apple.Safari"}));
    EXPECT_EQ(page.generalSite()->caputureKindsTag(), 6);
    EXPECT_EQ(page.generalSite()->screenSavePath()->text(), "/Users/tester/Desktop");
    EXPECT_EQ(page.safariSite()->itemsCountTextField()->text(), "15");
    EXPECT_EQ(page.safariSite()->daysCountTextField()->text(), "7");
    // Both keys in this file were managed ones, so nothing is left of its content.
    EXPECT_TRUE(stored("com.apple.Safari").isEmpty());

    // The reset button is hidden while the waiting view is up, so its time must pass before the
    // next reset.
    open.advance(1500);
    open.showTab(Page::FinderTab);
    page.resetButton()->performAction();
    open.confirm();
    EXPECT_EQ(ticks(page.finderSite()->buttonArray()), (QList<bool>{false, false, true, false}));
    EXPECT_EQ(page.finderSite()->selectedColumn(), 2);
    EXPECT_EQ(stored("com.apple.finder"), (QVariantMap{{"Other", "kept"}}));
    // The two confirmed resets count; the seven cancelled questions before them do not.
    EXPECT_EQ(open.userActions, 2);
}

TEST_F(OptionsTest, TheLoginTabsResetNeedsNoSheetAndALaterChangeIsAChange) {
    root.plist(kLoginFile, QVariantMap{{"LoginwindowText", "Hi"}, {"PowerOffDisabled", true}});
    OpenPage open(clock);
    Page& page = *open.page;
    // The fixture's 10.8.2 is an artwork case, but no artwork file has been put under the root.
    // The replacement reports success, so the test can look at the settings part of the reset.
    open.page->loginSite()->setBackgroundChanger([](const QString&, bool) { return true; });
    open.showTab(Page::LoginTab);
    page.resetButton()->performAction();
    EXPECT_FALSE(page.isAlertShown());
    // The login reset goes round the sheet, so it has to clear this mark itself. The dock change
    // at the end checks the effect: it must be sent as a write and not as a reset.
    EXPECT_FALSE(page.resetOper());
    EXPECT_TRUE(vb::readPlistDict(root.host(kLoginFile)).isEmpty());
    EXPECT_FALSE(page.loginSite()->showMessageButton()->isChecked());
    EXPECT_FALSE(page.loginSite()->hideCommandButton()->isChecked());
    // The picture part runs on a worker, so the waiting view ends in real time and not by the
    // manual clock.
    ASSERT_TRUE(vb::test::waitUntil([&] { return !page.isWaitingShown(); }, "the picture restored"));

    vb::task::TaskRecorder recorder;
    open.showTab(Page::DockTab);
    page.dockSite()->buttonArray()[6]->click();
    open.confirm();
    EXPECT_EQ(writes(recorder), (QList<QStringList>{{"write", "com.apple.dock", "size-immutable", "-bool", "yes"}}));
}

// --- refusals ------------------------------------------------------------------------------------

TEST_F(OptionsTest, BadNumbersAndFoldersOpenNoSheetAndShowTheStoredValueAgain) {
    prefs("com.apple.Safari",
          {{"RecentHistoryMenuItemsLimit", qint64(25)}, {"WebKitHistoryAgeInDaysLimit", qint64(3)}});
    root.file("/Users/tester/notes.txt", 4);
    QTemporaryDir outside;
    // The link lies inside the root but leads to a folder outside it, so a check of the typed text
    // alone would let it pass.
    root.symlink("/Users/tester/Out", outside.path());
    OpenPage open(clock);
    Page& page = *open.page;
    vb::task::TaskRecorder recorder;

    QxSafariSite& safari = *page.safariSite();
    // One bad number refuses the pair: letters, nothing, a negative number, five digits and a
    // fraction are tried, each next to a valid value. Both fields then show the stored 25 and 3
    // again, the valid one included.
    for (const auto& [items, days] : {std::pair{"abc", "3"}, std::pair{"", "3"}, std::pair{"25", "-3"},
                                      std::pair{"12345", "3"}, std::pair{"1.5", "3"}}) {
        SCOPED_TRACE(items + std::string("/") + days);
        safari.itemsCountTextField()->setText(items);
        safari.daysCountTextField()->setText(days);
        safari.applyButton()->click();
        EXPECT_FALSE(page.isAlertShown());
        EXPECT_EQ(safari.itemsCountTextField()->text(), "25");
        EXPECT_EQ(safari.daysCountTextField()->text(), "3");
    }

    QxGeneralSite& general = *page.generalSite();
    // A missing folder, a plain file, a link out of the root, a relative path, a path that climbs
    // above the root and an empty text. For each the field returns to the folder in force.
    for (const char* typed : {"/Users/tester/Missing", "/Users/tester/notes.txt", "/Users/tester/Out", "Pictures",
                              "/Users/tester/../../../../tmp", ""}) {
        SCOPED_TRACE(typed);
        general.screenSavePath()->setText(typed);
        general.applyButton()->click();
        EXPECT_FALSE(page.isAlertShown());
        EXPECT_EQ(general.screenSavePath()->text(), "/Users/tester/Desktop");
    }
    // Apply without a change of folder: no sheet.
    general.screenSavePath()->setText("~/Desktop");
    general.applyButton()->click();
    EXPECT_FALSE(page.isAlertShown());
    // A chooser's answer outside the root is refused with a message.
    const int before = open.messages();
    general.openPanelDidEnd(true, outside.path());
    EXPECT_EQ(general.screenSavePath()->text(), "/Users/tester/Desktop");
    EXPECT_EQ(open.messages(), before + 1);
    EXPECT_TRUE(open.headerShowsMessage());
    general.openPanelDidEnd(true, root.host("/Users/tester/Pictures"));
    // A chosen folder goes into the field and is not written yet; that takes Apply and the sheet.
    EXPECT_EQ(general.screenSavePath()->text(), "/Users/tester/Pictures");
    EXPECT_TRUE(writes(recorder).isEmpty());

    // "~" is the Mac user's home.
    general.screenSavePath()->setText("~/Pictures");
    general.applyButton()->click();
    // The field already showed this folder after the chooser, yet the sheet opens. The change is
    // measured against the applied folder, which is still the desktop, and not against the text in
    // the field.
    ASSERT_TRUE(page.isAlertShown());
    open.confirm();
    EXPECT_EQ(stored("com.apple.screencapture").value("location"), QVariant("/Users/tester/Pictures"));
}

TEST_F(OptionsTest, TheFolderChooserIsWindowModalAndStartsAtTheFolderOnShow) {
    OpenPage open(clock);
    QxGeneralSite& general = *open.page->generalSite();
    general.folderButton()->click();
    // The click has returned while the chooser is still open, so the chooser doesn't block its
    // caller and its answer arrives later.
    QFileDialog* panel = general.openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    // Both sides are resolved first, because the temporary root may itself be reached through a
    // link.
    EXPECT_EQ(panel->directory().canonicalPath(), QDir(root.host("/Users/tester/Desktop")).canonicalPath());
    panel->selectFile(root.host("/Users/tester/Pictures"));
    // accept() is protected in QFileDialog but public in QDialog. The call through the base class
    // is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(general.screenSavePath()->text(), "/Users/tester/Pictures");
    EXPECT_FALSE(open.page->isAlertShown());
}

// --- the login-window site ------------------------------------------------------------------------

struct LoginTest : OptionsTest {
    void pictures() {
        root.folder("/Library/Preferences");
        root.folder("/Library/Desktop Pictures");
        // The three pictures differ in size, 5 × 4, 7 × 5 and 6 × 3, so a test can tell from the
        // size alone which file was read.
        filled(QSize(5, 4), 0xff336699).save(root.host("/Library/Desktop Pictures/Dusk.png"), "PNG");
        filled(QSize(7, 5), 0xff993366).save(root.host("/Library/Desktop Pictures/Dawn.png"), "PNG");
        root.folder(kAppKit.section('/', 0, -2));
        filled(QSize(6, 3), 0xff808080).save(root.host(kAppKit), "PNG");
    }
    QByteArray bytes(const QString& mac) {
        QFile f(root.host(mac));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(LoginTest, TheCurrentPictureByVersion) {
    pictures();
    root.file("/System/Library/PrivateFrameworks/CoreUI.framework/Versions/A/Resources/SArtFile.bin",
              samplemac::sampleArtworkFile());
    root.plist(kLoginFile, QVariantMap{{"DesktopPicture", "/Library/Desktop Pictures/Dusk.png"}});
    struct Case {
        const char* version;
        QxLoginSite::Case kind;
        bool atOnce;
        QSize size;  // of the picture shown in the end; 0 × 0: none
    };
    // The login file names a desktop picture throughout, but just 10.6.8 shows it. The border lies
    // between 10.7.3 and 10.7.4, and 10.10 must count as later than 10.8, so the parts are
    // compared as numbers and not as text.
    for (const Case& c : {Case{"10.6.8", QxLoginSite::SnowLeopard, true, QSize(5, 4)},
                          Case{"10.7.3", QxLoginSite::Early, true, QSize(6, 3)},
                          Case{"10.7.4", QxLoginSite::Artwork, false, QSize(0, 0)},  // the file is laid out for 10.8
                          Case{"10.8.2", QxLoginSite::Artwork, false, QSize(32, 20)},
                          Case{"10.10", QxLoginSite::Artwork, false, QSize(32, 20)}}) {
        SCOPED_TRACE(c.version);
        version(c.version);
        OpenPage open(clock);
        QxLoginSite& login = *open.page->loginSite();
        EXPECT_EQ(login.versionCase(), c.kind);
        // In the artwork cases the page is ready before its picture is, and the indicator says so.
        // isVisibleTo() asks about the login view itself, so it works while another tab is in
        // front.
        EXPECT_EQ(login.indicaotr()->isVisibleTo(login.view()), !c.atOnce);
        if (c.atOnce) {
            EXPECT_EQ(login.backgroundImage().size(), c.size);
        }
        EXPECT_TRUE(vb::test::waitUntil([&] { return !login.indicaotr()->isVisibleTo(login.view()); }, "the picture"));
        // A null QImage has the size 0 × 0, which is how the unreadable 10.7.4 case ends: the
        // indicator goes and there is no picture.
        EXPECT_EQ(login.backgroundImage().size(), c.size);
    }
}

TEST_F(LoginTest, TheMessageAndThePowerOffSwitchWriteTheFile) {
    root.plist(kLoginFile, QVariantMap{{"Other", "kept"}});
    OpenPage open(clock);
    QxLoginSite& login = *open.page->loginSite();
    const QVariantMap start = vb::readPlistDict(root.host(kLoginFile));
    EXPECT_FALSE(login.messageTextField()->isEnabled());

    // On writes nothing.
    login.showMessageButton()->click();
    EXPECT_TRUE(login.messageTextField()->isEnabled());
    EXPECT_TRUE(login.applyMessageButton()->isEnabled());
    // Ticking the box opens the field but leaves the file alone, as there is no message to store
    // yet.
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)), start);
    login.messageTextField()->setText("Property of the lab");
    login.applyMessageButton()->click();
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)),
              (QVariantMap{{"Other", "kept"}, {"LoginwindowText", "Property of the lab"}}));
    // Off writes the file without the message.
    login.showMessageButton()->click();
    // The key is removed and not set to an empty text, so the file equals its starting content
    // with "Other" still in it.
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)), start);
    EXPECT_TRUE(login.messageTextField()->text().isEmpty());
    // An empty apply switches it off.
    login.showMessageButton()->click();
    login.messageTextField()->setText("Hello");
    login.applyMessageButton()->click();
    login.messageTextField()->clear();
    login.applyMessageButton()->click();
    // Applying an empty text has the same result as unticking the box: the box goes off, the field
    // is disabled and the key is gone.
    EXPECT_FALSE(login.showMessageButton()->isChecked());
    EXPECT_FALSE(login.messageTextField()->isEnabled());
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)), start);

    login.hideCommandButton()->click();
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)).value("PowerOffDisabled"), QVariant(true));
    login.hideCommandButton()->click();
    // Unlike the message, this key stays in the file with the value false when the box is
    // unticked.
    EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)).value("PowerOffDisabled"), QVariant(false));
    // Eight clicks were made up to here and eight user actions counted; these changes need no
    // sheet.
    EXPECT_EQ(open.userActions, 8);

    // A new page shows what the file holds.
    login.hideCommandButton()->click();
    login.showMessageButton()->click();
    login.messageTextField()->setText("Back soon");
    login.applyMessageButton()->click();
    OpenPage again(clock);
    EXPECT_TRUE(again.page->loginSite()->showMessageButton()->isChecked());
    EXPECT_EQ(again.page->loginSite()->messageTextField()->text(), "Back soon");
    EXPECT_TRUE(again.page->loginSite()->hideCommandButton()->isChecked());
}

TEST_F(LoginTest, ARefusedWritePutsTheSettingsAndControlsBack) {
    // A link in place of the file: the manager refuses to write through it.
    root.plist("/Library/Preferences/real.plist", QVariantMap{{"LoginwindowText", "Hi"}});
    root.symlink(kLoginFile, root.host("/Library/Preferences/real.plist"));
    // On 10.6.8 a chosen picture is stored in the login file as well, so all three changes below
    // meet the same refused write.
    version("10.6.8");
    pictures();
    OpenPage open(clock);
    QxLoginSite& login = *open.page->loginSite();
    // Reading through the link works; it is the write that is refused.
    ASSERT_EQ(login.loginPlist().value("LoginwindowText"), QVariant("Hi"));
    const int before = open.messages();

    login.hideCommandButton()->click();
    EXPECT_FALSE(login.hideCommandButton()->isChecked());
    EXPECT_FALSE(login.loginPlist().contains("PowerOffDisabled"));
    login.showMessageButton()->click();  // off
    // The click had already unticked the box, so the refusal must tick it again and bring the old
    // message back to the field.
    EXPECT_TRUE(login.showMessageButton()->isChecked());
    EXPECT_EQ(login.messageTextField()->text(), "Hi");
    EXPECT_EQ(login.loginPlist().value("LoginwindowText"), QVariant("Hi"));
    login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Dawn.png"));
    EXPECT_FALSE(login.loginPlist().contains("DesktopPicture"));
    // No picture was on show before, so putting things back means showing none, and not the
    // picture just chosen.
    EXPECT_TRUE(login.backgroundImage().isNull());
    // One message for each of the three refused changes: the switch, the message and the picture.
    EXPECT_EQ(open.messages(), before + 3);
    EXPECT_EQ(vb::readPlistDict(root.host("/Library/Preferences/real.plist")),
              (QVariantMap{{"LoginwindowText", "Hi"}}));
}

TEST_F(LoginTest, AChosenPictureOn106AndBefore1074AndTheAppKitFileOnlyInTheEarlyCase) {
    pictures();
    const QByteArray appKit = bytes(kAppKit);
    // The default picture is a file the program brings along. Its bytes are kept here for the byte
    // comparison further down, and its name is used again to load it as an image.
    QFile defaults(QxPrefenceManager().secondDefaultPicture());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    const QByteArray defaultBytes = defaults.readAll();

    // 10.6: the path under "DesktopPicture"; the restore removes it and leaves
    // the AppKit picture alone.
    version("10.6.8");
    {
        OpenPage open(clock);
        QxLoginSite& login = *open.page->loginSite();
        login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Dawn.png"));
        EXPECT_EQ(vb::readPlistDict(root.host(kLoginFile)).value("DesktopPicture"),
                  QVariant("/Library/Desktop Pictures/Dawn.png"));
        EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));
        login.resetImageButton()->click();
        EXPECT_FALSE(vb::readPlistDict(root.host(kLoginFile)).contains("DesktopPicture"));
        // After the restore on 10.6.8 the page shows the default picture, although no file under
        // the root was replaced by it.
        EXPECT_EQ(login.backgroundImage().size(), QImage(defaults.fileName()).size());
        EXPECT_EQ(bytes(kAppKit), appKit);
        EXPECT_EQ(open.userActions, 2);
    }
    // Before 10.7.4: the AppKit picture replaced, and the default put back.
    version("10.7.3");
    {
        OpenPage open(clock);
        QxLoginSite& login = *open.page->loginSite();
        login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Dawn.png"));
        // The file is copied as it is; decoding and saving the picture again could give other
        // bytes.
        EXPECT_EQ(bytes(kAppKit), bytes("/Library/Desktop Pictures/Dawn.png"));
        EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));
        login.resetImageButton()->click();
        EXPECT_EQ(bytes(kAppKit), defaultBytes);
        EXPECT_FALSE(vb::readPlistDict(root.host(kLoginFile)).contains("DesktopPicture"));
        // The replacement must leave no temporary file behind in the program's support folder.
        EXPECT_TRUE(QDir(root.host("/Users/tester/Library/Application Support/Velbrin"))
                        .entryList(QStringList{"tmp_*"}, QDir::Files)
                        .isEmpty());
    }
    // From 10.7.4 on the AppKit picture is left alone.
    filled(QSize(6, 3), 0xff808080).save(root.host(kAppKit), "PNG");
    const QByteArray again = bytes(kAppKit);
    version("10.8.2");
    OpenPage open(clock);
    open.page->loginSite()->setBackgroundChanger([](const QString&, bool) { return true; });
    open.page->loginSite()->resetImageButton()->click();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !open.page->isWaitingShown(); }, "the restore"));
    EXPECT_EQ(bytes(kAppKit), again);
}

TEST_F(LoginTest, AFileOutsideTheRootOrNotAnImageIsRefused) {
    pictures();
    QTemporaryDir outside;
    filled(QSize(4, 4), 0xff00ff00).save(outside.path() + "/Out.png", "PNG");
    // The ending says PNG but the content doesn't, so the file has to be refused by what it holds.
    root.file("/Users/tester/Pictures/fake.png", QByteArray("not a picture at all"));
    for (const char* v : {"10.6.8", "10.7.3", "10.8.2"}) {
        SCOPED_TRACE(v);
        version(v);
        const QByteArray appKit = bytes(kAppKit);
        OpenPage open(clock);
        QxLoginSite& login = *open.page->loginSite();
        // Atomic because the changer may be called on a worker thread.
        std::atomic<int> changes{0};
        login.setBackgroundChanger([&](const QString&, bool) { return ++changes, true; });
        const int before = open.messages();
        login.openPanelDidEnd(true, outside.path() + "/Out.png");
        login.openPanelDidEnd(true, root.host("/Users/tester/Pictures/fake.png"));
        EXPECT_EQ(open.messages(), before + 2);
        // Refusal comes before the work starts: the changer was not called, no waiting view was
        // shown, and neither the AppKit picture nor the login file was touched.
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(bytes(kAppKit), appKit);
        EXPECT_FALSE(vb::readPlistDict(root.host(kLoginFile)).contains("DesktopPicture"));
        EXPECT_FALSE(open.page->isWaitingShown());
        EXPECT_EQ(open.userActions, 0);
    }
}

TEST_F(LoginTest, TheArtworkChangeRunsOnAWorkerBehindTheWaitingView) {
    version("10.8.2");
    pictures();
    // Keeps the page's answer function so that the test can deliver the picture much later.
    // Declared before the page, it is still there while the page can call the reader.
    std::function<void(const QImage&)> lateReading;
    OpenPage open(clock);
    QxLoginSite& login = *open.page->loginSite();
    login.setBackgroundReader([&](std::function<void(const QImage&)> done) { lateReading = std::move(done); });
    login.loadCurrentSite();
    ASSERT_TRUE(lateReading);
    EXPECT_TRUE(login.indicaotr()->isVisibleTo(login.view()));

    // Starts as true, so the later check for false proves that the changer ran and that it ran off
    // the main thread.
    std::atomic<bool> onMain{true};
    std::atomic<bool> release{false};
    std::atomic<int> hiddenOnMain{-1};  // -1: not posted yet
    // The observer runs on the thread that posts, which is how the test learns where the
    // notification came from. It writes to a local variable, so it is removed again before the
    // test ends.
    vb::NotificationCenter::defaultCenter().addObserver(
        this, kHiddenWaitingViewNotification, nullptr,
        [&](const vb::Notification&) { hiddenOnMain = vb::dispatch::isMainThread() ? 1 : 0; });
    login.setBackgroundChanger([&](const QString& path, bool reset) {
        onMain = vb::dispatch::isMainThread();
        EXPECT_EQ(path, "/Library/Desktop Pictures/Dawn.png");
        EXPECT_FALSE(reset);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Dawn.png"));
    EXPECT_TRUE(open.page->isWaitingShown());
    EXPECT_TRUE(open.page->resetButton()->isHidden());
    // Marks that the user has chosen a picture, so the reading still under way no longer counts
    // and its indicator is hidden.
    EXPECT_TRUE(login.userChangeBackImage());
    EXPECT_FALSE(login.indicaotr()->isVisibleTo(login.view()));
    release = true;
    // Both conditions are needed: the notification is posted on the worker, and the view is hidden
    // afterwards on the main queue.
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return hiddenOnMain >= 0 && !open.page->isWaitingShown(); }, "the change's end"));
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(hiddenOnMain, 0);  // posted by the worker, handled on the main queue
    EXPECT_FALSE(open.page->resetButton()->isHidden());
    EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));

    // The current picture read late does not replace the chosen one.
    lateReading(filled(QSize(9, 9), 0xff000000));
    EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));

    // A manager that raises disables both picture buttons; the waiting view goes all the same.
    login.setBackgroundChanger([](const QString&, bool) -> bool { throw std::runtime_error("artwork unreadable"); });
    // The exception is raised on the worker, so it must be caught there; it reaches the user as
    // disabled buttons while the earlier picture stays on show.
    login.resetImageButton()->click();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !login.selectFileButton()->isEnabled(); }, "the buttons disabled"));
    EXPECT_FALSE(login.resetImageButton()->isEnabled());
    EXPECT_TRUE(vb::test::waitUntil([&] { return !open.page->isWaitingShown(); }, "the waiting view hidden"));
    EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));
}

// The picture decoded ahead on a worker is answered at once, and only while
// its file is the one read: a picture renamed over it or another one named
// by the preferences is read again.
TEST_F(LoginTest, APictureReadAheadIsAnsweredAtOnceOnlyWhileItsFileIsUnchanged) {
    pictures();
    // Writes the new picture beside the old one and renames it over it, so the path stays the same
    // while the file behind it is another one.
    const auto replace = [&](const QString& mac, const QImage& image) {
        image.save(root.host(mac) + ".new.png", "PNG");
        ASSERT_EQ(::rename(QFile::encodeName(root.host(mac) + ".new.png").constData(),
                           QFile::encodeName(root.host(mac)).constData()),
                  0);
    };
    const QImage other = filled(QSize(9, 2), 0xff112233);
    struct Case {
        const char* version;
        QString shown;  // the picture the case answers
    };
    for (const Case& c : {Case{"10.6.8", "/Library/Desktop Pictures/Dusk.png"}, Case{"10.7.3", kAppKit}}) {
        SCOPED_TRACE(c.version);
        version(c.version);
        root.plist(kLoginFile, QVariantMap{{"DesktopPicture", "/Library/Desktop Pictures/Dusk.png"}});
        // Tests the manager alone, without a page, and with nothing read ahead at the start of a
        // case.
        QxPrefenceManager manager;
        const auto answer = [&] {
            // The 1 × 1 picture matches no picture used here, so a missing answer can't pass the
            // comparison. The callback fills local variables and has to run before
            // getLoginBackImage() returns, which `atOnce` checks.
            QImage got(1, 1, QImage::Format_ARGB32);
            bool atOnce = false;
            manager.getLoginBackImage([&](const QImage& image) { got = image, atOnce = true; });
            EXPECT_TRUE(atOnce);
            // Loaded PNG files may use another pixel format than the drawn ones, so both sides are
            // converted before they are compared.
            return got.convertToFormat(QImage::Format_ARGB32);
        };
        const QImage before = QImage(root.host(c.shown)).convertToFormat(QImage::Format_ARGB32);
        manager.prefetchLoginBackImage();
        EXPECT_EQ(answer(), before);
        EXPECT_EQ(answer(), before);  // read again without one

        // The picture read ahead is out of date once the file is renamed over; the answer must be
        // the 9 × 2 picture and not the one decoded before.
        manager.prefetchLoginBackImage();
        replace(c.shown, other);
        EXPECT_EQ(answer(), other);
        replace(c.shown, QImage(root.host("/Library/Desktop Pictures/Dawn.png")));
        // The early case shows the AppKit file whatever the login file names, so the step with a
        // changed preference fits 10.6.8 alone.
        if (c.shown == kAppKit) continue;
        manager.prefetchLoginBackImage();
        root.plist(kLoginFile, QVariantMap{{"DesktopPicture", "/Library/Desktop Pictures/Dawn.png"}});
        EXPECT_EQ(answer().size(), QSize(7, 5));
        // Puts the fixture pictures back, as the renames have changed what lies under their names.
        pictures();
    }
}

// A screen-sized picture is fitted to the picture view on a worker; a fitting
// that ends after a newer picture was set does not replace it.
TEST_F(LoginTest, ALargePictureIsFittedOnAWorkerAndALateFittingNeverReplacesANewerPicture) {
    version("10.6.8");
    pictures();
    const auto large = [&](const char* name, QRgb colour) {
        QImage image = filled(QSize(1200, 800), colour);
        // A white point in every seventh row breaks up the plain colour, so the way of scaling
        // shows in the result and a comparison means more than equal colours.
        for (int y = 0; y < image.height(); y += 7) image.setPixel(y % image.width(), y, 0xffffffff);
        image.save(root.host(QStringLiteral("/Library/Desktop Pictures/") + name), "PNG");
        return QImage(root.host(QStringLiteral("/Library/Desktop Pictures/") + name));
    };
    const QImage first = large("First.png", 0xff204080);
    const QImage second = large("Second.png", 0xff802040);
    OpenPage open(clock);
    QxLoginSite& login = *open.page->loginSite();
    QLabel* view = login.backgroundImageView();
    // The picture gets the label's size less 4 in each direction; the expected picture must use
    // the same room to match exactly.
    const QSize room = view->size() - QSize(4, 4);
    const auto shows = [&](const QImage& image) {
        const QImage want = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return view->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) ==
               want.convertToFormat(QImage::Format_ARGB32);
    };
    login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/First.png"));
    // The full-size picture is known at once, while the scaled one for the label follows from the
    // worker.
    EXPECT_EQ(login.backgroundImage().size(), QSize(1200, 800));  // at once
    EXPECT_TRUE(vb::test::waitUntil([&] { return shows(first); }, "the fitted picture"));

    login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Second.png"));
    // Sent straight after the large picture, while that one's fitting may still be running. The
    // small picture must be on show without a wait.
    login.openPanelDidEnd(true, root.host("/Library/Desktop Pictures/Dawn.png"));
    const QImage dawn(root.host("/Library/Desktop Pictures/Dawn.png"));
    EXPECT_TRUE(shows(dawn));
    // Watches for 1.5 s of real time and expects the wait to fail, meaning the label kept the
    // small picture throughout.
    EXPECT_FALSE(vb::test::waitUntil([&] { return !shows(dawn); }, std::chrono::milliseconds(1500),
                                     "(the late fitting, dropped)"));
    EXPECT_EQ(login.backgroundImage().size(), QSize(7, 5));
}

TEST_F(LoginTest, ThePictureChooserStartsInTheDesktopPictureFolder) {
    pictures();
    OpenPage open(clock);
    QxLoginSite& login = *open.page->loginSite();
    login.selectFileButton()->click();
    QFileDialog* panel = login.openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->directory().canonicalPath(), QDir(root.host("/Library/Desktop Pictures")).canonicalPath());
    panel->reject();
}

// --- pictures ------------------------------------------------------------------------------------

struct ShotHolder : QObject {
    // Being a child of the window, the holder is deleted with it, and the object name is how
    // pageOf() finds it again.
    explicit ShotHolder(QObject* parent) : QObject(parent) { setObjectName("shotHolder"); }
    std::unique_ptr<vb::test::FixtureRoot> root;
    std::unique_ptr<QxPrefenceManager> manager;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<Page> page;
    ~ShotHolder() override {
        // The page goes first because it uses the header and the manager; the root goes last, so
        // the files are there as long as something may read them.
        page.reset();
        header.reset();
        manager.reset();
        root.reset();
    }
};

Page* pageOf(QWidget* w) {
    // The holder has no Q_OBJECT macro, so it is looked up as a plain QObject by name and then
    // cast with dynamic_cast. A window without a holder gives null.
    auto* holder = dynamic_cast<ShotHolder*>(w->findChild<QObject*>("shotHolder"));
    return holder ? holder->page.get() : nullptr;
}

// A window with the page over a fixture root at a version, with settings
// that tick a few boxes; the artwork case reads a fixed picture.
std::function<QWidget*()> stage(const QString& versionText) {
    // The returned function runs later, when a picture is taken, so it keeps its own copy of the
    // version text.
    return [versionText] {
        auto* window = new vb::ui::Window(QRectF(0, 0, 640, 420));
        auto* holder = new ShotHolder(window);
        // Each stage brings its own root, so the windows of different versions don't share files.
        holder->root = std::make_unique<vb::test::FixtureRoot>();
        vb::test::FixtureRoot& root = *holder->root;
        root.plist("/System/Library/CoreServices/SystemVersion.plist", QVariantMap{{"ProductVersion", versionText}});
        root.folder("/Users/tester/Desktop");
        root.plist(kPrefs + "com.apple.dock.plist", QVariantMap{{"autohide", true}, {"orientation", "left"}});
        root.plist(kPrefs + "com.apple.finder.plist", QVariantMap{{"ShowPathbar", true}});
        root.plist(kLoginFile, QVariantMap{{"LoginwindowText", "Welcome"},
                                           {"DesktopPicture", "/Library/Desktop Pictures/Dusk.png"}});
        root.folder("/Library/Desktop Pictures");
        // The picture for each version has its own colour, so a reference picture also shows which
        // source was read.
        filled(QSize(80, 50), 0xff336699).save(root.host("/Library/Desktop Pictures/Dusk.png"), "PNG");
        root.folder(kAppKit.section('/', 0, -2));
        filled(QSize(80, 50), 0xff808080).save(root.host(kAppKit), "PNG");
        holder->manager = std::make_unique<QxPrefenceManager>();
        holder->header = std::make_unique<QxHeaderViewController>();
        holder->page = std::make_unique<Page>(holder->manager.get(), holder->header.get());
        holder->page->setSendUserAction([] {});
        Page* page = holder->page.get();
        page->view();
        // The artwork case reads a fixed picture; the others read the root's files.
        if (page->loginSite()->versionCase() == QxLoginSite::Artwork) {
            // Answers before it returns, so the picture is in place when the shot is taken and no
            // worker can make the result vary. The page has loaded once by now, so the site must
            // load again to use this reader.
            page->loginSite()->setBackgroundReader(
                [](std::function<void(const QImage&)> done) { done(filled(QSize(80, 50), 0xff446622)); });
            page->loginSite()->loadCurrentSite();
        }
        page->view()->setParent(window->contentView());
        page->view()->setFrame(QRectF(0, 0, 640, 420));
        return window;
    };
}

void registerShots() {
    // The registered shots outlast the call, so a second call in the same process must not add
    // them again.
    static bool done = false;
    if (done) return;
    done = true;
    const auto tab = [](int t) {
        return [t](QWidget* w, vb::ManualClock&) { pageOf(w)->displayChange(pageOf(w)->tabButton(t)); };
    };
    vb::ui::registerShot({"optimizer-options",
                          stage("10.8.2"),
                          {{"general", tab(Page::GeneralTab)},
                           {"finder", tab(Page::FinderTab)},
                           {"dock", tab(Page::DockTab)},
                           {"sheet",
                            [](QWidget* w, vb::ManualClock&) {
                                Page* p = pageOf(w);
                                p->displayChange(p->tabButton(Page::DockTab));
                                // Leaves the question open on purpose: the unconfirmed sheet is
                                // the state to be pictured.
                                p->dockSite()->buttonArray()[5]->click();
                            }},
                           {"waiting", [](QWidget* w, vb::ManualClock& clock) {
                                Page* p = pageOf(w);
                                p->displayChange(p->tabButton(Page::DockTab));
                                // Shows the waiting view without a change behind it. At 500 ms it
                                // is well short of its 1500 ms and the box is still sliding in;
                                // the manual clock makes that moment the same in each run.
                                p->showWaitingView();
                                clock.advance(std::chrono::milliseconds(500));
                                vb::dispatch::processEvents();
                            }}}});
    for (const auto& [name, v] :
         {std::pair{"optimizer-options-login-106", "10.6.8"}, std::pair{"optimizer-options-login-107", "10.7.3"},
          std::pair{"optimizer-options-login-108", "10.8.2"}})
        vb::ui::registerShot({name, stage(v), {{"tab", tab(Page::LoginTab)}}});
}

TEST(OptimizerOptionsPictures, PicturesMatchTheirReferences) {
    // The application object has to exist before the stages build their windows.
    Gui gui;
    registerShots();
    // Eight pictures in all: five states of the page on 10.8.2 and the login tab on three
    // versions. The pattern matches by the common start of the names, so a new shot with that
    // start changes the count.
    optimizer_test::expectPicturesMatch(QStringLiteral("optimizer-options*"), 8, QStringLiteral("optimizer/options"));
}

}  // namespace
