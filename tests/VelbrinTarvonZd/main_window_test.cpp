// The main window: the page table (each row's entries in the sidebar show that
// row's page, no page number twice; call, title, usage counted only while the
// window is visible), the cleaner show types, the switches that test whether
// their page is already shown, the security entries, the updates badge, the
// trojan scan mark, the introduction panel's requests and the start of the
// new-user guide.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include <functional>
#include <set>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxLaunch/QxLaunchManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxLaunchViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "VelbrinTarvonZd/QxSystem/QxSystemViewController.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/web/fake_web_pane.h"
#include "tests/QxSecurity/firewall_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// One name for the bundle identifier, the settings' domain, the preferences file and the text
// lookups; they have to agree for the window to find its texts and settings.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Builds the real window with its real pages over a temporary root. The window gets references or
// raw pointers to the other members, so they are made before it and must outlive it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, because widgets cannot be made before the application object exists.
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // The game page on a scripted pane: no browser engine in these tests.
        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        // Both pane factories are process-wide and have to be set before the window is made, since
        // its pages are built along with it.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        // Chosen before the first write to the standard settings, so that the write below lands in
        // a domain of the test's own.
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.mainwindow"));
        // The header bar without its unit question: only the logo.
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        // A second set of settings, separate from the standard ones: the window, the usage
        // counters and the guide all work on this one, which counted() reads.
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        usage = std::make_unique<QxUserActionManager>(*defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(*defaults);
        header = std::make_unique<QxHeaderViewController>();
        main = std::make_unique<QxMainWndController>(*defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        // Called by hand, as no interface file is loaded here; it brings the window to its
        // starting state with the home page shown.
        main->awakeFromNib();
    }
    void TearDown() override {
        // The window goes first, because it holds a raw pointer to the header whose view hangs in
        // its title bar. After that the process-wide factories and the settings domain are
        // cleared, so nothing leaks into the next test.
        main.reset();
        header.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
    }

    // Today's count of a usage counter.
    qint64 counted(const QString& counter) const {
        // Today's key holds a list of maps. The counter is summed over them, and a map without it
        // adds 0: a list of {a: 1} and {a: 2, b: 1} gives 3 for "a".
        qint64 n = 0;
        for (const QVariant& entry : defaults->arrayForKey(QxUserActionManager::todayString()))
            n += entry.toMap().value(counter).toLongLong();
        return n;
    }
    // Sets the page's number and then has it shown, the two steps behind a page change, without
    // clicking an entry in the sidebar.
    void show(int page) {
        main->setTarvonDisplayEnum(page);
        main->initDisplayFrameView();
    }
    // The tree gives its selection as a constant base item, so it is cast back to the sidebar's
    // type. With nothing selected the result is null.
    QxTrackItemRef selected() const {
        return std::const_pointer_cast<QxTrackItem>(
            std::static_pointer_cast<const QxTrackItem>(main->trackOutlineView()->selectedItem()));
    }
    // -1 stands for no selection; page numbers start at 1.
    int selectedPage() const { return selected() ? selected()->tarvonDisplayEnum : -1; }
    // The introduction panel reloads with each showing of a page, so its counter tells whether a
    // page was shown again even when the page number stays the same.
    int shows() const { return main->introductViewController()->reloadCount(); }
    QString shownTitle() const { return main->versionTextField()->stringValue(); }

    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
};

// The checks describe the state right after awakeFromNib(), before anything was selected or the
// window was on the screen.
TEST_F(MainWindowTest, StartsOnTheHomePageTitledWithTheProductName) {
    EXPECT_EQ(main->tarvonDisplayEnum(), 18);
    EXPECT_EQ(selectedPage(), 18);
    EXPECT_EQ(selected()->title, "Home");
    // The title differs from the sidebar's "Home": on this page the product's name takes the place
    // of the entry's.
    EXPECT_EQ(shownTitle(), "Velbrin 2.0");
    EXPECT_EQ(main->frameView()->documentView(), main->page<QxHomeViewController>()->view());
    // The window has several base classes, so its pointer is converted to the host's type first to
    // compare the same address.
    EXPECT_EQ(main->page<QxHomeViewController>()->host(), static_cast<QxPageHost*>(main.get()));
    // The first showing of the process is not animated; the window was hidden.
    EXPECT_FALSE(main->introductViewController()->lastAnimation());
    // Home is on show already, but the window is still hidden, and a hidden window does not count
    // usage.
    EXPECT_EQ(counted("showHomeView"), 0);
    // The header bar sits in the middle of the title bar.
    EXPECT_EQ(header->view()->parentWidget(), main->headerView());
    const QRectF bar = main->mainWindow()->titleBarFrame();
    EXPECT_DOUBLE_EQ(main->headerView()->frame().center().x(), bar.width() / 2);
    EXPECT_DOUBLE_EQ(bar.height(), 65);
}

