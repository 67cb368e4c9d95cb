// The cleaner section with its start page and home page, in the running main
// window over the real cleaner engine and core library on a generated sample
// Mac system: a page scan with a kind stopped, a scan and removal from the
// start page with the delete choice, the home page's quick clean into the
// Trash, and a check-up's states on both pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxCleaner/QxCleanerManager.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

namespace {

// Serves as bundle identifier, as defaults domain and as the name of the plist read back from
// disk, so the three have to stay the same.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
// Upper limit for each single wait, not for a whole test.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kQuickCleanerPage = 19;  // the sidebar's junk-scan entry

// The shared engine, made (with the shared exclude list over the standard
// defaults) only once the program's defaults domain is the standard one.
QxCleanerManager& sharedEngine() {
    vb::test::ensureGuiApp();
    vb::UserDefaults::setStandardDomain(kApp);
    return *QxCleanerManager::shareManager();
}

// Runs the real window over a sample system made anew for each test, while the engine is one
// shared object. Tests press buttons, then wait for a state, since scans and cleans finish later
// than the call that starts them.
class CleanerPagesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        vb::samplemac::Options options;
        options.root = root.root();
        options.login = QStringLiteral("tester");
        // Has to succeed before the window is made, as the scans and paths in the tests refer to
        // this generated system.
        ASSERT_TRUE(vb::samplemac::generate(options).ok());
        // The main window as the program makes it: the page table's pages over
        // the shared engine, the default centre and the standard defaults.
        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::UserDefaults::setStandardDomain(kApp);
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        // With an empty list of running applications, the scan's results don't depend on the
        // programs open on the test machine.
        engine.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
        usage = std::make_unique<QxUserActionManager>(defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(defaults);
        header = std::make_unique<QxHeaderViewController>();
        // The window gets plain pointers to the usage, guide and header objects, so those are made
        // first and must live at least as long as it does.
        main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        main->awakeFromNib();
        main->setTarvonDisplayEnum(kQuickCleanerPage);
        main->initDisplayFrameView();
        // Stays null if the page is of another class; the window owns the page, so this pointer is
        // of no use once `main` is reset.
        section = qobject_cast<QxCleanerViewController*>(main->controllerForPage(kQuickCleanerPage));
        ASSERT_NE(section, nullptr) << "the sidebar's junk-scan entry shows no cleaner section";
        // Empty senders for both pages, so that pressing their buttons in a test sends no user
        // actions.
        section->cleanerMainController()->setUserActionSender([] {});
        section->homeViewController()->setUserActionSender([] {});
    }
    // GoogleTest calls this even after a failed ASSERT in SetUp, so `section` may still be null
    // here.
    void TearDown() override {
        // Nothing may run on when the window goes.
        if (section) {
            EXPECT_TRUE(vb::dispatch::waitUntil(
                [&] { return section->book().runThread() == 0 && !section->book().cleaning(); }, kDeadline));
        }
        // The window goes before the header it points to. The pane factories and the standard
        // domain are shared by the whole process and are put back for the tests that follow.
        main.reset();
        header.reset();
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
    }

    QxCleanerMainController* start() { return section->cleanerMainController(); }
    QxClearHomeViewController* home() { return section->homeViewController(); }
    // A failed ASSERT in this helper leaves only the helper; the test itself goes on with its next
    // line.
    void waitForStartState(int stat) {
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return start()->currentDisplayStat() == stat; }, kDeadline))
            << "start page still in state " << start()->currentDisplayStat() << ", not " << stat;
    }
    // The paths the engine's model holds ticked now, of logs and caches and leftovers.
    QStringList tickedPaths() {
        QStringList paths;
        // Callers read this before the removal, to compare with the disk afterwards. Languages and
        // binaries are not covered, and only a check state of exactly 1 counts as ticked.
        for (const auto& groups : {engine.logsCacheArray(), engine.preferencesArray()})
            for (const QxLogCachesItemPtr& group : groups)
                for (const QxCleanDataItemPtr& child : group->realSubItems())
                    if (child->checkStat() == 1) paths << child->filePath();
        return paths;
    }

    // Declared first and so destroyed last, after every object that may still use paths below it.
    vb::test::FixtureRoot root;
    vb::UserDefaults& defaults = vb::UserDefaults::forDomain(kApp);
    vb::NotificationCenter& center = vb::NotificationCenter::defaultCenter();
    // Initialised before SetUp runs, which is why sharedEngine prepares the application and the
    // domain itself.
    QxCleanerManager& engine = sharedEngine();
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::unique_ptr<QxMainWndController> main;
    QxCleanerViewController* section = nullptr;  // the main window's cleaner page
};

