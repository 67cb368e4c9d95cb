// The trojan page over scripted engine pieces (scanner, removal, updater), a
// manual clock, a recorder for the shut-down and real stores on a fixture root:
// its scans from start to end by type, the check-up handshake, the hand-off of
// the scanner's reports, the hit list, the clean, the last-scan warning and
// the update line; pictures of its looks against tests/references/security.
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "QxCell/QxOutlineCursor.h"
#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxUICommon/QxController/QxProgressBar.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanShutDown.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "security_logs_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// SetUp makes this the main bundle identifier, the defaults are opened under it and text() looks
// strings up in it. A different value in one of these places could make the expected labels differ
// from what the page shows.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
// A path inside the sample system, not on the host disk. SetUp turns it into a host path with
// root.host() before the log store gets it.
const QString kScanLogs = QStringLiteral("/Users/tester/Library/Application Support/Velbrin/Logs/qxScan.logs");

// Expectations are built from localized strings by key, so a changed wording doesn't break a test.
// The text comes back unescaped: where the page shows it as rich text, as in the headline after a
// scan, the test adds toHtmlEscaped() itself.
QString text(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// The engine pieces the page drives, scripted: each start is recorded and the
// test sends the reports.
struct ScriptedEngine {
    // One entry for each startScan call. An entry without a value is a full scan, a list holds the
    // paths of a dropped-path scan. Quick scans start through a service of their own and are
    // counted in quickScans instead.
    QList<std::optional<QStringList>> scans;
    int quickScans = 0;
    // Counts the requests only. The scripted engine does not end a scan when asked to stop, so a
    // test that stops one still has to call endScan().
    int stops = 0;
    // One entry for each killTorjanItem call, holding the hits of that call. A clean that has
    // nothing to remove leaves the list as it was.
    QList<QList<QxTorjanResultItemsRef>> removals;
    int updates = 0;
    // Read through the lambda in makePage at the moment the page asks, so a test can flip it
    // between two scans without building a new page.
    bool signatures = true;  // a signature database is active
    QStringList counters;
    QList<qint64> experiences;
};

// The fixture lets a test play the engine. A test starts work through the page's actions or
// through notifications, sends the reports by calling the page's delegate methods itself, moves
// time with the manual clock, and then looks at the widgets, the recorded notifications and the
// real stores.
class TrojanPageTest : public ::testing::Test {
protected:
    // The order matters. The stores come before the page because makePage hands out raw pointers
    // to them, and the observers are added before it so that nothing it posts while being built
    // goes unrecorded.
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(kApp);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        defaults.setInteger(60, QxKey::LogsKeepDay);
        root.folder("~/Library/Application Support/Velbrin/Logs");
        root.folder("~/Library/Application Support/Velbrin/trojan_Quarantine");
        scanLogs = std::make_unique<QxScanLogsOper>(defaults, root.host(kScanLogs));
        // A file monitor log is needed only because the facade takes both logs. Its calls are
        // answered with a default result and reach nothing.
        fileMon = std::make_unique<qxsecurity::QxFileMonLogsOper>(
            [](const QString&, const QVariantList&) { return vb::CallResult{}; });
        // The facade is given the two log stores by reference, so both have to exist before it and
        // outlive it. The member order below sees to the second.
        facade = std::make_unique<QxSecurityLogsManager>(*scanLogs, *fileMon);
        // The time function is fixed, which keeps the time of a quarantine record independent of
        // how far a test has moved the clock.
        quarantine = std::make_unique<QxQuarantineFileManager>(
            QStringLiteral("/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine"),
            [] { return QStringLiteral("10:00:00"); });
        trust = std::make_unique<QxTrustFileManager>(defaults);
        // Only the names in this loop are recorded. names() and count() find nothing for any other
        // name, so an expectation of 0 would pass for the wrong reason; add a name here before
        // testing for it. The recorded order is the order of posting.
        for (const char* name : {"UserScanNotify", "ScanProgressNotify", "ScanEndNotify", "CleanEndNotify",
                                 "TrojanScanNotify", "ReloadIntrodutNotify", "ResetHomeDisplay"})
            center.addObserver(this, QString::fromLatin1(name), nullptr,
                               [this](const vb::Notification& n) { notes.append(n); });
        page = makePage();
    }
    // The page goes first, while the services it points to are still there. The recorder is then
    // taken off the center under the same `this` it was added with, because the notes it appends
    // to are destroyed before the center is.
    void TearDown() override {
        page.reset();
        center.removeObserver(this);
    }

    // Every progress hand-off shown at once unless a frame is given.
    std::unique_ptr<QxTrojanMainController> makePage(std::chrono::milliseconds frame = {}) {
        // None of the scripted services uses the delegate it is given. They record the call and
        // return, so the page stays in its scanning, removing or updating state until the test
        // sends the matching report.
        QxTrojanServices s;
        s.progressInterval = frame;
        s.broker = &broker;
        s.center = &center;
        s.logs = facade.get();
        s.quarantine = quarantine.get();
        s.trust = trust.get();
        // Returning true tells the page that the scan has started. It then counts as scanning
        // until the end report arrives.
        s.startScan = [this](const std::optional<QStringList>& paths, QxTorjanScanDelegate*) {
            engine.scans.append(paths);
            return true;
        };
        s.startQuickScan = [this](QxTorjanScanDelegate*) {
            ++engine.quickScans;
            return true;
        };
        s.requestStop = [this] { ++engine.stops; };
        // The removal is accepted but not carried out: no file is deleted here. The test follows
        // with killTorjansProgress for the single hits and killTorjansEnd for the end.
        s.killTorjanItem = [this](const QList<QxTorjanResultItemsRef>& hits, QxKillTorjansDelegate*) {
            engine.removals.append(hits);
            return true;
        };
        s.startUpdate = [this](QxAddTorjanDelegate*) { ++engine.updates; };
        s.signaturesInstalled = [this] { return engine.signatures; };
        s.countUsage = [this](const QString& c) { engine.counters.append(c); };
        s.sendExperience = [this](qint64 type) { engine.experiences.append(type); };
        auto p = std::make_unique<QxTrojanMainController>(defaults, std::move(s));
        // When a test replaces its page with `page = makePage(...)`, the new window is already in
        // place while the old page still lives; that one is destroyed by the assignment. For that
        // short time two pages share the center, the broker and the stores, so nothing should be
        // posted in between.
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 600, 440));
        // The expected button positions in the finished look rest on this width of 600: a single
        // button is centred at (600 - width) / 2 and a pair stands on both sides of 300.
        window->setContentView(new QxSecuirtyPageView(QRectF(0, 0, 600, 440)));
        p->view()->setFrame(QRectF(0, 0, 600, 440));
        window->contentView()->addSubview(p->view());
        window->orderFront();
        return p;
    }

    // A hit on a real file of `size` bytes.
    QxTorjanResultItemsRef hit(const QString& name, const QString& family, int size = 100) {
        // The file is really created, because quarantining and trusting go through the real
        // stores. A test that needs a failing quarantine deletes it again through its host path.
        const QString path = "/Users/tester/Downloads/" + name;
        root.file(path, size);
        auto h = std::make_shared<QxTorjanResultItems>();
        h->setTorjanName(family);
        h->setSpec(true);
        // The same hash serves for every hit made here. Tests tell hits apart by path or by
        // pointer, not by this value.
        h->setHashCode(QStringLiteral("0123456789abcdef0123456789abcdef"));
        h->setPath(path);
        // The action is left at its default of 0, which the clean takes as remove. A test that
        // wants another one sets it: 1 quarantines, 2 ignores, 3 trusts.
        return h;
    }
    // Runs the main queue until nothing more is queued.
    static void drain() {
        // Several rounds, since work that runs may queue more work behind it. The manual clock
        // does not move here, so anything delayed comes due only after clock->advance() and is run
        // by a drain() after it.
        for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
    }
    // The scanner's reports, sent from a thread of their own as the scanner does.
    void report(std::function<void()> fn) {
        // Joining before draining means that all reports in `fn` are sent before the main queue
        // runs any of them, which is what makes the number of coalesced hand-offs predictable. For
        // the same reason `fn` must not wait for the main thread: that would block for good.
        std::thread t(std::move(fn));
        t.join();
        drain();
    }
    void endScan() {
        // The end of a scan is the value 1.0 together with a null string. An empty string that is
        // not null is an ordinary report: it is counted as a file but its item is not shown.
        report([this] { page->scanTorjanProcess(1.0f, QString()); });
    }
    // A finished user scan of `type` with the given hits.
    void finishedScan(int type, const QList<QxTorjanResultItemsRef>& hits) {
        // Any type other than QuickScan runs a full scan here, PathScan included. A dropped-path
        // scan has to go through fileDragEnd and the clock.
        if (type == QxTrojanMainController::QuickScan)
            page->quickScanAction(nullptr);
        else
            page->fullScanAction(nullptr);
        // The hits have to be sent before the end report, since the finished look, the log node
        // and the list are made from the hits known at that point.
        report([&] {
            for (const auto& h : hits) page->addTorjanPath(h);
        });
        endScan();
    }
    QStringList names(const QString& name) const {
        QStringList out;
        for (const vb::Notification& n : notes)
            if (n.name == name)
                out.append(n.userInfo.value("object").toString() + n.userInfo.value("UserScanEnd").toString());
        return out;
    }
    int count(const QString& name) const {
        return int(
            std::count_if(notes.begin(), notes.end(), [&](const vb::Notification& n) { return n.name == name; }));
    }

    // Members are destroyed in reverse order, so the fixture root, declared first, outlives the
    // stores that work on its files.
    vb::test::FixtureRoot root;
    // Time stands still at noon UTC until a test advances it, which is why the tests can compare
    // stored times for equality with vb::now().
    std::shared_ptr<vb::ManualClock> clock =
        std::make_shared<vb::ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    // Installed before the members below are built, so that they and the page already see the
    // manual clock.
    vb::ScopedClock scoped{clock};
    vb::UserDefaults defaults{kApp, ""};
    vb::NotificationCenter center;
    // Bound to the center by reference and therefore declared after it.
    QxUserOperManager broker{center};
    std::unique_ptr<QxScanLogsOper> scanLogs;
    std::unique_ptr<qxsecurity::QxFileMonLogsOper> fileMon;
    std::unique_ptr<QxSecurityLogsManager> facade;
    std::unique_ptr<QxQuarantineFileManager> quarantine;
    std::unique_ptr<QxTrustFileManager> trust;
    // Declared before the page, whose services write into it through lambdas that captured the
    // fixture.
    ScriptedEngine engine;
    QList<vb::Notification> notes;
    std::unique_ptr<vb::ui::Window> window;
    std::unique_ptr<QxTrojanMainController> page;
};