// Goes through the page numbers twice, hidden and visible. The same rows serve both times, so the
// difference in the counters comes from the window's visibility alone.
TEST_F(MainWindowTest, EveryPageGetsItsCallTitleAndUsageCount) {
    struct Row {
        int page;
        QString title;
        std::function<bool()> called;  // the page's state after its call
        QString usage;                 // "" counts nothing
    };
    auto* cleaner = main->page<QxCleanerViewController>();
    auto* soft = main->page<QxSoftwareViewController>();
    auto* security = main->page<QxSecuityHomeViewController>();
    auto* optimizer = main->page<QxOptimizerViewController>();
    // Makes one check for each cleaner type. The inner function copies the pointer and the type,
    // because it is run long after this one has returned.
    const auto cleanerShows = [cleaner](QxCleanerTab t) {
        return [cleaner, t] { return cleaner->currentShowType() == t; };
    };
    // For pages with no inner state to look at; their call is covered by the view and title
    // checks.
    const auto none = [] { return true; };
    using Sec = QxSecuityHomeViewController::Shown;
    using Opt = QxOptimizerViewController::Shown;
    // Several numbers share one controller and one counter: 2 to 8, 19 and 20 all lead to the
    // cleaner. That is why the state after the call is checked too, not just which view is shown.
    const std::vector<Row> rows = {
        {1, "Statistics", none, "showStatView"},
        {2, "Cleaner", cleanerShows(QxCleanerShowMain), "showCleanView"},
        {3, "Cleaner", cleanerShows(QxCleanerShowDuplicate), "showCleanView"},
        {4, "Cleaner", cleanerShows(QxCleanerShowLogsCache), "showCleanView"},
        {5, "Cleaner", cleanerShows(QxCleanerShowLanguage), "showCleanView"},
        {6, "Cleaner", cleanerShows(QxCleanerShowBrowser), "showCleanView"},
        {7, "Cleaner", cleanerShows(QxCleanerShowBinaries), "showCleanView"},
        {8, "Cleaner", cleanerShows(QxCleanerShowLeftOver), "showCleanView"},
        {9, "Hardware", none, "showSystemView"},
        {10, "Software", [soft] { return soft->workStatus() == 0; }, "showSoftwareView"},
        {11, "Software", [soft] { return soft->workStatus() == 1; }, "showSoftwareView"},
        {12, "Software", [soft] { return soft->workStatus() == 2; }, "showSoftwareView"},
        {13, "Software", [soft] { return soft->workStatus() == 3; }, "showSoftwareView"},
        {14, "Security", [security] { return security->shown() == Sec::Home; }, "showSecurityView"},
        {15, "Security", [security] { return security->shown() == Sec::Trojan; }, "showSecurityView"},
        {16, "Security", [security] { return security->shown() == Sec::Firewall; }, "showSecurityView"},
        {17, "Toolbox", none, "showToolBoxView"},
        {18, "Velbrin", none, "showHomeView"},
        {19, "Cleaner", cleanerShows(QxCleanerShowQuickCleaner), "showCleanView"},
        {20, "Cleaner", cleanerShows(QxCleanerShowCleanerFile), "showCleanView"},
        {21, "Optimizer", [optimizer] { return optimizer->shown() == Opt::Main; }, "showOptimizer"},
        {22, "Optimizer", [optimizer] { return optimizer->shown() == Opt::DefaultApp; }, "showOptimizer"},
        {23, "Optimizer", [optimizer] { return optimizer->shown() == Opt::Launch; }, "showOptimizer"},
        {24, "Optimizer", [optimizer] { return optimizer->shown() == Opt::Options; }, "showOptimizer"},
        {25, "Games", none, ""},
    };
    // Has to name every counter used in the rows. total() adds up this list, so a counter missing
    // here could move unnoticed.
    const QStringList counters = {"showStatView",     "showCleanView",   "showSystemView", "showSoftwareView",
                                  "showSecurityView", "showToolBoxView", "showHomeView",   "showOptimizer"};
    const auto total = [&] {
        qint64 n = 0;
        for (const QString& c : counters) n += counted(c);
        return n;
    };

    // Hidden window: pages are shown, nothing is counted.
    for (const Row& row : rows) show(row.page);
    EXPECT_EQ(total(), 0);

    main->showWindow();
    // Start each row from a page of another controller, so that its call is seen.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        // Rows next to each other often share a controller, such as 2 and 3. Going to the toolbox
        // in between, or to the hardware page when the row is the toolbox itself, makes each row a
        // real change of page.
        show(row.page == 17 ? 9 : 17);
        // Read after the page in between was shown, because that showing counts as well in a
        // visible window.
        const qint64 before = total();
        const qint64 own = row.usage.isEmpty() ? 0 : counted(row.usage);
        show(row.page);
        EXPECT_EQ(shownTitle(), row.title + " 2.0");
        EXPECT_TRUE(row.called());
        QxPageController* controller = main->controllerForPage(row.page);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(main->frameView()->documentView(), controller->view());
        EXPECT_TRUE(controller->isViewInWindow());
        EXPECT_EQ(controller->title().isEmpty(), false);
        // The games page, 25, has no counter, so the sum must not move at all.
        if (row.usage.isEmpty()) {
            EXPECT_EQ(total(), before);
        } else {
            // The row's own counter goes up by one and so does the sum, which together rule out a
            // second counter moving along with it.
            EXPECT_EQ(counted(row.usage), own + 1);
            EXPECT_EQ(total(), before + 1);
        }
    }
    // The page shown before left the window.
    show(1);
    // The toolbox was the page in between for the last row, so it has been in the window and must
    // have been taken out again.
    EXPECT_FALSE(main->page<QxToolBoxViewController>()->isViewInWindow());
    // Unlike the first showing at the start, a change in the visible window is animated.
    EXPECT_TRUE(main->introductViewController()->lastAnimation());
}

