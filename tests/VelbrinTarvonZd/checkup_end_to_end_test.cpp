// A whole check-up from the home page over a generated sample Mac system: a
// cleaner page that runs the real cleaner engine (scan, removal lists and the
// core library's removal) and a scripted trojan page take part; the page goes
// from the start through scanning to its result, and the clean removes the
// junk from the disk.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The cleaner page as a check-up participant, over the real engine: it scans
// the kinds the check-up covers, reports the junk's bytes, and on cleaning
// removes everything found through the core library (the mode the location
// sheet stored).
class EngineCleanerPage : public QxCleanerViewController, public QxCleanerManagerDelegate {
public:
    EngineCleanerPage(vb::UserDefaults& defaults, vb::NotificationCenter& center, QxUserOperManager& broker)
        : QxCleanerViewController(nullptr, defaults),
          defaults_(defaults),
          center_(center),
          broker_(broker),
          exclude_(defaults, center),
          manager_(exclude_) {
        manager_.setDelegate(this);
        manager_.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
        center.addObserver(this, "StartScanNotify", this, [this](const vb::Notification&) {
            kinds_ = int(defaults_.integerForKey("QuickScanFlags")) & QxCleanerScanAll;
            manager_.startScan(kinds_);
        });
        center.addObserver(this, "StartCleanNotify", this, [this](const vb::Notification&) { clean(); });
        broker.updateOperObjs(this);
    }
    ~EngineCleanerPage() override { center_.removeObserver(this); }

    void refreshDataView(int) override {}
    bool progressRate(int, float value) override {
        broker_.postProgressInfo(std::min(value, 1.0f), QString(), this);
        return false;
    }
    void scanEnd(int) override {
        if (manager_.scanningKinds() & kinds_) return;
        broker_.scanEndInfo(QVariant::fromValue(quint64(manager_.logCacheSize())), this);
    }
    void clean() {
        QStringList paths;
        removable = manager_.removeLogsCache(paths);
        found = paths;
        const int mode = defaults_.integerForKey("SettingCleanupLocationFlag") == 1 ? 1 : 3;
        const QxCleanReport report = QxCoreFunction::shareCoreFuction()->startClean(paths, {}, nullptr, mode);
        broker_.cleanEndInfo(QVariant::fromValue(quint64(removable)), this);
        (void)report;
    }

    QStringList found;
    std::uint64_t removable = 0;

private:
    vb::UserDefaults& defaults_;
    vb::NotificationCenter& center_;
    QxUserOperManager& broker_;
    QxExcludeManager exclude_;
    QxCleanerManager manager_;
    int kinds_ = 0;
};

TEST(CheckupEndToEnd, ScanFindsTheSampleSystemsJunkAndTheCleanRemovesIt) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());

    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    defaults.setInteger(QxCleanerScanLogsCaches | 0x40, "QuickScanFlags");
    defaults.setInteger(2, "SettingCleanupLocationFlag");
    vb::NotificationCenter center;
    QxUserOperManager broker(center);
    QxHeaderViewController header;
    QxNoviceIntroduct guide(defaults);
    QxHomeViewController home("QxHomeViewController", defaults, &header, &center);
    home.setGuide(&guide);
    home.loadView();

    EngineCleanerPage cleaner(defaults, center, broker);
    // The trojan page: two found, nothing left after its clean.
    QObject trojan;
    broker.updateOperObjs(&trojan);
    center.addObserver(&trojan, "StartScanNotify", &trojan,
                       [&](const vb::Notification&) { broker.scanEndInfo(qint64(2), &trojan); });
    center.addObserver(&trojan, "StartCleanNotify", &trojan,
                       [&](const vb::Notification&) { broker.cleanEndInfo(QVariant(), &trojan); });

    emit home.scanAllButton()->clicked(home.scanAllButton());
    ASSERT_EQ(home.cleanerStatEnum(), QxHomeViewController::ScanningState);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home.cleanerStatEnum() != QxHomeViewController::ScanningState; },
                                        std::chrono::seconds(60)));
    ASSERT_EQ(home.cleanerStatEnum(), QxHomeViewController::FoundState);
    const quint64 junk = home.cleanEndItem().toULongLong();
    EXPECT_GT(junk, 0u);
    EXPECT_EQ(home.trojanEndItem().toLongLong(), 2);
    EXPECT_TRUE(home.progressTextField()->stringValue().contains(convertSizeByB(junk)));

    // Clean: every path found is gone from the disk, and the page is back at the start.
    emit home.cleanButton()->clicked(home.cleanButton());
    home.sureRemove(nullptr);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home.cleanerStatEnum() == QxHomeViewController::StartState; },
                                        std::chrono::seconds(60)));
    ASSERT_FALSE(cleaner.found.isEmpty());
    EXPECT_EQ(cleaner.removable, junk);
    for (const QString& path : cleaner.found)
        EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    EXPECT_TRUE(home.progressTextField()->stringValue().startsWith(
        vb::localString("Home-1-2-4", kApp).replace("%@", convertSizeByB(junk))));
    center.removeObserver(&trojan);
}

}  // namespace