TEST_F(CleanerPagesEndToEnd, PageScanWithOneKindStoppedEndsWithTheOthersResults) {
    // 0x26 is logs (0x02), languages (0x04) and leftovers (0x20); with logs stopped, 0x24 is left,
    // the mask checked at the end.
    section->startScanByType(0x26, false);
    // The stop only tests something while logs is still running, so that is made sure of first.
    ASSERT_EQ(section->book().runThread() & QxCleanerScanLogsCaches, QxCleanerScanLogsCaches);
    section->stopScanByType(QxCleanerScanLogsCaches, false);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return section->book().runThread() == 0; }, kDeadline));
    // The stopped kind's end must arrive too, and it clears the stop mark; otherwise the page
    // would never reach its end state.
    EXPECT_EQ(section->book().stopThreadType(), 0);
    EXPECT_EQ(start()->currentDisplayStat(), QxCleanerDisplayScanEnd);
    EXPECT_GT(engine.scanResultSizeWithType(0x24), 0u) << "the languages and leftovers scans found nothing";
    EXPECT_FLOAT_EQ(engine.rateWithFlagType(0x24), 1.f);
}

TEST_F(CleanerPagesEndToEnd, StartPageScansStopsScansAgainAndRemovesWithTheDeleteChoice) {
    // The opposite of what is picked on the sheet later, so the stored 2 at the end must come from
    // that choice.
    defaults.setInteger(1, QxKey::SettingCleanupLocationFlag);
    section->showQuickCleanerView();
    ASSERT_EQ(start()->currentScanFlags(), QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries |
                                               QxCleanerScanPreferences);  // browser data off
    start()->startAllScanButton()->performAction();
    EXPECT_EQ(start()->currentDisplayStat(), QxCleanerDisplayPageScan);
    start()->stopScanButton()->performAction();
    // The stopped scan has to end before the next start. The wait after that start doesn't return
    // on the old end state, because pressing the button changes the state at once.
    waitForStartState(QxCleanerDisplayScanEnd);
    start()->startAllScanButton()->performAction();
    waitForStartState(QxCleanerDisplayScanEnd);
    ASSERT_EQ(section->book().runThread(), 0);
    EXPECT_EQ(engine.browsersArray().size(), 0) << "browser data was scanned though switched off";
    const std::pair<int, std::uint64_t> sizes[] = {{QxCleanerScanLogsCaches, engine.logCacheSize()},
                                                   {QxCleanerScanLanguages, engine.languageSize()},
                                                   {QxCleanerScanBinaries, engine.binarySize()},
                                                   {QxCleanerScanPreferences, engine.preferencesSize()}};
    // Both sides use the same formatter on the engine's own sizes, so the check holds for whatever
    // the sample system contains.
    for (const auto& [kind, bytes] : sizes)
        EXPECT_EQ(start()->resultTextOf(kind)->text(), stringFromFileSize(bytes)) << "kind " << kind;
    EXPECT_TRUE(start()->resultTextOf(QxCleanerScanBrowsers)->text().isEmpty());

    const QStringList ticked = tickedPaths();
    ASSERT_FALSE(ticked.isEmpty());
    start()->removeAllButton()->performAction();
    ASSERT_NE(section->removeFilesSureWnd(), nullptr);
    EXPECT_EQ(section->sheetSelectedTag(), 1);  // the stored choice
    // Cell 2 removes the files outright, where cell 1 would move them to the Trash.
    section->selectSheetTag(2);
    section->sureRemove();
    waitForStartState(QxCleanerDisplayCleanEnd);
    // hostPath turns the Mac path of the model into the real path below the test's root.
    for (const QString& path : ticked) EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    const QDir trash(vb::root::hostPath(vb::macpaths::userTrash()));
    // The Trash may never have been created, which is as good as empty; hidden entries are listed
    // too, so a moved dot file would be noticed.
    EXPECT_TRUE(!trash.exists() || trash.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    vb::UserDefaults stored(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    // Written out by one object, then read again by the other, so the values below come from the
    // file and not from memory.
    ASSERT_TRUE(defaults.synchronize());
    stored.synchronize();
    EXPECT_GT(stored.objectForKey(QxKey::LastCleanerSize).toULongLong(), 0u);
    // Total and last size agree because this is the first clean counted in this domain.
    EXPECT_EQ(stored.objectForKey(QxKey::LastCleanerSize1).toULongLong(),
              stored.objectForKey(QxKey::LastCleanerSize).toULongLong());
    EXPECT_GT(stored.doubleForKey(QxKey::LastCleanerTime), 0.0);
    EXPECT_EQ(stored.integerForKey(QxKey::SettingCleanupLocationFlag), 2);
    // The home page: today, safe.
    EXPECT_FALSE(home()->showsWarning());
    EXPECT_EQ(home()->lastCleaningTimeTextField()->text(),
              QLocale(QStringLiteral("en")).toString(QDate::currentDate(), QLocale::LongFormat));
}

TEST_F(CleanerPagesEndToEnd, QuickCleanScansShowsRemoveAndMovesTheJunkToTheTrash) {
    // 0x22, logs and leftovers: the two kinds that tickedPaths covers.
    defaults.setInteger(QxCleanerScanLogsCaches | QxCleanerScanPreferences, QxKey::QuickScanFlags);
    defaults.setInteger(1, QxKey::SettingCleanupLocationFlag);
    home()->quickCleanButton()->performAction();
    // The button's tag tells its state: -1 while the quick scan runs, 1 when there is something to
    // remove, 0 when it can start again.
    EXPECT_EQ(home()->quickCleanTag(), -1);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home()->quickCleanTag() != -1; }, kDeadline));
    ASSERT_EQ(home()->quickCleanTag(), 1) << "the quick scan found nothing";
    EXPECT_EQ(home()->quickCleanFace(), "remove");
    EXPECT_EQ(start()->currentScanFlags(), QxCleanerScanLogsCaches | QxCleanerScanPreferences);

    const QStringList ticked = tickedPaths();
    ASSERT_FALSE(ticked.isEmpty());
    // The same button now asks for the removal, since its tag is 1.
    home()->quickCleanButton()->performAction();
    ASSERT_NE(section->removeFilesSureWnd(), nullptr);
    EXPECT_EQ(section->sheetSelectedTag(), 1);
    section->sureRemove();
    // The tag returns to 0 only when the clean is over, so the files can be checked from here on.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home()->quickCleanTag() == 0; }, kDeadline));
    EXPECT_EQ(home()->quickCleanFace(), "start");
    EXPECT_FALSE(home()->showsWarning());
    const QDir trash(vb::root::hostPath(vb::macpaths::userTrash()));
    for (const QString& path : ticked) {
        EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
        // Each file must be gone from its place and lie in the Trash under its own name; the first
        // check alone would also pass for a deletion.
        EXPECT_TRUE(trash.exists(QFileInfo(path).fileName())) << "not in the Trash: " << path.toStdString();
    }
}