TEST_F(MainWindowTest, EveryEntryOfARowShowsThatRowsPage) {
    // The table, the controllers and the sidebar's top entries are three lists in the same order.
    // Equal lengths are asserted first, because one index is used for all three below.
    const std::vector<QxPageRow>& rows = main->pageRows();
    ASSERT_EQ(main->pages().size(), rows.size());
    ASSERT_EQ(main->itemArray().size(), qsizetype(rows.size()));
    // Shared by all rows, so a number used in two different rows is caught as well as one used
    // twice in the same row.
    std::set<int> numbers;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].identifier);
        QxPageController* page = main->pages()[i].get();
        ASSERT_NE(page, nullptr);
        // The sidebar lists the rows in the table's order.
        EXPECT_EQ(main->itemArray()[qsizetype(i)]->tarvonDisplayEnum, rows[i].entry.page);
        // Checks an entry and then its sub-entries, depth first. It has to be a std::function
        // because it calls itself through the captured reference.
        std::function<void(const QxPageEntry&)> check = [&](const QxPageEntry& entry) {
            SCOPED_TRACE(entry.page);
            // insert() reports false in `second` when the number is in the set already.
            EXPECT_TRUE(numbers.insert(entry.page).second) << "a page number in two entries";
            QxTrackItemRef item = main->getItemByEnume(entry.page);
            // The direct lookup may not reach an entry nested deeper; each top entry's own tree is
            // searched then, until one has it.
            for (const QxTrackItemRef& top : main->itemArray())
                if (!item) item = QxMainWndController::trackItemWithEnum(entry.page, top);
            ASSERT_NE(item, nullptr) << "an entry the sidebar lacks";
            // The selection alone has to change the page here; show() is not used, so the path
            // from the sidebar to the window is what gets tested.
            main->trackOutlineView()->setSelectedRowByItem(item);
            EXPECT_EQ(main->tarvonDisplayEnum(), entry.page);
            // Compared with the controller of the row, not of the entry: a sub-entry has to open
            // within the same page as its parent.
            EXPECT_EQ(main->controllerForPage(entry.page), page);
            EXPECT_EQ(main->frameView()->documentView(), page->view());
            // The introduction panel explains the entry with a text of its own
            // and the row's picture.
            QxIntroductViewController* panel = main->introductViewController();
            // Checked before it is used, because a null key would turn into an empty string and
            // blur the two comparisons after it.
            ASSERT_NE(entry.introductionKey, nullptr);
            EXPECT_EQ(panel->explanation(), vb::localString(QString::fromLatin1(entry.introductionKey), kApp));
            // A text equal to its own key would mean that the lookup found no translation.
            EXPECT_NE(panel->explanation(), QString::fromLatin1(entry.introductionKey)) << "a text for every key";
            EXPECT_EQ(panel->selectImageName(), rows[i].icon);
            EXPECT_FALSE(panel->selectImageView()->image().isNull());
            for (const QxPageEntry& sub : entry.sub) check(sub);
        };
        check(rows[i].entry);
    }
}