TEST_F(TrojanPageTest, TheTimerWritesTheTimeOncePerSecondAndTheCurrentPathOfFullScans) {
    page->fullScanAction(nullptr);
    EXPECT_EQ(page->scanTimeText()->text(), text("Security-1-5-1") + "00:00");
    report([this] {
        page->scanTorjanProcess(0.2f, "/Users/tester/a.txt");
        // Both reports are sent before the main queue runs, so the page shows only the later
        // value, 0.3, and yet counts both files.
        page->scanTorjanProcess(0.3f, "/Users/tester/b.txt");
    });
    // The path reaches the screen with the timer, not with the report.
    EXPECT_TRUE(page->currentScanPathText()->text().isEmpty());
    EXPECT_FLOAT_EQ(page->scanProgressIndicator()->percentage(), 0.3f);
    // The steps add up on one running scan: 3599 seconds show 59:59, one more makes 3600 and
    // 1:00:00, and 123 more make 3723, which is 1:02:03. The hour appears only once it is needed
    // and has no leading zero.
    const std::pair<int, const char*> steps[] = {{3599, "59:59"}, {1, "1:00:00"}, {123, "1:02:03"}};
    for (const auto& [seconds, shown] : steps) {
        clock->advance(std::chrono::seconds(seconds));
        drain();
        EXPECT_EQ(page->scanTimeText()->text(), text("Security-1-5-1") + shown);
    }
    EXPECT_EQ(page->currentScanPathText()->text(), "/Users/tester/b.txt");
    // Two reports are two files, although only the last path was ever shown.
    EXPECT_EQ(page->scanCountText()->text(), text("Security-1-7-1") + "2");
}

// The three starts run one after another on the same page, so each also has to undo the look the
// one before it left. The shut-down box goes with full and dropped-path scans; with it the
// progress bar sits at y 28, without it at 21.
TEST_F(TrojanPageTest, TheScanningLookByType) {
    struct Case {
        const char* what;
        std::function<void()> start;
        bool box;
        qreal barY;
    };
    const Case cases[] = {
        {"quick", [this] { page->quickScanAction(nullptr); }, false, 21},
        {"full", [this] { page->fullScanAction(nullptr); }, true, 28},
        {"dropped",
         [this] {
             page->fileDragEnd({"/Users/tester/Downloads"});
             // A drop does not start its scan at once but a second later, so the clock has to pass
             // that second before the page counts as scanning.
             clock->advance(std::chrono::seconds(1));
             drain();
         },
         true, 28},
    };
    for (const Case& c : cases) {
        c.start();
        EXPECT_TRUE(page->isScanning()) << c.what;
        EXPECT_EQ(page->currenSelectedView(), page->scanView()) << c.what;
        EXPECT_EQ(!page->shutDownButton()->isHidden(), c.box) << c.what;
        EXPECT_EQ(page->scanProgressIndicator()->frame().y(), c.barY) << c.what;
        EXPECT_EQ(page->shutDownButton()->state(), 0) << c.what;
        EXPECT_FALSE(page->cancelButton()->isHidden()) << c.what;
        EXPECT_TRUE(page->backButton()->isHidden() && page->cleanButton()->isHidden()) << c.what;
        EXPECT_EQ(page->scanDisplayImageName(), "scan_animation") << c.what;
        endScan();
        EXPECT_FALSE(page->isScanning()) << c.what;
    }
    // Only the full and the dropped-path case went through startScan, in this order: the first
    // entry has no paths, the second holds the dropped folder.
    EXPECT_EQ(engine.quickScans, 1);
    ASSERT_EQ(engine.scans.size(), 2);
    EXPECT_FALSE(engine.scans.at(0).has_value());
    EXPECT_EQ(engine.scans.at(1), QStringList{"/Users/tester/Downloads"});
    EXPECT_EQ(engine.counters, (QStringList{"quickTrojanScan", "fullTrojanScan", "userTrojanScan"}));
}

