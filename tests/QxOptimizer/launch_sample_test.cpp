// The startup items of the generated sample system, end to end: the three
// lists hold exactly the planted items, and switching each kind off and on
// leaves every file as it was.

#include "QxOptimizer/QxLaunch/QxLaunchManager.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/QxOptimizer/sample_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

struct Recorder : QxLaunchManagerDelegate {
    int queryEnds = 0;
    int searchEnds = 0;
    void launchItemsQueryEnd() override { ++queryEnds; }
    void searchRelativeItemsEnd() override { ++searchEnds; }
};

// Every file of the launch folders, the extensions and the preferences, by
// host path, with its bytes.
QMap<QString, QByteArray> startupFiles(const QString& root) {
    QMap<QString, QByteArray> files;
    for (const char* folder : {"/Users/demo/Library/LaunchAgents", "/Users/demo/Library/LaunchDaemons",
                               "/Users/demo/Library/Preferences", "/Library/LaunchAgents", "/Library/LaunchDaemons",
                               "/System/Library/LaunchAgents", "/System/Library/Extensions"}) {
        QDirIterator it(root + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            files.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
    }
    return files;
}

QStringList paths(const QList<QxLaunchItemRef>& items) {
    QStringList out;
    for (const QxLaunchItemRef& item : items) out << item->launchPath();
    return out;
}

TEST(QxLaunchSampleSystem, ListsThePlantedItemsAndSwitchesEachKindBackToTheSameFiles) {
    optimizer_test::SampleRoot sample;
    ASSERT_NO_FATAL_FAILURE(sample.generate());
    const QTemporaryDir& dir = sample.dir;
    const vb::samplemac::Options& options = sample.options;
    vb::ScopedClock instant(std::make_shared<vb::test::InstantClock>());
    const vb::samplemac::StartupItems planted = vb::samplemac::startupItems(options.login);

    QxLaunchManager manager;
    Recorder recorder;
    const auto query = [&] {
        const int ends = recorder.queryEnds;
        manager.startQueryLaunchItems(&recorder);
        return vb::test::waitUntil([&] { return recorder.queryEnds > ends; }, "the startup-item query");
    };
    ASSERT_TRUE(query());
    EXPECT_EQ(paths(manager.baseLaunchItems(false)), planted.loginItems);
    EXPECT_EQ(paths(manager.sysLaunchItems(false)), planted.agents);
    EXPECT_EQ(paths(manager.kernelLaunchItems(false)), planted.extensions);
    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false))
        EXPECT_EQ(item->importItem(), item->launchPath() == planted.daemonAgent) << item->launchPath().toStdString();
    ASSERT_TRUE(vb::test::waitUntil([&] { return recorder.searchEnds > 0; }, "the related-application search"));
    // The update agent of the office maker belongs to its application.
    EXPECT_TRUE(manager.sysLaunchItems(false).first()->relativeItems().contains("/Applications/Microsoft Word.app"));

    const QMap<QString, QByteArray> before = startupFiles(dir.path());
    // One item of each kind: a login item, a dictionary "KeepAlive" in a
    // binary list, a "KeepAlive" true, and each loading extension.
    QList<QxLaunchItemRef> chosen = {manager.baseLaunchItems(false).value(1)};
    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false))
        if (item->bundleID() == "com.zumotor.helper" || item->bundleID() == "com.zumotor.updater") chosen << item;
    chosen << manager.kernelLaunchItems(false);
    ASSERT_EQ(chosen.size(), 5);
    for (const QxLaunchItemRef& item : chosen)
        ASSERT_TRUE(manager.setQueryLaunchItemStat(item, false)) << item->description().toStdString();
    EXPECT_NE(startupFiles(dir.path()), before);

    // Listed again, the switched-off items come from the store.
    ASSERT_TRUE(query());
    QList<QxLaunchItemRef> off;
    for (const auto& list :
         {manager.baseLaunchItems(false), manager.sysLaunchItems(false), manager.kernelLaunchItems(false)})
        for (const QxLaunchItemRef& item : list)
            if (!item->isLaunch()) off << item;
    ASSERT_EQ(off.size(), 5);
    for (const QxLaunchItemRef& item : off)
        ASSERT_TRUE(manager.setQueryLaunchItemStat(item, true)) << item->description().toStdString();

    QMap<QString, QByteArray> after = startupFiles(dir.path());
    // The login item is back at the end of the list; the list is otherwise as it was.
    const QString loginFile = dir.path() + "/Users/demo/Library/Preferences/com.apple.loginitems.plist";
    EXPECT_EQ(vb::readPlistDict(loginFile).value("SessionItems").toMap().value("CustomListItems").toList().size(), 4);
    after.remove(loginFile);
    QMap<QString, QByteArray> expected = before;
    expected.remove(loginFile);
    EXPECT_EQ(after.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(manager.launchItemStore().itemStoreArray().isEmpty());
}

}  // namespace
