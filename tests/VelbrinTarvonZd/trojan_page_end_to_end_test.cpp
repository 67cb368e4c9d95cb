// The trojan page end to end on a generated small sample Mac system with its
// planted trojans, over the real scanner, removal engine and stores: a full
// scan finds exactly the planted files and the family finding; a clean with
// one hit each marked remove, quarantine, trust and ignore reaches the disk
// (the file gone, the file in "trojan_Quarantine" with its "info.list" record,
// the file under "TrustFileKey" in the preferences file, the file left, the
// scan's node in "qxScan.logs"); a new full scan no longer reports the trusted
// file; a dropped folder's scan is logged as a dropped-path scan. The
// signature update against the stand-in services fetches the offered database
// and the update line shows the list's date.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"
#include "tools/services/services.h"
#include "tools/sigdb/sigdb.h"

#include <QLabel>
#include <QTemporaryDir>

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
const QString kProduct = QStringLiteral("/Users/tester/Library/Application Support/Velbrin");
const QString kPrefs = QStringLiteral("/Users/tester/Library/Preferences/com.velbrin.tarvon.plist");

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

TEST(TrojanPageEndToEnd, ScanCleanAndScanAgainOnTheSampleSystem) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    const auto generated = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(generated.ok()) << generated.error.toStdString();
    const auto planted = vb::samplemac::plantTrojans({.root = root.root(), .login = "tester", .records = 50});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
    ASSERT_GE(planted.files.size(), 4);

    auto instant = std::make_shared<vb::test::InstantClock>();
    vb::ScopedClock scoped(instant);  // the scan's pauses pass at once
    vb::UserDefaults defaults(kApp, root.host(kPrefs));
    defaults.setInteger(60, QxKey::LogsKeepDay);
    root.folder(kProduct + "/Logs");
    const QString logFile = kProduct + "/Logs/qxScan.logs";
    QxScanLogsOper scanLogs(defaults, root.host(logFile));
    qxsecurity::QxFileMonLogsOper fileMon([](const QString&, const QVariantList&) { return vb::CallResult{}; });
    QxSecurityLogsManager facade(scanLogs, fileMon);
    QxQuarantineFileManager quarantine(kProduct + "/trojan_Quarantine");
    QxTrustFileManager trust(defaults);
    vb::NotificationCenter center;
    QxUserOperManager broker(center);
    QxTrojanServices services;
    services.broker = &broker;
    services.center = &center;
    services.logs = &facade;
    services.quarantine = &quarantine;
    services.trust = &trust;
    services.countUsage = [](const QString&) {};
    services.sendExperience = [](qint64) {};
    QxTrojanMainController page(defaults, services);

    auto fullScan = [&] {
        page.fullScanAction(nullptr);
        EXPECT_TRUE(page.isScanning());
        return vb::test::waitUntil([&] { return !page.isScanning(); }, std::chrono::seconds(120),
                                   "the full scan's end");
    };
    auto found = [&](bool family) {
        QStringList paths;
        for (const QxTorjanResultItemsRef& hit : page.resultItemArray())
            if (hit->spec() == family) paths << hit->path();
        return sorted(paths);
    };

    ASSERT_TRUE(fullScan());
    EXPECT_EQ(found(false), sorted(planted.files));
    EXPECT_EQ(found(true), sorted(planted.familyPaths));
    EXPECT_EQ(scanLogs.scanLogsArray().constLast()->scanType, QxScanLogsNode::kFullScan);

    // One hit each to remove, quarantine, trust and ignore; the family finding ignored.
    const QString removed = planted.files.at(0), quarantined = planted.files.at(1), trusted = planted.files.at(2),
                  ignored = planted.files.at(3);
    for (const QxTorjanResultItemsRef& hit : page.resultItemArray()) {
        const QString path = hit->path();
        hit->setTrojanProcess(path == removed       ? QxTorjanResultItems::kActionRemove
                              : path == quarantined ? QxTorjanResultItems::kActionQuarantine
                              : path == trusted     ? QxTorjanResultItems::kActionTrust
                                                    : QxTorjanResultItems::kActionIgnore);
    }
    page.killTorjansAction(nullptr);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !page.isRemoving(); }, std::chrono::seconds(60), "the removal's end"));

    EXPECT_FALSE(QFileInfo::exists(root.host(removed)));
    EXPECT_FALSE(QFileInfo::exists(root.host(quarantined)));
    EXPECT_TRUE(QFileInfo::exists(root.host(trusted)));
    EXPECT_TRUE(QFileInfo::exists(root.host(ignored)));
    // The quarantine on the disk: the file in its folder and its record.
    const QVariantList records = vb::readPlistFile(root.host(kProduct + "/trojan_Quarantine/info.list")).value.toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).toMap().value("originalPath").toString(), quarantined);
    ASSERT_EQ(quarantine.allQuarantineItems().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(root.host(quarantine.allQuarantineItems().at(0)->filePath)));
    EXPECT_TRUE(quarantine.allQuarantineItems().at(0)->filePath.startsWith(kProduct + "/trojan_Quarantine/"));
    // The trust list, in the preferences file.
    const QVariantList trustRecords = vb::readPlistFile(root.host(kPrefs)).value.toMap().value("TrustFileKey").toList();
    EXPECT_EQ(trustRecords.size(), 1);
    ASSERT_EQ(trust.allTrustItems().size(), 1);
    EXPECT_EQ(trust.allTrustItems().at(0).value("TrustFilePath").toString(), trusted);
    // The scan's node in the scan log on the disk, with the outcomes.
    const QVariantList nodes = vb::readPlistFile(root.host(logFile)).value.toList();
    ASSERT_EQ(nodes.size(), 1);
    QMap<QString, int> outcomes;
    for (const auto& node : scanLogs.scanLogsArray())
        for (const auto& item : node->scanLogsItems()) outcomes[item->filePath] = item->operType;
    EXPECT_EQ(outcomes.value(removed, -1), QxScanLogsItem::kOperRemoved);
    EXPECT_EQ(outcomes.value(trusted, -1), QxScanLogsItem::kOperTrusted);
    EXPECT_EQ(outcomes.value(ignored, -1), QxScanLogsItem::kOperFound);
    EXPECT_TRUE(defaults.objectForKey(QxKey::LastSecurityScanTime).toDateTime().isValid());
    // What stays in the list: the ignored hits.
    for (const QxTorjanResultItemsRef& hit : page.resultItemArray())
        EXPECT_EQ(hit->trojanProcess(), QxTorjanResultItems::kActionIgnore) << hit->path().toStdString();

    // Scanning again: the trusted file is no hit any more, the ignored one still is.
    ASSERT_TRUE(fullScan());
    EXPECT_FALSE(found(false).contains(trusted));
    EXPECT_FALSE(found(false).contains(removed));
    EXPECT_TRUE(found(false).contains(ignored));

    // A dropped folder: its scan starts a second later and is logged as a dropped-path scan.
    {
        vb::ScopedClock real(nullptr);
        page.backToMainView(nullptr);
        page.fileDragEnd({QFileInfo(ignored).path()});
        ASSERT_TRUE(vb::test::waitUntil([&] { return page.isScanning(); }, std::chrono::seconds(10),
                                        "the dropped folder's scan to start"));
        ASSERT_TRUE(vb::test::waitUntil([&] { return !page.isScanning(); }, std::chrono::seconds(120),
                                        "the dropped folder's scan to end"));
    }
    EXPECT_EQ(scanLogs.scanLogsArray().constLast()->scanType, QxScanLogsNode::kPathScan);
    EXPECT_TRUE(found(false).contains(ignored));
}