// Covers the mapping from cleaner types to page numbers and the two calls that use it,
// setCurrentSelectedItem() and setAnimationItem().
TEST_F(MainWindowTest, CleanerShowTypesSelectTheirEntries) {
    // Types 0 to 8 have pages of their own, and 4 and 5 cross over to 7 and 6. Other numbers come
    // back unchanged, as 9, 14 and -1 show, so a caller can also pass a page number.
    const std::vector<std::pair<int, int>> table = {{0, 2}, {1, 3},  {2, 4},  {3, 5}, {4, 7},   {5, 6},
                                                    {6, 8}, {7, 19}, {8, 20}, {9, 9}, {14, 14}, {-1, -1}};
    for (const auto& [type, page] : table) EXPECT_EQ(QxMainWndController::currentDisplyEnum(type), page) << type;

    // Type 4 is binaries (page 7), type 5 browsers (page 6); the entries are
    // third-level ones under the quick clean.
    main->setCurrentSelectedItem(QxCleanerShowBinaries);
    EXPECT_EQ(main->tarvonDisplayEnum(), 7);
    EXPECT_EQ(selectedPage(), 7);
    EXPECT_EQ(main->page<QxCleanerViewController>()->currentShowType(), QxCleanerShowBinaries);
    main->setCurrentSelectedItem(QxCleanerShowBrowser);
    EXPECT_EQ(main->tarvonDisplayEnum(), 6);
    EXPECT_EQ(selectedPage(), 6);

    // Asking for the page already shown does nothing.
    main->setCurrentSelectedItem(QxCleanerShowBinaries);
    // The repeated request is judged by the panel's reload counter, since the page number would be
    // 7 either way.
    const int before = shows();
    main->setCurrentSelectedItem(QxCleanerShowBinaries);
    EXPECT_EQ(shows(), before);

    // A page with no entry selects nothing.
    main->setCurrentSelectedItem(26);
    EXPECT_EQ(main->tarvonDisplayEnum(), 7);
    EXPECT_EQ(selectedPage(), 7);

    // The running mark of the file finder's entry.
    main->setAnimationItem(QxCleanerShowCleanerFile, true);
    const QxTrackItemRef finder = main->getItemByEnume(20);
    ASSERT_NE(finder, nullptr);
    EXPECT_TRUE(main->trackOutlineView()->itemAnimation(finder));
    main->setAnimationItem(QxCleanerShowCleanerFile, false);
    EXPECT_FALSE(main->trackOutlineView()->itemAnimation(finder));
}