TEST_F(TrojanPageTest, AScanButtonOrADropWhileAScanRunsOnlyBringsItIntoView) {
    page->fullScanAction(nullptr);
    page->backToMainView(nullptr);
    ASSERT_EQ(page->currenSelectedView(), page->mainView());
    // The quick button pressed during a full scan must change neither the type nor the engine's
    // counts; it only brings the scan view back.
    page->quickScanAction(nullptr);
    EXPECT_EQ(page->currenSelectedView(), page->scanView());
    EXPECT_EQ(page->scanType(), QxTrojanMainController::FullScan);
    EXPECT_EQ(engine.quickScans, 0);

    // A drop while the scan runs, and the scan still running a second later: nothing starts.
    page->backToMainView(nullptr);
    page->fileDragEnd({"/Users/tester/Downloads"});
    EXPECT_EQ(page->currenSelectedView(), page->scanView());
    // A drop at rest, and a scan starting before its own start a second later.
    endScan();
    page->backToMainView(nullptr);
    // The clock has not moved since the drop made during the running scan. The advance below is
    // therefore also the moment at which a delayed start left over from that first drop would show
    // up.
    page->fileDragEnd({"/Users/tester/Downloads"});
    page->fullScanAction(nullptr);
    clock->advance(std::chrono::seconds(1));
    drain();
    // Two entries are the two full scans of this test. The drop's delayed start found the second
    // one running and gave up, and the type stayed FullScan.
    EXPECT_EQ(engine.scans.size(), 2);
    EXPECT_EQ(page->scanType(), QxTrojanMainController::FullScan);
    endScan();

    // A drop that leaves nothing (all of it outside the root) starts nothing.
    page->fileDragEnd({});
    clock->advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(engine.scans.size(), 2);

    // Scanning again after a dropped-path scan scans the same paths.
    page->fileDragEnd({"/Users/tester/Downloads", "/Applications"});
    clock->advance(std::chrono::seconds(1));
    drain();
    endScan();
    // No clock step is needed here, unlike after a drop: scanning again starts at once, with the
    // paths kept from the last drop.
    page->scanAction(nullptr);
    // The four are two full scans, the dropped-path scan and its repetition, so index 3 is the one
    // that has to carry the same two paths.
    ASSERT_EQ(engine.scans.size(), 4);
    EXPECT_EQ(engine.scans.at(3), (QStringList{"/Users/tester/Downloads", "/Applications"}));
    EXPECT_EQ(page->scanType(), QxTrojanMainController::PathScan);
}