TEST(TrojanPageEndToEnd, TheUpdateFetchesTheOfferedDatabaseAndShowsTheListsDate) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    ASSERT_TRUE(vb::samplemac::generate({.root = root.root(), .login = "tester"}).ok());
    const auto planted = vb::samplemac::plantTrojans({.root = root.root(), .login = "tester", .records = 5});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    // The stand-in services offer a newer edition of the sample's database.
    QTemporaryDir served;
    QFile sample(served.filePath("sample.bin"));
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.write("bytes of a newer finding");
    sample.close();
    ASSERT_TRUE(vb::sigdb::write(served.filePath("samplemac.sql"), {"SampleMac", "1.1"},
                                 {{"OSX/Newer", served.filePath("sample.bin")}}));
    const QDateTime listDate(QDate(2026, 3, 4), QTime(8, 0), Qt::UTC);
    ASSERT_TRUE(vb::sigdb::writeUpdateList(served.path(), "update.list", listDate));
    vb::services::StandInOptions options;
    options.signatureFolder = served.path();
    vb::services::ServiceStandIn services(options);
    ASSERT_TRUE(services.listen(0));
    const QString settings = root.plist("/services.plist", services.settings());
    const QByteArray previous = qgetenv(QxGlobalManager::SettingsEnvironment);
    qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(settings));
    QxGlobalManager::sharedManager()->reload();

    vb::UserDefaults defaults(kApp, root.host(kPrefs));
    vb::NotificationCenter center;
    QxTrojanServices trojanServices;
    trojanServices.center = &center;
    QxTrojanMainController page(defaults, trojanServices);
    page.view();
    page.checkUpdate(nullptr);
    const bool answered =
        vb::test::waitUntil([&] { return page.lastUpdateText()->text().contains(QStringLiteral("2026-03-04")); },
                            std::chrono::seconds(30), "the update line with the list's date");
    qputenv(QxGlobalManager::SettingsEnvironment, previous);
    QxGlobalManager::sharedManager()->reload();
    ASSERT_TRUE(answered) << page.lastUpdateText()->text().toStdString();
    EXPECT_EQ(defaults.objectForKey(QxKey::LastSecurityUpdateTime).toDateTime(), listDate);
    const auto info = QxSqliteManager::dataBaseForPath(vb::root::productFolder() + "/samplemac.sql");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version(), "1.1");
}

}  // namespace