// A guarded switch tests first whether its page is shown; an unguarded one shows it again. Each is
// called twice in a row, and only the second call tells them apart.
TEST_F(MainWindowTest, GuardedSwitchesDoNothingWhileTheirPageIsShown) {
    struct Row {
        const char* name;
        // A pointer to a member function, so that one loop can run all the switches.
        void (QxMainWndController::*change)();
        int page;
        bool guarded;
    };
    // The cleaner switch leads to the quick clean, 19, not to the cleaner's main page 2, and the
    // update switch to 11 within the software page.
    const std::vector<Row> rows = {
        {"stat", &QxMainWndController::changeToStat, 1, true},
        {"cleaner", &QxMainWndController::changeToCleaner, 19, true},
        {"software", &QxMainWndController::changeToSoftware, 10, true},
        {"toolbox", &QxMainWndController::changeToToolBox, 17, true},
        {"system", &QxMainWndController::changeToSystem, 9, false},
        {"update", &QxMainWndController::changeToSoftwareUpdate, 11, false},
        {"default apps", &QxMainWndController::changeToDefaultApp, 22, false},
    };
    main->showWindow();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Leaves for the security page first, which none of the rows uses, so the first call
        // always has a page to change.
        main->changeToSecurity();
        (main.get()->*row.change)();
        EXPECT_EQ(main->tarvonDisplayEnum(), row.page);
        EXPECT_EQ(main->frameView()->documentView(), main->controllerForPage(row.page)->view());
        const int before = shows();
        (main.get()->*row.change)();
        // With the page already up, a guarded switch leaves the counter as it was, while an
        // unguarded one adds exactly one.
        EXPECT_EQ(shows(), row.guarded ? before : before + 1);
    }
    // The statistics and toolbox switches select their entries; the software
    // switch leaves the sidebar alone.
    main->changeToSecurity();
    main->changeToStat();
    EXPECT_EQ(selectedPage(), 1);
    // The page moves on to 10 while the selection stays on 1 from the switch before, so the two
    // may differ after this call.
    main->changeToSoftware();
    EXPECT_EQ(selectedPage(), 1);
    EXPECT_EQ(main->tarvonDisplayEnum(), 10);
}

// A control on the overview selects a sidebar entry, and the selection shows the optimizer's page
// in turn. The checks at the end of each round make sure that this settles on the wanted view.
TEST_F(MainWindowTest, OptimizerOverviewControlsSelectTheirEntriesWithoutALoop) {
    auto* optimizer = main->page<QxOptimizerViewController>();
    QxLaunchManager manager;  // the startup items of this test's root
    optimizer->setLaunchManager(&manager);
    show(21);
    EXPECT_EQ(optimizer->shown(), QxOptimizerViewController::Shown::Main);
    EXPECT_EQ(main->frameView()->documentView(), optimizer->view());
    struct Case {
        QxOptimizerViewController::Shown sub;
        int page;
    };
    for (const Case& c :
         {Case{QxOptimizerViewController::Shown::Launch, 23}, Case{QxOptimizerViewController::Shown::DefaultApp, 22},
          Case{QxOptimizerViewController::Shown::Options, 24}}) {
        SCOPED_TRACE(c.page);
        // Back to the overview for each case, so the control is used from the page it belongs to
        // and not from the sub-page opened in the round before.
        show(21);
        // The main window shows the entry again with no sender: one round, no loop.
        optimizer->overviewControl(c.sub)->performAction();
        EXPECT_EQ(selectedPage(), c.page);
        EXPECT_EQ(main->tarvonDisplayEnum(), c.page);
        EXPECT_EQ(optimizer->shown(), c.sub);
        // A single subview shows that the view before was taken out and not left lying under the
        // new one.
        EXPECT_EQ(optimizer->contentView()->subviews().size(), 1);
    }
}

