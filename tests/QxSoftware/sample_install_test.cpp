// End to end against the stand-in services: updates offered as a zip archive,
// a disk image, a disk image with a licence agreement and an installer
// package download and install into the sample system's "/Applications",
// through the stand-ins of hdiutil, ditto and installer, and the inventory
// then lists the new versions.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/values/plist.h"
#include "tests/QxSoftware/sample_services.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

using namespace std::chrono_literals;

namespace {

// Plants four small applications at version 1.0, has all four updated to 1.1 at the same time, and
// checks the result in three places: the record, the Info.plist on disk and a fresh inventory. The
// records returned by the query carry the whole flow, from startDownload() to installFinish(),
// while the store, helpers and list declared before the start stay alive. The installer hook is
// not replaced here, so the bundles in the fixture root really change. The inventory is built
// last, because it has to scan the folders after the installs.
TEST(SampleInstall, ZipImageLicensedImageAndPackageUpdatesInstallAndTheInventoryShowsThem) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    const vb::samplemac::Summary planted = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    // Four applications the stand-in offers an update for (it offers one for
    // every identifier whose digest starts with an even byte).
    QList<QxSoftRef> installed;
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
                             "juliet", "kilo", "lima"}) {
        const QString identifier = QStringLiteral("com.example.") + name;
        if (quint8(QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Md5)[0]) % 2) continue;
        QString folder = QString::fromLatin1(name);
        // Only the folder name is capitalised: "alpha" gives "/Applications/Alpha.app" with the
        // identifier "com.example.alpha".
        folder[0] = folder[0].toUpper();
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        spec.shortVersion = "1.0";
        root.appBundle("/Applications/" + folder + ".app", spec);
        installed.append(QxSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/" + folder + ".app")));
        ASSERT_TRUE(installed.last());
        // The twelve names are a supply to choose from; the loop ends at the fourth match, and the
        // check below fails if the names run out first.
        if (installed.size() == 4) break;
    }
    ASSERT_EQ(installed.size(), 4);

    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    // The query below uses the addresses loaded here, so this has to come first.
    vb::test::ScopedServiceAddresses addresses(root.plist("/service-addresses.plist", services.settings()));

    std::optional<QxInstallSoftList> updates;
    bool answered = false;
    QxWebQuery::queryUpdateWithType(installed, [&](std::optional<QxInstallSoftList> list, bool) {
        updates = std::move(list);
        answered = true;
    });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answered; }, 30s));
    ASSERT_TRUE(updates);
    ASSERT_EQ(updates->size(), 4);
    QStringList kinds;
    // Takes everything after the first "-1.1.", so a link ending in "-1.1.sla.dmg" gives
    // "sla.dmg", where a plain file suffix would give "dmg" and hide the licensed image.
    for (const QxInstallSoftRef& soft : *updates) kinds << soft->downLink().section("-1.1.", 1);
    EXPECT_EQ(kinds, QStringList({"zip", "dmg", "sla.dmg", "pkg"}));

    QxInstallSoft::setUsageSender([] {});
    QxConfigManager store(root.host("~/Library/Preferences/com.velbrin.software.config.plist"));
    vb::UserDefaults defaults("com.velbrin.tarvon", {});
    QxDownHelper downloads(true);
    QxInstallHelper installs(true);
    QxDownFileManger files(&store, &defaults, QxWebDataCache(root.host("~/icons")), true);
    // All four are started before any wait, so their downloads and installs may overlap.
    for (const QxInstallSoftRef& soft : *updates) soft->startDownload();
    ASSERT_TRUE(vb::dispatch::waitUntil(
        [&] {
            // A failure counts as an end too, so one bad update does not use up the whole time
            // limit; the loop below then tells which record failed.
            for (const QxInstallSoftRef& soft : *updates)
                if (!soft->installFinish() && !soft->installFailed() && !soft->downFailed()) return false;
            return true;
        },
        120s))
        << "the installations never ended";
    for (const QxInstallSoftRef& soft : *updates) {
        SCOPED_TRACE(soft->downLink().toStdString());
        EXPECT_TRUE(soft->installFinish());
        EXPECT_EQ(soft->version(), "1.1");
        // Read from the disk, so the new version does not rest on the record's word alone.
        const QVariantMap info = vb::readPlistDict(root.host(soft->bundlePath() + "/Contents/Info.plist"));
        EXPECT_EQ(info.value("CFBundleShortVersionString"), "1.1");
        EXPECT_EQ(info.value("CFBundleIdentifier"), soft->bundleID());
    }
    // A mount point left behind would be listed here. The list is also empty if the folder does
    // not exist.
    EXPECT_EQ(QDir(root.host("/Volumes")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{})
        << "every image was ejected";

    // A new inventory lists the new versions.
    QxDaemonConnection link;
    QxLocalManager inventory(&link);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !inventory.loadingWithFlag(QxSoftKindApplication); }, 60s));
    // An application absent from the inventory would skip the version check silently, so matches
    // are counted: one missing gives 3, one listed twice gives 5.
    int listed = 0;
    for (const auto& soft : inventory.softsWithFlag(QxSoftKindApplication).value_or(QxSoftList{}))
        for (const QxInstallSoftRef& update : *updates)
            if (soft->bundleID() == update->bundleID()) {
                EXPECT_EQ(soft->version(), "1.1") << soft->bundleID().toStdString();
                ++listed;
            }
    EXPECT_EQ(listed, 4);

    QxInstallSoft::setUsageSender({});
}

}  // namespace
