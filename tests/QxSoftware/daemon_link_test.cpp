// The link to the last-use service over the tests' private bus: an answer is
// taken; an absent, hung or confused service leaves the last answer in force
// and holds the caller no longer than the time-out.
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "platform/dispatch/clock.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

namespace {

class DaemonLinkTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }
    void TearDown() override { stopProbe(); }

    // Starts the probe in a mode and waits until it serves the name.
    void startProbe(const char* mode) {
        stopProbe();
        probe = std::make_unique<QProcess>();
        probe->start(QStringLiteral(VELBRIN_DAEMON_PROBE), {name, QString::fromLatin1(mode)});
        ASSERT_TRUE(probe->waitForStarted(10000)) << "the probe starts";
        ASSERT_TRUE(vb::test::waitUntil([&] { return probe->canReadLine() || probe->waitForReadyRead(50); },
                                        "the probe's ready line"));
    }
    void stopProbe() {
        if (!probe) return;
        probe->kill();
        EXPECT_TRUE(probe->waitForFinished(10000)) << "the probe ends";
        probe.reset();
    }
    // One ask, a second of the clock after the last; how long it held the caller.
    QVariantMap ask(qint64* held = nullptr) {
        clock->advance(std::chrono::seconds(1));
        QElapsedTimer timer;
        timer.start();
        const QVariantMap info = connection.appAnalysisInfo();
        if (held) *held = timer.elapsed();
        return info;
    }

    const QString name = QStringLiteral("com.velbrin.test.lastuse.n") + QUuid::createUuid().toString(QUuid::Id128);
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scoped{clock};
    QxDaemonConnection connection{name, std::chrono::milliseconds(250)};
    std::unique_ptr<QProcess> probe;
};

const QVariantMap kAnswer{{"com.maker.used", QVariantMap{{"lastedUsed", 1700000000.0}}}};

TEST_F(DaemonLinkTest, AnAnswerIsKeptWhileTheServiceIsAbsentHungOrConfused) {
    EXPECT_EQ(ask(), QVariantMap()) << "nothing before the first answer";
    startProbe("answer");
    EXPECT_EQ(ask(), kAnswer);

    stopProbe();
    EXPECT_EQ(ask(), kAnswer) << "absent";

    startProbe("hang");
    qint64 held = 0;
    EXPECT_EQ(ask(&held), kAnswer) << "hung";
    EXPECT_LT(held, 2000) << "the time-out, not the bus's";
    EXPECT_EQ(ask(&held), kAnswer) << "still hung: no second question";
    EXPECT_LT(held, 2000);

    startProbe("garbage");
    // The hung question may still be out; ask until the new service was heard.
    EXPECT_EQ(ask(), kAnswer) << "a text is no answer";
}

TEST_F(DaemonLinkTest, AsksAtMostOnceASecond) {
    EXPECT_EQ(ask(), QVariantMap());
    startProbe("answer");
    EXPECT_EQ(connection.appAnalysisInfo(), QVariantMap()) << "within the same second: the stored answer";
    EXPECT_EQ(ask(), kAnswer) << "a second later the service is asked";
}

TEST_F(DaemonLinkTest, TheInventoryTakesTheServicesDates) {
    vb::test::FixtureRoot root;
    vb::test::AppBundleSpec spec;
    spec.identifier = "com.maker.used";
    root.appBundle("/Applications/Used.app", spec);
    startProbe("answer");
    QxLocalManager manager(&connection);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !manager.loadingWithFlag(0); }, "every scan's end"));
    clock->advance(std::chrono::seconds(1));
    const auto apps = manager.softsWithFlag(2).value_or(QxSoftList{});
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first()->latestTime(), QDateTime::fromSecsSinceEpoch(1700000000));
}

}  // namespace