// For both starting pages the sidebar's selection, the window's page number and the view inside
// the security page have to agree after each switch.
TEST_F(MainWindowTest, SecuritySwitchesEndOnTheirEntries) {
    // From a cleaner page and from the home page alike.
    for (int start : {4, 18}) {
        SCOPED_TRACE(start);
        // Page 4 lies deeper in the tree, so it is looked up below the cleaner's entry 2; the home
        // entry 18 is found directly.
        main->trackOutlineView()->setSelectedRowByItem(
            start == 4 ? QxMainWndController::trackItemWithEnum(4, main->getItemByEnume(2)) : main->getItemByEnume(18));
        ASSERT_EQ(main->tarvonDisplayEnum(), start);

        main->changeToSecurityFirewall();
        EXPECT_EQ(main->tarvonDisplayEnum(), 16);
        EXPECT_EQ(selectedPage(), 16);
        EXPECT_EQ(main->page<QxSecuityHomeViewController>()->shown(), QxSecuityHomeViewController::Shown::Firewall);

        // This second switch starts from the firewall, so it has to change the view inside a
        // security page that is already shown.
        main->changeToSecurityTrojan();
        EXPECT_EQ(main->tarvonDisplayEnum(), 15);
        EXPECT_EQ(selectedPage(), 15);
        EXPECT_EQ(main->page<QxSecuityHomeViewController>()->shown(), QxSecuityHomeViewController::Shown::Trojan);
        EXPECT_EQ(shownTitle(), "Security 2.0");
    }
}

TEST_F(MainWindowTest, IntroductionPanelRequestsReachTheTrojanPage) {
    using Request = QxSecuityViewController::Request;
    // The trojan view belongs to the security home controller and exists before the security page
    // has ever been shown.
    QxSecuityViewController* trojans = main->page<QxSecuityHomeViewController>()->trojanVC();
    ASSERT_NE(trojans, nullptr);
    EXPECT_EQ(main->introductViewController()->delegate(), main.get());

    // Starts from the home page: the request has to bring up page 15 first and then reach the
    // trojan view, which notes the last one it got.
    main->startFullScanTrojan();
    EXPECT_EQ(main->tarvonDisplayEnum(), 15);
    EXPECT_EQ(trojans->lastRequest(), Request::FullScan);
    main->startQuickScan();
    EXPECT_EQ(trojans->lastRequest(), Request::QuickScan);
    main->showSecurityLogs();
    EXPECT_EQ(trojans->lastRequest(), Request::FileMonLogs);
    // The page's switch reads the negation of what it is given.
    trojans->setFileMonServer([](bool) { return true; });
    main->setFileMonStat(false);
    // The function installed above answers true, so the change is accepted; given false, the
    // switch ends up on.
    EXPECT_TRUE(trojans->fileMonSwitchIsOn());
}

// The window is not called directly here. Each notification is posted to the default center, and
// the sidebar has to change before the post returns, as nothing waits in between.
TEST_F(MainWindowTest, UpdatesBadgeAndTrojanScanMarkFollowTheirNotifications) {
    auto& center = vb::NotificationCenter::defaultCenter();
    const QxTrackItemRef updates = main->getItemByEnume(11);
    ASSERT_NE(updates, nullptr);
    // The badge belongs to the row's view, not to the item, so the view of the updates entry, page
    // 11, is fetched once and read after each post.
    QxTrackItemView* row = main->trackOutlineView()->rowForItem(updates);
    ASSERT_NE(row, nullptr);

    center.postNotificationName("NotificationBadgeInfoCount", nullptr, {{"object", 3}});
    EXPECT_EQ(row->badgeCount(), 3);
    // A count of zero has to clear the badge, not leave the old 3 standing.
    center.postNotificationName("NotificationBadgeInfoCount", nullptr, {{"object", 0}});
    EXPECT_EQ(row->badgeCount(), 0);

    const QxTrackItemRef security = main->getItemByEnume(14);
    center.postNotificationName("TrojanScanNotify", nullptr, {{"object", true}});
    EXPECT_TRUE(main->trackOutlineView()->itemAnimation(security));
    // The mark belongs to the security entry 14 alone; its trojan sub-entry 15 stays without one.
    EXPECT_FALSE(main->trackOutlineView()->itemAnimation(main->getItemByEnume(15)));
    center.postNotificationName("TrojanScanNotify", nullptr, {{"object", false}});
    EXPECT_FALSE(main->trackOutlineView()->itemAnimation(security));
}

