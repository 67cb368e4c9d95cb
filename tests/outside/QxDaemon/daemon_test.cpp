// The last-use service: what it sees and keeps, when it writes its store, and
// whom it answers.
#include "outside/QxDaemon/QxAppAnalysisServer.h"
#include "platform/dispatch/clock.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

// Runs the last-use service in-process on a hand-moved clock that starts at 08:00 UTC on 1 March
// 2026, then launches the real daemon program as a process. The timing test changes the list that
// the running source returns, advances the clock, and compares the in-memory dictionary with the
// plist on disk. The caller test starts from an accepted caller and alters the folder, user or
// process id one at a time.
class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }
    std::shared_ptr<vb::ManualClock> clock =
        std::make_shared<vb::ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    // Takes clock in its initializer, so it must stay declared after it.
    vb::ScopedClock scoped{clock};
    vb::test::FixtureRoot root;
};

TEST_F(DaemonTest, LooksEveryTenSecondsAndWritesAtMostOnceAMinute) {
    QStringList running{"com.maker.mail"};
    auto server = std::make_shared<QxAppAnalysisServer>(QStringList{});
    // Captured by reference: assigning to running changes what the next look sees, with no new
    // call to setRunningSource.
    server->setRunningSource([&] { return running; });
    ASSERT_TRUE(server->start());
    const QDateTime started = clock->now();
    // The clock has not moved, so start() itself took the first look. In memory a time is seconds
    // as a double; the store holds dates.
    EXPECT_EQ(server->applicationsDictionary(),
              (QVariantMap{{"com.maker.mail", QVariantMap{{"lastedUsed", double(started.toSecsSinceEpoch())}}}}));
    EXPECT_FALSE(QFileInfo::exists(QxAppAnalysisServer::storePath())) << "not before a minute has passed";

    running = {"com.maker.mail", "com.maker.notes"};
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(server->applicationsDictionary().value("com.maker.notes").toMap().value("lastedUsed").toDouble(),
              double(started.toSecsSinceEpoch() + 10));
    // Mail was last seen at 10 s and leaves before the next look, so its time stays there, while
    // notes is seen up to 10 + 50 = 60 s.
    running = {"com.maker.notes"};
    clock->advance(std::chrono::seconds(50));
    ASSERT_TRUE(QFileInfo::exists(QxAppAnalysisServer::storePath())) << "a minute on";
    const auto stored = vb::readPlistFile(QxAppAnalysisServer::storePath()).value.toMap();
    EXPECT_EQ(stored.value("com.maker.mail").toDateTime(), started.addSecs(10));
    EXPECT_EQ(stored.value("com.maker.notes").toDateTime(), started.addSecs(60));

    // At 70 s only 10 s have gone by since the write at 60 s. The look at 70 s stays in memory
    // until stop() writes it.
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(vb::readPlistFile(QxAppAnalysisServer::storePath()).value.toMap(), stored) << "a minute not yet over";
    server->stop();
    EXPECT_EQ(vb::readPlistFile(QxAppAnalysisServer::storePath()).value.toMap().value("com.maker.notes").toDateTime(),
              started.addSecs(70))
        << "written when it stops";

    // A new service starts from the store.
    auto again = std::make_shared<QxAppAnalysisServer>(QStringList{});
    // With nothing running, both entries can only come from the store, and they are there without
    // start().
    again->setRunningSource([] { return QStringList{}; });
    EXPECT_EQ(again->applicationsDictionary().size(), 2);
}

TEST_F(DaemonTest, AnUnreadableStoreIsStartedAfresh) {
    root.file("~/Library/Application Support/Velbrin/QxDaemon/appUsage.plist", QByteArray("<plist><dict><key>"));
    QxAppAnalysisServer server({});
    EXPECT_TRUE(server.applicationsDictionary().isEmpty());
}

TEST_F(DaemonTest, ServesOnlyThisUsersProgramsInTheAcceptedFolders) {
    const QString ownFolder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    const vb::CallerInfo me{":1.5", ::getpid(), ::getuid()};
    EXPECT_TRUE(QxAppAnalysisServer({ownFolder}).acceptsCaller(me));
    EXPECT_FALSE(QxAppAnalysisServer({root.root()}).acceptsCaller(me)) << "another folder";
    // The accepted folder and the caller's folder share their leading text but are different
    // directories.
    EXPECT_FALSE(QxAppAnalysisServer({ownFolder + "-other"}).acceptsCaller(me)) << "whole components";
    EXPECT_FALSE(QxAppAnalysisServer({ownFolder}).acceptsCaller({":1.5", ::getpid(), ::getuid() + 1}))
        << "another user";
    EXPECT_FALSE(QxAppAnalysisServer({ownFolder}).acceptsCaller({":1.5", -1, ::getuid()})) << "an unknown process";
}

// The program over the bus: a caller outside the accepted folders is refused.
TEST_F(DaemonTest, TheProgramRefusesACallerOutsideTheSuite) {
    QProcess daemon;
    daemon.start(QStringLiteral(VELBRIN_DAEMON_PROGRAM), {"--accept", root.root() + "/NotTheTests"});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    vb::DistantObjectRef proxy;
    // A started process may not have its bus name yet, so the lookup is repeated. The lambda
    // assigns proxy, which keeps the found object for the call below.
    ASSERT_TRUE(vb::test::waitUntil(
        [&] { return (proxy = vb::rootProxyForName(QxAppAnalysisServer::kConnectionName)) != nullptr; },
        "the daemon's name on the bus"));
    // This test process is the caller, and its program does not lie under NotTheTests. The refusal
    // comes back as the call's error, not as a failed lookup.
    const vb::CallResult refused = proxy->call("applicationsDictionary");
    EXPECT_EQ(refused.error, vb::CallError::Refused);
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(10000)) << "the daemon ends on SIGTERM";
    EXPECT_EQ(daemon.exitCode(), 0);
}

}  // namespace
