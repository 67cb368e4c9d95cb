// A whole check-up from the home page over a generated sample Mac system: the
// real cleaner section over the real cleaner engine (scan, removal lists and
// the core library's removal on its thread) and a scripted trojan page take part; the page goes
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

// The junk paths the engine would take for a clean of logs and caches: the
// checked children of its groups.
QStringList checkedLogsCachePaths(QxCleanerManager& manager) {
    QStringList paths;
    for (const QxLogCachesItemPtr& group : manager.logsCacheArray())
        for (const QxCleanDataItemPtr& child : group->realSubItems())
            if (child->checkStat() == 1) paths << child->filePath();
    return paths;
}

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

    // The real cleaner section over an engine of its own.
    QxExcludeManager exclude(defaults, center);
    QxCleanerManager engine(exclude);
    engine.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    QxCleanerServices services;
    services.engine = &engine;
    services.broker = &broker;
    services.center = &center;
    services.sendExperience = [](int, qint64) {};
    QxCleanerViewController cleaner(defaults, services);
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

    const QStringList found = checkedLogsCachePaths(engine);

    // Clean: every path found is gone from the disk, and the page is back at the start.
    emit home.cleanButton()->clicked(home.cleanButton());
    home.sureRemove(nullptr);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home.cleanerStatEnum() == QxHomeViewController::StartState; },
                                        std::chrono::seconds(60)));
    ASSERT_FALSE(found.isEmpty());
    for (const QString& path : found) EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    // The section announced its statistics ("RefreshLastCleanerInfo"): the
    // home page shows the junk removed so far.
    EXPECT_TRUE(home.progressTextField()->stringValue().contains(convertSizeByB(junk)))
        << home.progressTextField()->stringValue().toStdString();
    // The statistics of the clean, in the preferences file.
    ASSERT_TRUE(defaults.synchronize());
    vb::UserDefaults stored(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    EXPECT_EQ(stored.objectForKey("LastCleanerSize1").toULongLong(), junk);
    EXPECT_EQ(stored.objectForKey("LastCleanerSize").toULongLong(), junk);
    EXPECT_GT(stored.doubleForKey("LastCleanerTime"), 0.0);
    center.removeObserver(&trojan);
}

}  // namespace