// Whether the guide is on show is read from its picture's parent: the window's content view once
// it is added, null before and after.
TEST_F(MainWindowTest, FirstSelectionOfAnotherPageStartsTheGuideOnce) {
    vb::ui::View* content = main->mainWindow()->contentView();
    const QList<vb::ui::View*> pictures = guide->viewWithFlags(1);
    ASSERT_EQ(pictures.size(), 1);
    // The home entry selected at start does not start it.
    EXPECT_EQ(pictures[0]->parentWidget(), nullptr);

    // The first choice of a page other than home is what starts the guide.
    main->trackOutlineView()->setSelectedRowByItem(main->getItemByEnume(2));
    EXPECT_EQ(pictures[0]->parentWidget(), content);

    // Taken away without being dismissed, it is not added again in this run.
    pictures[0]->removeFromSuperview();
    // Another change of page, which would start the guide again if it did not remember that it had
    // run.
    main->trackOutlineView()->setSelectedRowByItem(main->getItemByEnume(1));
    EXPECT_EQ(pictures[0]->parentWidget(), nullptr);
}

TEST_F(MainWindowTest, SheetsHangBelowTheTitleBar) {
    vb::ui::TitleBarWindow* window = main->mainWindow();
    // The position keeps x and size and replaces y: the window is 640 + 43 = 683 high, so y
    // becomes 683 - 65 = 618 whatever the 500 said. With y counted from the bottom, that is the
    // title bar's lower edge.
    const QRectF placed = main->windowWillPositionSheet(window, QRectF(10, 500, 300, 200));
    EXPECT_EQ(placed, QRectF(10, window->frame().height() - 65, 300, 200));
    // The window grew by 43 points after it was made.
    EXPECT_DOUBLE_EQ(window->frame().height(), 640 + 43);
}

// At the window's first size the sidebar holds more entries than it shows: its
// scroll bar shows, a click under the bar's knob scrolls a page down, and once
// the window is tall enough for every entry the bar goes.
TEST_F(MainWindowTest, SidebarShowsItsScrollBarWhileItsEntriesOverflow) {
    vb::ui::TitleBarWindow* window = main->mainWindow();
    window->show();
    vb::ui::View* sidebar = main->sidebarView();
    vb::ui::View* tree = main->trackOutlineView();
    // The sidebar has no getter for its bar, so the bar is taken to be the direct child that is
    // not the tree.
    QWidget* bar = nullptr;
    for (QWidget* child : sidebar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != tree) bar = child;
    ASSERT_NE(bar, nullptr) << "the sidebar has no scroll bar";
    // A condition for the rest of the test: without an overflow there would be no bar to click.
    // The 8 is the gap above the tree.
    ASSERT_GT(tree->frame().height() + 8, sidebar->frame().height()) << "every entry fits at the first size";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), sidebar->height());
    EXPECT_DOUBLE_EQ(tree->frame().y(), 8);

    // Two pixels above the bar's lower end. The list is at its top, so the knob is at the upper
    // end and the click falls on the track below it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 2));
    // Scrolling down moves the tree up inside the sidebar, so its y drops below the starting 8.
    EXPECT_LT(tree->frame().y(), 8) << "a click under the knob did not scroll";

    QRectF tall = window->frame();
    // Adds the height of the whole tree, which is enough for every entry however many there are.
    tall.setHeight(tall.height() + tree->frame().height());
    window->setFrame(tall);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    // With the bar gone the tree has to return to its start by itself, since nothing is left to
    // scroll it back with.
    EXPECT_DOUBLE_EQ(tree->frame().y(), 8);
    window->hide();
}

// Every visible control of a page lies inside the window's content area, at
// the size the window has when it opens: a control that lies outside cannot
// be reached.
QStringList controlsOutside(QWidget* window, QWidget* area) {
    // The area and each control are both mapped to the window's coordinates, because positions
    // relative to different parents could not be compared.
    const QRect inside(area->mapTo(window, QPoint()), area->size());
    QStringList outside;
    // Walks the tree of widgets and calls itself through the captured reference. A control found
    // outside is still descended into, so its children are listed too.
    std::function<void(QWidget*)> visit = [&](QWidget* w) {
        for (QObject* child : w->children()) {
            auto* c = qobject_cast<QWidget*>(child);
            // Passed over are objects that are not widgets, windows of their own, hidden controls
            // and empty ones. Visibility is asked relative to the window, so a hidden parent hides
            // its children from the check as well.
            if (!c || c->isWindow() || !c->isVisibleTo(window) || c->size().isEmpty()) continue;
            const QRect at(c->mapTo(window, QPoint()), c->size());
            // contains() wants the whole rectangle inside, so a control that sticks out by one
            // pixel is reported.
            if (!inside.contains(at))
                outside << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                               .arg(QString::fromLatin1(c->metaObject()->className()), c->objectName())
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height());
            // What a list scrolls is clipped by its viewport.
            if (!qobject_cast<QAbstractScrollArea*>(c)) visit(c);
        }
    };
    visit(area);
    return outside;
}

