// End to end against the stand-in services: an update offered for an
// application of a generated sample system downloads into the user's
// Downloads folder, a stopped download goes on from its partial file, and a
// new list reading the settings store lists both files again.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "tests/QxSoftware/sample_services.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SampleDownload, AnOfferedUpdateDownloadsIntoDownloadsAndIsListedAgainAfterARestart) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    const vb::samplemac::Summary planted = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    vb::test::ScopedServiceAddresses addresses(root.plist("/service-addresses.plist", services.settings()));

    QList<QxSoftRef> installed;
    for (const QString& path : planted.software.value(QxSoftKindApplication))
        if (QxSoftRef soft = QxSoft::softWithBundle(vb::Bundle::fromMacPath(path))) installed.append(soft);
    std::optional<QxInstallSoftList> updates;
    bool answered = false;
    // An answer may carry no list, so `answered` ends the wait and `updates` is checked
    // separately.
    QxWebQuery::queryUpdateWithType(installed, [&](std::optional<QxInstallSoftList> list, bool) {
        updates = std::move(list);
        answered = true;
    });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answered; }, 30s));
    ASSERT_TRUE(updates);
    ASSERT_GE(updates->size(), 2);

    QxInstallSoft::setUsageSender([] {});
    // Reports success without unpacking anything, so the install step ends well and this test is
    // about downloads only.
    QxInstallSoft::setInstaller([](const QString&, const QString&) { return true; });
    const QString storeFile = root.host("~/Library/Preferences/com.velbrin.software.config.plist");
    vb::UserDefaults defaults("com.velbrin.tarvon", {});
    {
        // `files` takes a pointer to `store`, so the store is declared first and destroyed last.
        QxConfigManager store(storeFile);
        QxDownHelper downloads(true);
        QxInstallHelper installs(true);
        QxDownFileManger files(&store, &defaults, QxWebDataCache(root.host("~/icons")), true);

        const QxInstallSoftRef whole = updates->at(0);
        whole->startDownload();
        // Without this check, the wait below could pass at once because nothing had started.
        ASSERT_TRUE(whole->downloading());
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !whole->downloading(); }, 30s));
        ASSERT_TRUE(whole->downFinish()) << (whole->downError() ? whole->downError()->text().toStdString() : "");
        const QString name = QxDownloadWebService::plainFileName(QUrl(whole->downLink()));
        EXPECT_EQ(whole->downFilePath(), "/Users/tester/Downloads/" + name);
        const QByteArray archive = readFile(root.host(whole->downFilePath()));
        // These four bytes open a zip archive, so an error page saved under the right name would
        // fail here.
        EXPECT_TRUE(archive.startsWith("PK\x03\x04"));
        EXPECT_EQ(whole->downFileSize(), std::uint64_t(archive.size()));

        // A download stopped earlier: its partial file is continued, not started over.
        const QxInstallSoftRef stopped = updates->at(1);
        // Fetches the same link separately, as the reference for the resumed file's size and tail.
        QxWebService direct;
        direct.setUrl(stopped->downLink());
        const QByteArray full = direct.startSynchronous();
        ASSERT_GT(full.size(), 100);
        const QString partialName = QxDownloadWebService::plainFileName(QUrl(stopped->downLink())) + ".part";
        // The filler differs from the archive's real start, so a restart from zero would show. For
        // a 5000-byte file the result must be 100 K's followed by bytes 100 to 4999, again 5000 in
        // all.
        const QByteArray kept = QByteArray(100, 'K');  // what "arrived" before the stop
        root.file("~/Downloads/" + partialName, kept);
        stopped->setTempFilePath("/Users/tester/Downloads/" + partialName);
        stopped->setDownStop(true);
        stopped->startDownload();
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return stopped->downFinish() || stopped->downFailed(); }, 30s));
        ASSERT_TRUE(stopped->downFinish());
        const QByteArray resumed = readFile(root.host(stopped->downFilePath()));
        EXPECT_EQ(resumed.size(), full.size());
        EXPECT_TRUE(resumed.startsWith(kept)) << "the download went on from the partial file";
        EXPECT_EQ(resumed.mid(100), full.mid(100));
        EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/" + partialName)));

        // Newest first: `stopped` was started after `whole`.
        EXPECT_EQ(files.downItemArray(), (QxInstallSoftList{stopped, whole}));
        // Installed (the installer is a stand-in here): the entries now carry the new version.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return stopped->installFinish() && whole->installFinish(); }, 30s));
        // Saved only after both installs ended, so the file holds the new versions compared below.
        ASSERT_TRUE(store.savaConfigInfo());
    }

    // The next start: a new store and list read the file and list both downloads.
    QxConfigManager store(storeFile);
    QxDownFileManger files(&store, &defaults, QxWebDataCache(root.host("~/icons")));
    QStringList listed;
    for (const QxInstallSoftRef& soft : files.downItemArray()) listed << soft->bundleID() + " " + soft->version();
    EXPECT_EQ(listed, QStringList({updates->at(1)->bundleID() + " " + updates->at(1)->latestVersion(),
                                   updates->at(0)->bundleID() + " " + updates->at(0)->latestVersion()}));

    // Both hooks are static and would otherwise stay set for later tests in the same program.
    QxInstallSoft::setInstaller({});
    QxInstallSoft::setUsageSender({});
}

}  // namespace