// Each way a scan can end is checked for its traces: the log node, the stored times, the
// notifications and the experience numbers. A full scan writes the quick scan's time as well as
// its own, a quick scan only its own, and a dropped-path or stopped scan neither.
TEST_F(TrojanPageTest, TheEndOfAScanByType) {
    struct Case {
        const char* what;
        std::function<void()> run;
        // The number is the node's scan type: 0 for a quick scan, 1 for a full one and 2 for
        // dropped paths.
        int nodeType;  // -1: no node
        bool quickKey, fullKey;
        int reloads;  // the page's own, and the broker's at the operation's end
        QList<qint64> experiences;
    };
    const Case cases[] = {
        {"quick", [this] { page->quickScanAction(nullptr), endScan(); }, 0, true, false, 2, {1}},
        {"full", [this] { page->fullScanAction(nullptr), endScan(); }, 1, true, true, 2, {14}},
        {"dropped",
         [this] {
             page->fileDragEnd({"/Users/tester/Downloads"});
             clock->advance(std::chrono::seconds(1));
             drain();
             endScan();
         },
         2,
         false,
         false,
         1,
         {1}},
        {"stopped by the user",
         [this] {
             page->fullScanAction(nullptr);
             // The stop brings the start view back at once, but the engine has only been asked.
             // The end report that follows is what closes the operation, and for a scan the user
             // stopped it leaves no node, no time and no experience number.
             page->stopAction(nullptr);
             EXPECT_EQ(page->currenSelectedView(), page->mainView());
             endScan();
         },
         -1,
         false,
         false,
         1,
         {}},
    };
    for (const Case& c : cases) {
        // One page and one set of stores serve all cases, so the traces of the case before are
        // cleared here. Log nodes can't be cleared this way and are compared as a difference to
        // their number before the run.
        defaults.removeObjectForKey(QxKey::LastQuickScanTime);
        defaults.removeObjectForKey(QxKey::LastScanTroajnTime);
        const qsizetype nodes = scanLogs->scanLogsArray().size();
        notes.clear();
        engine.experiences.clear();
        clock->advance(std::chrono::minutes(1));
        // Taken before the run, which is exact for the quick and full cases because they don't
        // move the clock. The dropped case does move it by a second, but it stores no time to
        // compare.
        const double now = double(vb::now().toMSecsSinceEpoch()) / 1000.0;
        c.run();
        EXPECT_EQ(scanLogs->scanLogsArray().size(), nodes + (c.nodeType >= 0 ? 1 : 0)) << c.what;
        // A stopped scan may leave the log without a last node to look at, so the type is read
        // only where one is expected.
        if (c.nodeType >= 0) {
            EXPECT_EQ(scanLogs->scanLogsArray().constLast()->scanType, c.nodeType) << c.what;
        }
        EXPECT_EQ(defaults.contains("LastQuickScanTime"), c.quickKey) << c.what;
        if (c.quickKey) {
            EXPECT_DOUBLE_EQ(defaults.doubleForKey(QxKey::LastQuickScanTime), now) << c.what;
        }
        EXPECT_EQ(defaults.contains("LastScanTroajnTime"), c.fullKey) << c.what;
        EXPECT_EQ(count("ReloadIntrodutNotify"), c.reloads) << c.what;
        // (As vectors: Qt's list comparison hands a null pointer to memcmp for two empty lists.)
        EXPECT_EQ(std::vector<qint64>(engine.experiences.begin(), engine.experiences.end()),
                  std::vector<qint64>(c.experiences.begin(), c.experiences.end()))
            << c.what;
        EXPECT_EQ(names("TrojanScanNotify"), (QStringList{"true", "false"})) << c.what;
        // The page's own operation began and ended with the broker.
        EXPECT_EQ(names("UserScanNotify"), (QStringList{"false", "true"})) << c.what;
        EXPECT_FALSE(page->userScan() || page->userCancel()) << c.what;
        EXPECT_FALSE(page->isScanning()) << c.what;
    }
    // The user's stop asked the scanner to stop and did not wait for it.
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(TrojanPageTest, TheFinishedLookWithAndWithoutHits) {
    // The scan with hits below follows on the same page, so the test also covers the change from
    // the safe look to the warning look.
    finishedScan(QxTrojanMainController::FullScan, {});
    // value(0) gives null for an empty list, so a missing subview fails the expectation instead of
    // crashing the test.
    EXPECT_EQ(page->scanContentView()->subviews().value(0), page->safeView());
    EXPECT_EQ(page->scanDisplayImageName(), "security_good");
    EXPECT_TRUE(page->cleanButton()->isHidden());
    EXPECT_FALSE(page->backButton()->image().isNull());
    // With the clean button hidden, the back button stands alone in the middle of the 600 wide
    // page. The clean button's width is used for the centring.
    EXPECT_EQ(page->backButton()->frame().x(), (600 - page->cleanButton()->frame().width()) / 2);
    EXPECT_EQ(page->currentScanPathText()->x(), 63);

    finishedScan(QxTrojanMainController::FullScan, {hit("a.dmg", "OSX/A"), hit("b.dmg", "OSX/B")});
    EXPECT_EQ(page->scanContentView()->subviews().value(0), page->scanTrojanView());
    EXPECT_EQ(page->scanDisplayImageName(), "security_warning");
    EXPECT_FALSE(page->cleanButton()->isHidden());
    // With hits, both buttons stand around the middle. A clean button 100 wide would start at 195
    // and end at 295, with the back button starting at 310.
    EXPECT_EQ(page->cleanButton()->frame().x(), 300 - page->cleanButton()->frame().width() - 5);
    EXPECT_EQ(page->backButton()->frame().x(), 310);
    EXPECT_TRUE(page->backButton()->image().isNull());
    EXPECT_EQ(page->backButton()->title(), text("Security-1-9-7"));
    // The count first, coloured.
    EXPECT_TRUE(page->currentScanPathText()->text().startsWith("<span style=\"color: #01b701;\">2</span>"))
        << page->currentScanPathText()->text().toStdString();
}

// A scan that found nothing while no signature database was active is no
// clean bill: the page names the missing signatures and offers the update,
// which starts from the start view. Hits are shown as hits either way.
TEST_F(TrojanPageTest, AScanWithoutSignaturesSaysSoAndOffersTheUpdate) {
    engine.signatures = false;
    for (int type : {int(QxTrojanMainController::QuickScan), int(QxTrojanMainController::FullScan)}) {
        SCOPED_TRACE(type);
        finishedScan(type, {});
        EXPECT_TRUE(page->scannedWithoutSignatures());
        EXPECT_EQ(page->scanContentView()->subviews().value(0), page->safeView());
        // The headline is rich text, since its count is a coloured span, so the plain string is
        // escaped before it is compared. The detail text below it is compared as it is.
        EXPECT_EQ(page->currentScanPathText()->text(), text("Security-trojan-no-signatures").toHtmlEscaped());
        EXPECT_EQ(page->safeText()->text(), text("Security-trojan-no-signatures-detail"));
        EXPECT_EQ(page->scanDisplayImageName(), "security_warning");
        EXPECT_FALSE(page->safeUpdateButton()->isHidden());
    }
    // Compared as a difference, so the test does not depend on updates started earlier on this
    // page.
    const int updates = engine.updates;
    page->safeUpdateButton()->performAction();
    EXPECT_EQ(page->currenSelectedView(), page->mainView());
    EXPECT_EQ(engine.updates, updates + 1);
    EXPECT_TRUE(page->isUpdateIndicatorAnimating());

    // The check-up's quick scan reports its count to the home page as before.
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    // The check-up's scan has no operation of the user behind it but takes the same finished look,
    // missing signatures included.
    center.postNotificationName("StartScanNotify", page.get());
    endScan();
    EXPECT_TRUE(page->scannedWithoutSignatures());
    EXPECT_FALSE(page->safeUpdateButton()->isHidden());

    // Hits of the built-in checks are shown as hits, with the missing
    // signatures said beside their count and the update offered there.
    finishedScan(QxTrojanMainController::QuickScan, {hit("a.dmg", "OSX/A")});
    EXPECT_EQ(page->scanContentView()->subviews().value(0), page->scanTrojanView());
    EXPECT_TRUE(page->currentScanPathText()->text().endsWith(text("Security-trojan-built-in-only").toHtmlEscaped()))
        << page->currentScanPathText()->text().toStdString();
    ASSERT_FALSE(page->hitsUpdateButton()->isHidden());
    page->hitsUpdateButton()->performAction();
    EXPECT_EQ(page->currenSelectedView(), page->mainView());
    EXPECT_TRUE(page->isUpdateIndicatorAnimating());

    // Once a database is there, nothing found is the safe look again.
    engine.signatures = true;
    // Whether signatures were there belongs to a scan's result, so the look is expected to change
    // with the next finished scan and not with the flag alone.
    finishedScan(QxTrojanMainController::QuickScan, {});
    EXPECT_FALSE(page->scannedWithoutSignatures());
    EXPECT_EQ(page->currentScanPathText()->text(), text("Security-1-5-2").toHtmlEscaped());
    EXPECT_EQ(page->safeText()->text(), text("Security-trojan-safe"));
    EXPECT_EQ(page->scanDisplayImageName(), "security_good");
    EXPECT_TRUE(page->safeUpdateButton()->isHidden());
    // With signatures present, the hits carry neither the remark about the built-in checks nor the
    // update button that the earlier scan with hits showed.
    finishedScan(QxTrojanMainController::QuickScan, {hit("a.dmg", "OSX/A")});
    EXPECT_FALSE(page->currentScanPathText()->text().contains(text("Security-trojan-built-in-only").toHtmlEscaped()));
    EXPECT_TRUE(page->hitsUpdateButton()->isHidden());
}

// The check-up works in steps, each a notification addressed to the page: the first only shows the
// scanning view without its cancel button and count, the second starts a quick scan. A stop or a
// clean may follow. The page answers through ScanProgressNotify, ScanEndNotify and CleanEndNotify.
TEST_F(TrojanPageTest, TheCheckUpHandshake) {
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    EXPECT_EQ(page->currenSelectedView(), page->scanView());
    EXPECT_TRUE(page->cancelButton()->isHidden());
    EXPECT_TRUE(page->scanCountText()->isHidden());
    EXPECT_FALSE(page->isScanning());
    // Notices for another participant are not the page's.
    QObject other;
    // The object of a notification names the participant it is meant for, and the page has to
    // react only to its own. Otherwise the page would begin scanning when another participant's
    // turn came.
    center.postNotificationName("StartScanNotify", &other);
    EXPECT_EQ(engine.quickScans, 0);
    center.postNotificationName("StartScanNotify", page.get());
    EXPECT_EQ(engine.quickScans, 1);
    EXPECT_TRUE(page->isScanning());
    EXPECT_FALSE(page->userScan());
    report([this] {
        page->scanTorjanProcess(0.5f, "OSX/Example");
        page->addTorjanPath(hit("c.pkg", "OSX/Example"));
    });
    endScan();
    // The end report is not passed on as progress, so the single report of 0.5 makes the only
    // ScanProgressNotify.
    ASSERT_EQ(count("ScanProgressNotify"), 1);
    const auto progress = std::find_if(notes.begin(), notes.end(),
                                       [](const vb::Notification& n) { return n.name == "ScanProgressNotify"; });
    EXPECT_EQ(progress->object, page.get());
    EXPECT_FLOAT_EQ(progress->userInfo.value("ScanProgressValue").toFloat(), 0.5f);
    EXPECT_EQ(progress->userInfo.value("ScanProgressItem").toString(), "OSX/Example");
    ASSERT_EQ(count("ScanEndNotify"), 1);
    // The end notification carries the number of hits, here the one hit reported above.
    EXPECT_EQ(
        std::find_if(notes.begin(), notes.end(), [](const vb::Notification& n) { return n.name == "ScanEndNotify"; })
            ->userInfo.value("ScanEndInfo")
            .toULongLong(),
        1u);
    EXPECT_EQ(scanLogs->scanLogsArray().constLast()->scanType, 0);

    // A check-up scan stopped from the home page is still logged as a quick scan.
    notes.clear();
    defaults.removeObjectForKey(QxKey::LastQuickScanTime);
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    center.postNotificationName("StartScanNotify", page.get());
    center.postNotificationName("StopScanNotify", page.get());
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(page->currenSelectedView(), page->mainView());
    // Counted after the stop and before the end report: the node is written when the scanner
    // reports its end, not when the stop is asked for. This differs from a scan the user stops,
    // which leaves no node.
    const qsizetype nodes = scanLogs->scanLogsArray().size();
    endScan();
    EXPECT_EQ(scanLogs->scanLogsArray().size(), nodes + 1);
    EXPECT_EQ(scanLogs->scanLogsArray().constLast()->scanType, 0);
    EXPECT_TRUE(defaults.contains("LastQuickScanTime"));
    EXPECT_EQ(count("ScanEndNotify"), 1);

    // The check-up's clean removes every hit, whatever its chosen action.
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    center.postNotificationName("StartScanNotify", page.get());
    const QList<QxTorjanResultItemsRef> hits = {hit("d1", "OSX/D"), hit("d2", "OSX/D"), hit("d3", "OSX/D")};
    // None of these choices is remove, so the three hits reaching the engine below prove that the
    // check-up's clean passes over the chosen actions.
    hits[0]->setTrojanProcess(QxTorjanResultItems::kActionIgnore);
    hits[1]->setTrojanProcess(QxTorjanResultItems::kActionQuarantine);
    hits[2]->setTrojanProcess(QxTorjanResultItems::kActionTrust);
    report([&] {
        for (const auto& h : hits) page->addTorjanPath(h);
    });
    endScan();
    notes.clear();
    center.postNotificationName("StartCleanNotify", page.get());
    ASSERT_EQ(engine.removals.size(), 1);
    EXPECT_EQ(engine.removals.at(0).size(), 3);
    // The value is the share one hit adds, not the total so far. Three reports of a third fill the
    // bar, and each is passed on as a ScanProgressNotify of its own.
    for (const auto& h : hits) page->killTorjansProgress(h, 1.0f / 3, true);
    page->killTorjansEnd();
    EXPECT_TRUE(page->resultItemArray().isEmpty());
    // No count of hits over the emptied list.
    EXPECT_EQ(page->currentScanPathText()->text(), text("Security-trojan-all-dealt-with").toHtmlEscaped());
    EXPECT_EQ(count("CleanEndNotify"), 1);
    EXPECT_EQ(count("ScanProgressNotify"), 3);
    // The check-up's clean is not an operation of the page itself, so the broker must not announce
    // one.
    EXPECT_EQ(count("UserScanNotify"), 0);
    // Without hits the check-up's clean ends at once.
    notes.clear();
    // The list is empty by now. The check-up still waits for an answer, so CleanEndNotify has to
    // come, without another call to the engine.
    center.postNotificationName("StartCleanNotify", page.get());
    EXPECT_EQ(count("CleanEndNotify"), 1);
    EXPECT_EQ(engine.removals.size(), 1);
}

// Progress is handed over coalesced: a burst of reports makes one hand-off
// with the latest value and item and the number of files; a hit splits the
// burst, and the end comes after the progress sent before it.
TEST_F(TrojanPageTest, ProgressReportsAreCoalescedAndHitsAndTheEndKeepTheirOrder) {
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    center.postNotificationName("StartScanNotify", page.get());
    report([this] {
        // The main thread is held in the join meanwhile, so all 500 reports gather into one
        // hand-off: the last value, 500 / 1000 = 0.5, the last item, /f500, and a file count of
        // 500.
        for (int i = 1; i <= 500; ++i) page->scanTorjanProcess(float(i) / 1000, QString("/f%1").arg(i));
    });
    ASSERT_EQ(count("ScanProgressNotify"), 1);
    EXPECT_EQ(page->scanFileCount(), 500u);
    EXPECT_EQ(page->curScanPath(), "/f500");
    EXPECT_FLOAT_EQ(page->scanProgressIndicator()->percentage(), 0.5f);

    notes.clear();
    const auto h = hit("e.zip", "OSX/E");
    report([&] {
        page->scanTorjanProcess(0.6f, "/g1");
        page->addTorjanPath(h);
        page->scanTorjanProcess(0.7f, "/g2");
        page->scanTorjanProcess(0.8f, "");  // an empty item is counted, not shown
        page->scanTorjanProcess(1.0f, QString());
    });
    QStringList order;
    for (const vb::Notification& n : notes)
        if (n.name == "ScanProgressNotify")
            order << QString::number(n.userInfo.value("ScanProgressValue").toFloat(), 'f', 1);
        else if (n.name == "ScanEndNotify")
            order << "end:" + n.userInfo.value("ScanEndInfo").toString();
    // The hit closes the first burst at 0.6. Then 0.7 and 0.8 merge into 0.8, and the end, with
    // its one hit, comes after them.
    EXPECT_EQ(order, (QStringList{"0.6", "0.8", "end:1"}));
    // 500 from the first burst and three from the second, the empty item among them. The end
    // report is not a file.
    EXPECT_EQ(page->scanCountText()->text(), text("Security-1-7-1") + "503");
    EXPECT_EQ(page->resultItemArray(), QList<QxTorjanResultItemsRef>{h});
}

// With a frame set, progress reaches the screen at most once a frame: the
// reports in between are gathered, a hit or the end takes the gathered progress
// along at once (in order), and the last report is shown once its frame is
// over even when nothing follows it.
TEST_F(TrojanPageTest, ProgressIsShownAtMostOnceAFrame) {
    const std::chrono::milliseconds frame(100);
    // The page from SetUp shows progress without a frame and is replaced. The handshake has to be
    // posted again after that, because the new page is at rest.
    page = makePage(frame);
    center.postNotificationName("ReadlyStartScanNotify", page.get());
    center.postNotificationName("StartScanNotify", page.get());
    auto progressShown = [this] {
        QStringList out;
        for (const vb::Notification& n : notes)
            if (n.name == "ScanProgressNotify")
                out << QString::number(n.userInfo.value("ScanProgressValue").toFloat(), 'f', 3);
        return out;
    };

    // A steady stream of reports, a hit in the middle.
    const auto h = hit("e.zip", "OSX/E");
    // Set by the scanner thread and read by the main thread in the wait below, hence atomic.
    std::atomic<bool> sent{false};
    const auto start = std::chrono::steady_clock::now();
    // report() can't be used here: it joins the thread before the main queue runs, so all reports
    // would merge into one and no frame would ever pass.
    std::thread scanner([&] {
        // At a millisecond or more for each report the stream lasts at least 400 ms, so it spans
        // several frames of 100 ms.
        for (int i = 1; i <= 400; ++i) {
            page->scanTorjanProcess(float(i) / 1000, QString("/f%1").arg(i));
            if (i == 200) page->addTorjanPath(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sent = true;
    });
    // The wait keeps the main queue running while the scanner thread sends. A count of 400 means
    // that the last report was shown, although nothing came after it to push it out.
    const bool shown =
        vb::dispatch::waitUntil([&] { return sent && page->scanFileCount() == 400; }, std::chrono::seconds(30));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT, because a failing ASSERT leaves the function, and destroying
    // a thread that is still joinable ends the whole program.
    scanner.join();
    ASSERT_TRUE(shown);
    const QStringList stream = progressShown();
    ASSERT_FALSE(stream.isEmpty());
    EXPECT_EQ(stream.constLast(), "0.400");
    EXPECT_EQ(page->curScanPath(), "/f400");
    EXPECT_EQ(page->resultItemArray(), QList<QxTorjanResultItemsRef>{h});
    // One hand-off a frame, one more that the hit closes, the first and the last.
    EXPECT_LE(stream.size(), elapsed / frame + 3) << stream.join(' ').toStdString();

    // A report right after a shown one waits for its frame, but a hit and the
    // end behind it take it along at once.
    notes.clear();
    report([&] {
        page->scanTorjanProcess(0.5f, "/g1");
        page->addTorjanPath(hit("f.zip", "OSX/F"));
        page->scanTorjanProcess(0.6f, "/g2");
        page->scanTorjanProcess(1.0f, QString());
    });
    QStringList order = progressShown();
    if (count("ScanEndNotify") == 1) order << "end";
    // The hit takes 0.5 along and the end takes 0.6, neither waiting for its frame. Without that,
    // 0.5 would be merged into 0.6 or the progress would come after the end.
    EXPECT_EQ(order, (QStringList{"0.500", "0.600", "end"}));
    EXPECT_EQ(page->resultItemArray().size(), 2);
}

TEST_F(TrojanPageTest, AnEmptyItemOfAQuickScanIsCountedButNotShown) {
    page->quickScanAction(nullptr);
    report([this] { page->scanTorjanProcess(0.1f, "OSX/Example"); });
    // A quick scan writes its item with the report itself. The clock is not advanced here, while
    // the path of a full scan waits for the timer.
    EXPECT_EQ(page->currentScanPathText()->text(), "OSX/Example");
    report([this] { page->scanTorjanProcess(0.2f, ""); });
    EXPECT_EQ(page->currentScanPathText()->text(), "OSX/Example");
    EXPECT_EQ(page->scanFileCount(), 2u);
}

TEST_F(TrojanPageTest, TheHitListSortsShowsTheActionsAndTakesTheChosenAction) {
    // Two sizes are equal, to show whether sorting keeps ties in order, and the detection names
    // differ in order by prefix and by last component: "Bad/Zulu" comes before "OSX/Example" as a
    // whole but after it by its last part.
    const auto a = hit("zeta.dmg", "OSX/Example", 300);
    const auto b = hit("alpha.dmg", "Bad/Zulu", 300);
    const auto c = hit("mid.dmg", "Apple", 100);
    finishedScan(QxTrojanMainController::FullScan, {a, b, c});
    QxTrojanOutlineView* list = page->torjanResultView();
    auto column = [&](int col) {
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r) out << list->model()->index(r, col).data().toString();
        return out;
    };
    // At creation: by file name, ascending, its indicator on the file column.
    EXPECT_EQ(column(1), (QStringList{"alpha.dmg", "mid.dmg", "zeta.dmg"}));
    EXPECT_EQ(list->sortIndicator(1), "NSAscendingSortIndicator");
    // Size twice: descending, then ascending; equal sizes keep their order.
    page->outlineViewDidClickTableColumn(QxTrojanMainController::FileSizeColumn);
    // A newly chosen column starts descending. The two files of 300 bytes keep the order they had
    // by name, alpha before zeta.
    EXPECT_EQ(column(1), (QStringList{"alpha.dmg", "zeta.dmg", "mid.dmg"}));
    EXPECT_EQ(list->sortIndicator(2), "NSDescendingSortIndicator");
    EXPECT_TRUE(list->sortIndicator(1).isEmpty());
    page->outlineViewDidClickTableColumn(QxTrojanMainController::FileSizeColumn);
    // Ascending is sorted anew, not turned round: reversing the rows would have put zeta before
    // alpha.
    EXPECT_EQ(column(1), (QStringList{"mid.dmg", "alpha.dmg", "zeta.dmg"}));
    EXPECT_EQ(list->sortIndicator(2), "NSAscendingSortIndicator");
    // Detection names by their last component: Apple, Example, Zulu (descending now).
    page->outlineViewDidClickTableColumn(QxTrojanMainController::TorjanNameColumn);
    EXPECT_EQ(column(0), (QStringList{"Bad/Zulu", "OSX/Example", "Apple"}));
    // The action column's header: key 0, nothing shown changes.
    page->outlineViewDidClickTableColumn(QxTrojanMainController::PrcoessColumn);
    // Key 0 sorts by nothing, so the rows stay as the detection names left them, and the indicator
    // remains on that column.
    EXPECT_EQ(page->results().scanResultOrder(), 0);
    EXPECT_EQ(column(0), (QStringList{"Bad/Zulu", "OSX/Example", "Apple"}));
    EXPECT_EQ(list->sortIndicator(0), "NSDescendingSortIndicator");

    // The action column: the action's number, its title, and the pop-up's choice.
    EXPECT_EQ(page->objectValue(0, 3).toInt(), 0);
    EXPECT_EQ(column(3).at(0), text("Security-trojan-act-0"));
    // The pop-up's choice applies to the row that was clicked last in the list. With no such row
    // the call must leave the hits alone.
    page->processChangeAction(1);  // no clicked row: nothing
    EXPECT_EQ(b->trojanProcess(), 0);
    // Row 0 is hit b after the sorting above, so a real click in its action column both marks the
    // row and opens the menu.
    const QPoint at = list->visualRect(list->model()->index(0, 3)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(page->actionMenu()->isVisible());
    const QList<QAction*> entries = page->actionMenu()->actions();
    ASSERT_EQ(entries.size(), 4);
    // Each entry carries its action number as data, and the numbers follow the order of the
    // entries.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries.at(i)->data().toInt(), i);
    // Triggering the entry from code does not close the menu as a mouse choice would, so it is
    // hidden by hand afterwards.
    entries.at(3)->trigger();
    page->actionMenu()->hide();
    EXPECT_EQ(b->trojanProcess(), QxTorjanResultItems::kActionTrust);
    EXPECT_EQ(column(3).at(0), text("Security-trojan-act-3"));
}

// One hit for each action shows where the clean sends it: remove to the engine, quarantine and
// trust to their stores straight away, ignore nowhere. The removal then stays open until the test
// reports its progress and its end.
TEST_F(TrojanPageTest, TheCleanRoutesEachHitByItsChosenAction) {
    const auto removeMe = hit("r.dmg", "OSX/R"), quarantineMe = hit("q.dmg", "OSX/Q"), trustMe = hit("t.dmg", "OSX/T"),
               ignoreMe = hit("i.dmg", "OSX/I");
    quarantineMe->setTrojanProcess(1);
    ignoreMe->setTrojanProcess(2);
    trustMe->setTrojanProcess(3);
    finishedScan(QxTrojanMainController::FullScan, {removeMe, quarantineMe, trustMe, ignoreMe});
    const qsizetype itemsBefore = scanLogs->scanLogsArray().constLast()->scanLogsItems().size();
    notes.clear();
    page->killTorjansAction(nullptr);
    ASSERT_EQ(engine.removals.size(), 1);
    EXPECT_EQ(engine.removals.at(0), QList<QxTorjanResultItemsRef>{removeMe});
    ASSERT_EQ(quarantine->allQuarantineItems().size(), 1);
    EXPECT_EQ(quarantine->allQuarantineItems().at(0)->originalPath, quarantineMe->path());
    ASSERT_EQ(trust->allTrustItems().size(), 1);
    EXPECT_EQ(trust->allTrustItems().at(0).value("TrustFilePath").toString(), trustMe->path());
    // The trusted hit's entry in the scan's node turns to trusted; the
    // quarantined one stays as found.
    const auto& items = scanLogs->scanLogsArray().constLast()->scanLogsItems();
    auto outcome = [&](const QxTorjanResultItemsRef& h) {
        for (const auto& item : items)
            if (item->filePath == h->path()) return item->operType;
        // -1 stands for no entry with this path, which is none of the outcomes expected here.
        return -1;
    };
    ASSERT_EQ(items.size(), itemsBefore);
    EXPECT_EQ(outcome(trustMe), QxScanLogsItem::kOperTrusted);
    EXPECT_EQ(outcome(quarantineMe), QxScanLogsItem::kOperFound);
    // What went away has left the list; the removal look shows.
    EXPECT_EQ(page->resultItemArray(), (QList<QxTorjanResultItemsRef>{ignoreMe, removeMe}));
    EXPECT_TRUE(page->isRemoving());
    EXPECT_FALSE(page->cancelButton()->isEnabled());
    EXPECT_FALSE(page->removeFileButon()->isEnabled());

    // Removal progress: a failure leaves the row and logs nothing; a success
    // takes the row away and logs it as removed.
    page->killTorjansProgress(removeMe, 0.5f, false);
    EXPECT_EQ(page->resultItemArray().size(), 2);
    EXPECT_EQ(outcome(removeMe), QxScanLogsItem::kOperFound);
    page->killTorjansProgress(removeMe, 0.5f, true);
    EXPECT_EQ(page->resultItemArray(), QList<QxTorjanResultItemsRef>{ignoreMe});
    EXPECT_EQ(outcome(removeMe), QxScanLogsItem::kOperRemoved);
    // Both reports added their 0.5, the failed one too: the bar measures hits dealt with, not
    // files removed.
    EXPECT_FLOAT_EQ(page->scanProgressIndicator()->percentage(), 1.0f);
    // In place before the end of the removal, so that a shut-down asked for there would be
    // counted. The box was not ticked, so none may come.
    QxTrojanShutDown::Recorder shutDown;
    page->killTorjansEnd();
    EXPECT_FALSE(page->isRemoving());
    EXPECT_TRUE(page->cancelButton()->isEnabled());
    EXPECT_EQ(defaults.objectForKey(QxKey::LastSecurityScanTime).toDateTime(), vb::now());
    EXPECT_EQ(names("UserScanNotify"), (QStringList{"false", "true"}));
    EXPECT_EQ(shutDown.calls, 0);
    // The headline counts the hit left, not those the scan found.
    EXPECT_TRUE(page->currentScanPathText()->text().contains(QStringLiteral(">1</span>")))
        << page->currentScanPathText()->text().toStdString();

    // Only ignored hits left: the clean does nothing.
    notes.clear();
    page->killTorjansAction(nullptr);
    EXPECT_EQ(engine.removals.size(), 1);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(page->resultItemArray().size(), 1);
}

TEST_F(TrojanPageTest, ACleanOfQuarantineAndTrustAloneEndsAtOnceAndShutsDownWhenTicked) {
    const auto q = hit("q.dmg", "OSX/Q"), t = hit("t.dmg", "OSX/T");
    q->setTrojanProcess(1);
    t->setTrojanProcess(3);
    // A hit whose quarantine fails (its file is gone) stays with its action.
    const auto gone = hit("gone.dmg", "OSX/G");
    gone->setTrojanProcess(1);
    // Deleted after hit() has created it and through its host path, since QFile knows nothing of
    // the sample system's paths.
    QFile::remove(vb::root::hostPath(gone->path()));
    finishedScan(QxTrojanMainController::FullScan, {q, t, gone});
    // Ticked only once the scan is over. Ticked while the scan ran, its end would have begun the
    // clean by itself.
    page->shutDownButton()->setState(1);
    notes.clear();
    QxTrojanShutDown::Recorder shutDown;
    // With nothing for the engine to remove there is no killTorjansEnd to wait for. The whole end,
    // with the stored time, the broker's notice and the shut-down, falls within this call.
    page->killTorjansAction(nullptr);
    EXPECT_TRUE(engine.removals.isEmpty());
    EXPECT_EQ(page->resultItemArray(), QList<QxTorjanResultItemsRef>{gone});
    EXPECT_EQ(gone->trojanProcess(), 1);
    EXPECT_TRUE(defaults.objectForKey(QxKey::LastSecurityScanTime).toDateTime().isValid());
    EXPECT_EQ(names("UserScanNotify"), (QStringList{"false", "true"}));
    EXPECT_EQ(shutDown.calls, 1);
}

TEST_F(TrojanPageTest, TheShutDownBoxAtTheEndOfAUserScan) {
    QxTrojanShutDown::Recorder shutDown;
    // Nothing found: the computer goes down at once.
    page->fullScanAction(nullptr);
    // Ticked after the start, because a scan begins with the box at 0. The second scan below ticks
    // it again for the same reason.
    page->shutDownButton()->setState(1);
    endScan();
    EXPECT_EQ(shutDown.calls, 1);
    EXPECT_TRUE(page->shutDownButton()->isHidden());

    // Hits: the clean runs as the page's own work and the shut-down follows its end.
    notes.clear();
    page->fullScanAction(nullptr);
    page->shutDownButton()->setState(1);
    const auto h = hit("s.dmg", "OSX/S");
    report([&] { page->addTorjanPath(h); });
    endScan();
    ASSERT_EQ(engine.removals.size(), 1);
    EXPECT_TRUE(page->userScan());
    EXPECT_TRUE(page->isRemoving());
    EXPECT_TRUE(page->cleanButton()->isHidden());
    // Still the call from the first scan: while hits are being removed the computer has to stay
    // on.
    EXPECT_EQ(shutDown.calls, 1);
    page->killTorjansProgress(h, 1.0f, true);
    page->killTorjansEnd();
    EXPECT_EQ(shutDown.calls, 2);
    // The clean began by itself but belongs to the user's scan, so the check-up's notifications
    // must stay out of it.
    EXPECT_EQ(count("CleanEndNotify"), 0);
    EXPECT_EQ(count("ScanProgressNotify"), 0);
    // Two beginnings and then two ends: the clean's operation begins before the scan's has ended,
    // so there is no moment between them at which the broker sees the page at rest.
    EXPECT_EQ(names("UserScanNotify"), (QStringList{"false", "false", "true", "true"}));
    EXPECT_FALSE(page->userScan());
}

TEST_F(TrojanPageTest, TheLastScanWarningTurnsAfterMoreThanSevenDays) {
    // 604800 seconds are 7 × 24 × 3600, exactly seven days, and still count as good. One second
    // more turns the warning on. The manual clock makes this edge exact.
    const std::pair<qint64, const char*> cases[] = {{604800, "security_good"}, {604801, "security_warning"}};
    for (const auto& [age, image] : cases) {
        defaults.setObject(vb::now().addSecs(-age), QxKey::LastSecurityScanTime);
        page->updateLastScanInfo();
        EXPECT_EQ(page->warningImageName(), image) << age;
    }
    EXPECT_EQ(page->warningText()->text(), text("Secuirty Warning"));
    // Without a stored time, as for a system never scanned, the page has to warn as well.
    defaults.removeObjectForKey(QxKey::LastSecurityScanTime);
    page->updateLastScanInfo();
    EXPECT_EQ(page->warningImageName(), "security_warning");
}

TEST_F(TrojanPageTest, TheUpdateLine) {
    // Never updated: a line of its own, no made-up date.
    EXPECT_EQ(page->lastUpdateText()->text(), text("Security-1-11-3"));
    const QDateTime stored(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC);
    defaults.setObject(stored, QxKey::LastSecurityUpdateTime);
    page->refreshUpdateInfo();
    EXPECT_EQ(page->lastUpdateText()->text(), text("Security-1-11") + "2026-01-02");

    page->checkUpdate(nullptr);
    EXPECT_EQ(engine.updates, 1);
    EXPECT_TRUE(page->updateButton()->isHidden());
    EXPECT_TRUE(page->isUpdateIndicatorAnimating());
    EXPECT_EQ(page->lastUpdateText()->text(), text("Security-1-11-1"));

    struct Case {
        bool ok;
        QDateTime date;
        QString shown;
        QDateTime storedAfter;
    };
    // Late on the last day of the year, in UTC. The time zone set in SetUp keeps the shown date at
    // 2026-12-31; a zone ahead of UTC would show the next day and year.
    const QDateTime fresh(QDate(2026, 12, 31), QTime(23, 0), Qt::UTC);
    // The rows build on each other: the same date as stored means there was nothing new, a later
    // date is shown and stored, and a failed update shows its message and keeps the later date
    // from the row before.
    const Case cases[] = {
        {true, stored, text("Security-50-2"), stored},
        {true, fresh, qxFillFormat(text("Security-1-11-2"), "2026-12-31"), fresh},
        {false, QDateTime(), text("Security-50-1"), fresh},
    };
    for (const Case& c : cases) {
        page->checkUpdate(nullptr);
        page->updateTrojanData(c.ok, c.date);
        // The result is handed to the page through the main queue, so the line changes only once
        // the queue has run.
        drain();
        EXPECT_EQ(page->lastUpdateText()->text(), c.shown);
        EXPECT_FALSE(page->isUpdateIndicatorAnimating());
        EXPECT_EQ(defaults.objectForKey(QxKey::LastSecurityUpdateTime).toDateTime(), c.storedAfter);
        // Two seconds later the date line is back, with its button.
        clock->advance(std::chrono::milliseconds(1999));
        drain();
        EXPECT_EQ(page->lastUpdateText()->text(), c.shown);
        // 1999 ms and this one make the full two seconds. The check just before it shows that the
        // message does not leave early.
        clock->advance(std::chrono::milliseconds(1));
        drain();
        EXPECT_EQ(page->lastUpdateText()->text(), text("Security-1-11") + c.storedAfter.toString("yyyy-MM-dd"));
        EXPECT_FALSE(page->updateButton()->isHidden());
    }
}

TEST_F(TrojanPageTest, TheQuarantineAndTrustListsLieOverThePageAndGiveItBack) {
    struct Case {
        std::function<void()> open;
        std::function<QxTrojanListController*()> list;
    };
    const Case cases[] = {
        {[this] { page->showQuarantineFiles(nullptr); }, [this] { return page->quarantineFileController(); }},
        {[this] { page->showTrustListFiles(nullptr); }, [this] { return page->trustFileController(); }},
    };
    for (const Case& c : cases) {
        c.open();
        // Asked for after the list was opened, so the controller looked at is the one now on the
        // screen.
        QxTrojanListController* list = c.list();
        EXPECT_EQ(list->view()->superview(), page->view());
        EXPECT_EQ(list->view()->frame(), page->mainView()->frame());
        EXPECT_TRUE(page->userScanView()->isHidden() && page->updateInfoView()->isHidden());
        // Closing the list takes its view off the page and shows again the two parts of the start
        // view that opening it had hidden.
        list->operaComplete(nullptr);
        EXPECT_EQ(list->view()->superview(), nullptr);
        EXPECT_FALSE(page->userScanView()->isHidden() || page->updateInfoView()->isHidden());
    }
}

// Every list of the security pages has the cleaner lists' cursor rule.
TEST_F(TrojanPageTest, EverySecurityListHasTheCursorRule) {
    QxLogsController logs(facade.get());
    // A list added to the security pages has to be entered here by hand, since the test does not
    // search for lists itself.
    QList<QxTrojanOutlineView*> lists = {page->torjanResultView(),
                                         page->quarantineFileController()->outlineView(),
                                         page->trustFileController()->outlineView(),
                                         logs.fileLogsOutlineView(),
                                         logs.scanLogsOutlineView(),
                                         logs.scanDetailOutline()};
    for (QxTrojanOutlineView* list : lists) EXPECT_NE(list->findChild<QxOutlineCursor*>(), nullptr);
}

TEST_F(TrojanPageTest, PicturesOfTheLooksMatchTheirReferences) {
    QStringList files;
    // The queue is drained before each picture so that pending changes are in it. The pictures are
    // gathered and compared together near the end, so one difference does not keep later ones from
    // being taken.
    auto shot = [&](const QString& name) {
        drain();
        files << writeSecurityShot(window->contentView(), "trojan-" + name);
    };
    defaults.setObject(vb::now().addDays(-1), QxKey::LastSecurityScanTime);
    defaults.setObject(QDateTime(QDate(2026, 5, 30), QTime(9, 0), Qt::UTC), QxKey::LastSecurityUpdateTime);
    page->updateLastScanInfo();
    page->refreshUpdateInfo();
    shot("start-good");
    defaults.removeObjectForKey(QxKey::LastSecurityScanTime);
    page->updateLastScanInfo();
    page->checkUpdate(nullptr);
    shot("start-warning-updating");
    // The update shown in the last picture is answered and its message given its two seconds, so
    // that the line is back to the date before the scans begin.
    page->updateTrojanData(false, {});
    clock->advance(std::chrono::seconds(2));

    page->quickScanAction(nullptr);
    report([this] { page->scanTorjanProcess(0.4f, "OSX/Example"); });
    // Seven seconds on the manual clock give the scan time in the picture a fixed value, 00:07.
    clock->advance(std::chrono::seconds(7));
    shot("scanning-quick");
    endScan();
    page->fullScanAction(nullptr);
    report([this] { page->scanTorjanProcess(0.6f, "/Users/tester/Documents/report.txt"); });
    // Besides setting the time to 01:05, the advance lets the timer write the current path, which
    // in a full scan does not appear with the report.
    clock->advance(std::chrono::seconds(65));
    shot("scanning-full");
    endScan();
    shot("nothing-found");
    engine.signatures = false;
    finishedScan(QxTrojanMainController::QuickScan, {});
    shot("no-signatures");
    engine.signatures = true;
    const auto a = hit("invoice.zip", "OSX/Example", 2048), b = hit("setup.dmg", "Mac.Trojan.Sample", 1 << 20);
    // Different actions for the two hits, so that the picture of the list shows more than one
    // action title.
    b->setTrojanProcess(1);
    finishedScan(QxTrojanMainController::FullScan, {a, b});
    shot("finished-hits");
    // Both set back to remove, so the clean hands both to the engine and the picture can show one
    // row gone and the bar at half.
    a->setTrojanProcess(0);
    b->setTrojanProcess(0);
    page->killTorjansAction(nullptr);
    page->killTorjansProgress(a, 0.5f, true);
    shot("removing");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/trojan"));
    // Ends the removal after the comparison, so the page is not torn down in the middle of it. The
    // comparison is an EXPECT, so this line is reached even when a picture differs.
    page->killTorjansEnd();
}

}  // namespace