TEST_F(MainWindowTest, SecurityPagesKeepEveryControlInsideTheWindow) {
    using Shown = QxSecuityHomeViewController::Shown;
    QxFilterItem::registerArchiveClass();
    // Shown: a shown view gets its resize events at once, as in the program.
    main->mainWindow()->orderFront();
    QApplication::processEvents();
    auto* security = main->page<QxSecuityHomeViewController>();
    ASSERT_NE(security, nullptr);
    QWidget* window = main->mainWindow();
    QWidget* area = main->frameView();
    // Runs the waiting events first, so that the layout is finished before it is measured. The
    // message gives the window's and the area's sizes, without which the listed positions say
    // little.
    auto check = [&](const char* what) {
        QApplication::processEvents();
        const QStringList outside = controlsOutside(window, area);
        EXPECT_TRUE(outside.isEmpty()) << what << " (window " << window->width() << "x" << window->height()
                                       << ", content area at " << area->mapTo(window, QPoint()).x() << ","
                                       << area->mapTo(window, QPoint()).y() << " " << area->width() << "x"
                                       << area->height() << "): " << outside.join(QStringLiteral("; ")).toStdString();
    };

    // Goes to the firewall first, so that selecting entry 14 really has to bring the home view
    // back.
    main->changeToSecurityFirewall();
    main->trackOutlineView()->setSelectedRowByItem(main->getItemByEnume(14));
    ASSERT_EQ(security->shown(), Shown::Home);
    check("security home");

    main->changeToSecurityTrojan();
    check("trojan page");
    QxTrojanMainController* trojan = security->trojanVC()->trojanController();
    trojan->showQuarantineFiles(nullptr);
    check("quarantine list");
    // Ends the quarantine list before the trust list is opened, so the two are measured one at a
    // time.
    trojan->quarantineFileController()->operaComplete(nullptr);
    trojan->showTrustListFiles(nullptr);
    check("trust list");
    trojan->trustFileController()->operaComplete(nullptr);
    main->showSecurityLogs();
    check("logs page, downloads");
    security->trojanVC()->logsController()->displayView(QxLogsController::ScanLogs);
    check("logs page, scans");

    // The firewall page with a row, and its detail view slid in.
    vb::test::firewall::ScriptedMonitor monitor;
    // Not named again, but it has to stay alive: it ties the monitor's link to the default center,
    // where the page can hear of new groups. Declared after the monitor, it is destroyed before
    // it.
    QxSecurity facade(monitor.link(), *defaults, vb::NotificationCenter::defaultCenter());
    main->changeToSecurityFirewall();
    QxFirewallViewController* firewall = security->firewallVC();
    // One group makes one row, which the next line asserts, so that row 0 exists for the click
    // further down.
    monitor.sendGroups({vb::test::firewall::group(QStringLiteral("/usr/bin/curl"), QStringLiteral("curl"),
                                                  {{1, "10.0.0.1", false, 443, 6}})});
    ASSERT_EQ(firewall->fwDataArray().size(), 1);
    check("firewall page");
    // A button that is never shown; the click handler needs a sender only for its tag, the number
    // of the row whose details are wanted.
    vb::cells::Button info(QRectF(0, 0, 10, 10), nullptr);
    info.setTag(0);
    firewall->infoClick(&info);
    // The slide runs on events, so they are processed until it ends or five seconds are over;
    // measured halfway, the view would still lie partly outside.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (firewall->isAnimating() && std::chrono::steady_clock::now() < until) QApplication::processEvents();
    ASSERT_FALSE(firewall->isAnimating());
    check("firewall detail view");
    // The lists' delayed layouts run while their pages are still there.
    main->mainWindow()->hide();
    QApplication::processEvents();
}

}  // namespace