TEST_F(CleanerPagesEndToEnd, CheckupFromTheHomePageShowsStateTwoThenThreeOnBothPages) {
    // One kind keeps the check-up's junk part short; the flags are the ones the quick clean uses
    // as well.
    defaults.setInteger(QxCleanerScanLogsCaches, QxKey::QuickScanFlags);
    auto* checkup = qobject_cast<QxHomeViewController*>(main->controllerForPage(18));
    ASSERT_NE(checkup, nullptr);
    // Sends the button's signal directly, with the button as its argument.
    emit checkup->scanAllButton()->clicked(checkup->scanAllButton());
    ASSERT_EQ(checkup->cleanerStatEnum(), QxHomeViewController::ScanningState);
    EXPECT_EQ(start()->currentDisplayStat(), QxCleanerDisplayCheckupScan);
    // While the check-up is scanning, the quick clean can't be started on top of it; the end of
    // the check-up frees the button again.
    EXPECT_FALSE(home()->quickCleanButton()->isEnabled());
    // Waits on the check-up page's own state; the cleaner's pages are then expected to have
    // followed without a further wait.
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] { return checkup->cleanerStatEnum() != QxHomeViewController::ScanningState; }, kDeadline));
    EXPECT_EQ(section->book().runThread(), 0);
    EXPECT_EQ(start()->currentDisplayStat(), QxCleanerDisplayScanEnd);
    EXPECT_TRUE(home()->quickCleanButton()->isEnabled());
}

}  // namespace
