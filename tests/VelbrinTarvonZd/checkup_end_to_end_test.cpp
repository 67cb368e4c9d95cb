// A whole check-up from the home page over a generated sample Mac system with
// its planted trojans: the real cleaner section over the real cleaner engine
// (scan, removal lists and the core library's removal on its thread) and the
// real trojan page over the real scanner and removal engine take part; the
// page goes from the start through scanning to its result, and the clean
// removes the junk and the trojans' findings from the disk.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"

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
    const auto planted = vb::samplemac::plantTrojans({.root = root.root(), .login = "tester", .records = 50});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
    ASSERT_FALSE(planted.familyPaths.isEmpty());

    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    defaults.setInteger(QxCleanerScanLogsCaches | QxQuickScanTrojans, QxKey::QuickScanFlags);
    defaults.setInteger(2, QxKey::SettingCleanupLocationFlag);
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
    // The trojan page over the real scanner and removal engine, its stores on the root.
    defaults.setInteger(60, QxKey::LogsKeepDay);
    const QString product = QStringLiteral("/Users/tester/Library/Application Support/Velbrin");
    root.folder(product + "/Logs");
    QxScanLogsOper scanLogs(defaults, root.host(product + "/Logs/qxScan.logs"));
    qxsecurity::QxFileMonLogsOper fileMon([](const QString&, const QVariantList&) { return vb::CallResult{}; });
    QxSecurityLogsManager facade(scanLogs, fileMon);
    QxQuarantineFileManager quarantine(product + "/trojan_Quarantine");
    QxTrustFileManager trust(defaults);
    QxTrojanServices trojanServices;
    trojanServices.broker = &broker;
    trojanServices.center = &center;
    trojanServices.logs = &facade;
    trojanServices.quarantine = &quarantine;
    trojanServices.trust = &trust;
    trojanServices.countUsage = [](const QString&) {};
    trojanServices.sendExperience = [](qint64) {};
    QxTrojanMainController trojan(defaults, trojanServices);

    emit home.scanAllButton()->clicked(home.scanAllButton());
    ASSERT_EQ(home.cleanerStatEnum(), QxHomeViewController::ScanningState);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home.cleanerStatEnum() != QxHomeViewController::ScanningState; },
                                        std::chrono::seconds(60)));
    ASSERT_EQ(home.cleanerStatEnum(), QxHomeViewController::FoundState);
    const quint64 junk = home.cleanEndItem().toULongLong();
    EXPECT_GT(junk, 0u);
    // The check-up's trojan scan is the family checks: it finds the planted family.
    EXPECT_EQ(home.trojanEndItem().toLongLong(), planted.familyPaths.size());
    EXPECT_EQ(trojan.resultItemArray().size(), planted.familyPaths.size());
    EXPECT_EQ(scanLogs.scanLogsArray().constLast()->scanType, QxScanLogsNode::kQuickScan);
    EXPECT_TRUE(home.progressTextField()->stringValue().contains(convertSizeByB(junk)));

    const QStringList found = checkedLogsCachePaths(engine);

    // Clean: every path found is gone from the disk, and the page is back at the start.
    emit home.cleanButton()->clicked(home.cleanButton());
    home.sureRemove(nullptr);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return home.cleanerStatEnum() == QxHomeViewController::StartState; },
                                        std::chrono::seconds(60)));
    ASSERT_FALSE(found.isEmpty());
    for (const QString& path : found) EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    // The trojans' findings are gone from the disk and from the page.
    for (const QString& path : planted.familyPaths)
        EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    EXPECT_TRUE(trojan.resultItemArray().isEmpty());
    // The section announced its statistics ("RefreshLastCleanerInfo"): the
    // home page shows the junk removed so far.
    EXPECT_TRUE(home.progressTextField()->stringValue().contains(convertSizeByB(junk)))
        << home.progressTextField()->stringValue().toStdString();
    // The statistics of the clean, in the preferences file.
    ASSERT_TRUE(defaults.synchronize());
    vb::UserDefaults stored(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    EXPECT_EQ(stored.objectForKey(QxKey::LastCleanerSize1).toULongLong(), junk);
    EXPECT_EQ(stored.objectForKey(QxKey::LastCleanerSize).toULongLong(), junk);
    EXPECT_GT(stored.doubleForKey(QxKey::LastCleanerTime), 0.0);
}

}  // namespace
