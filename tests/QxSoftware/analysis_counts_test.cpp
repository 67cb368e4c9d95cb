// The software-home counts: what they pass on, the unfiltered application and
// discount counts, dormant applications by the last-use service and the
// records' dates, free offers, and loading.
#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

// The probe's answer: "com.maker.used" last used at this time.
constexpr qint64 kProbeLastUse = 1700000000;
// Seconds in a day, signed so that it can be used for offsets into the past: -120 * kDay is
// -10368000.
constexpr qint64 kDay = 86400;

// A missing price leaves setPrice uncalled, which is a different case from the price "0"; the free
// count has to handle both. Offers with the same name also share a bundle ID.
QxNetworkSoftRef offer(const QString& name, const std::optional<QString>& price) {
    auto soft = std::make_shared<QxNetworkSoft>();
    soft->setAppName(name);
    soft->setBundleID("com.offer." + name);
    if (price) soft->setPrice(*price);
    return soft;
}

// Runs the counts over real managers with their outside sources replaced. The inventory scans four
// bundles in the fixture root, while discount and update queries only park their handlers, so a
// test decides when and how each one ends. Time comes from a manual clock, and each relayed
// notification is tallied in relays.
class AnalysisCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        for (const char* name : {"Used", "Old", "Fresh", "Undated"}) {
            vb::test::AppBundleSpec spec;
            // The identifier is lower case, "com.maker.used" for "Used", and must match the keys
            // of the dates table below; an unmatched one would get a null date.
            spec.identifier = QStringLiteral("com.maker.") + QString::fromLatin1(name).toLower();
            root.appBundle(QStringLiteral("/Applications/%1.app").arg(QLatin1String(name)), spec);
        }
        // The inventory gets the connection under a name the probe is not started with, while
        // counts gets the one it is. The scans have to end before the application list is read
        // below.
        inventory = std::make_unique<QxLocalManager>(&noDaemon);
        ASSERT_TRUE(vb::test::waitUntil([&] { return !inventory->loadingWithFlag(0); }, "the inventory's scans"));
        // The records' own dates: "used" was seen just now (the service saw it
        // 100 days ago), "old" 120 days ago, "fresh" 10 days ago, "undated" never.
        const QDateTime now = vb::now();
        // The times count from the manual clock, which stands at 1700000000 + 8640000 =
        // 1708640000, so "old" gets 1698272000 whatever the real date is.
        const QHash<QString, QDateTime> dates{{"com.maker.used", now},
                                              {"com.maker.old", now.addSecs(-120 * kDay)},
                                              {"com.maker.fresh", now.addSecs(-10 * kDay)},
                                              {"com.maker.undated", QDateTime()}};
        const QxSoftList applications = inventory->applicationArray().value_or(QxSoftList{});
        ASSERT_EQ(applications.size(), 4);
        // The list holds shared references, so the dates set here land on the inventory's own
        // records, which the dormant count reads later.
        for (const QxUninstallSoftRef& soft : applications) soft->setLatestTime(dates.value(soft->bundleID()));
        // The query keeps each handler under its category and does not call it, so discounts stay
        // loading until answerDiscount runs.
        discounts =
            std::make_unique<QxDiscountManager>([this](const QString& category, QxWebQuery::DiscountHandler handler) {
                pending.insert(category, std::move(handler));
            });
        updates = std::make_unique<QxUpdateManager>(inventory.get(), &store, &files, updateQuery());
        // Built last because it takes plain pointers to the other managers, which must outlive it.
        counts = std::make_unique<QxAnalysisManager>(inventory.get(), updates.get(), discounts.get(), &daemon);
    }
    // Managers go in reverse order of construction, since the later ones hold plain pointers to
    // the earlier. The probe is killed and then waited for, so that its QProcess is not destroyed
    // while still running.
    void TearDown() override {
        counts.reset();
        updates.reset();
        discounts.reset();
        inventory.reset();
        if (probe) {
            probe->kill();
            EXPECT_TRUE(probe->waitForFinished(10000)) << "the probe ends";
        }
    }
    QxUpdateManager::Query updateQuery() {
        // Only the latest handler is kept; a second check started before the first is answered
        // overwrites it.
        return [this](const QList<QxSoftRef>&, QxWebQuery::UpdateHandler handler) { updateHandler = handler; };
    }
    void answerDiscount(const QString& category, const QxNetworkSoftList& list) {
        ASSERT_TRUE(pending.contains(category));
        // The handler is taken out before it is called, so a category can be answered once per
        // query. A failed assertion above leaves only this helper, not the calling test.
        pending.take(category)(list, true);
    }
    // Returns the relays since the previous call and resets the tally, so each expectation covers
    // just the step before it.
    int relayed() { return std::exchange(relays, 0); }

    vb::test::FixtureRoot root;
    // 100 days after the probe's date.
    std::shared_ptr<vb::ManualClock> clock =
        std::make_shared<vb::ManualClock>(QDateTime::fromSecsSinceEpoch(kProbeLastUse + 100 * kDay));
    // Members are initialised in declaration order: clock must come before this line, and the
    // manual time is in force before SetUp builds the managers.
    vb::ScopedClock scopedClock{clock};
    // A fresh UUID per fixture keeps a probe from another run from answering under this name.
    const QString daemonName =
        QStringLiteral("com.velbrin.test.lastuse.c") + QUuid::createUuid().toString(QUuid::Id128);
    QxDaemonConnection daemon{daemonName, std::chrono::milliseconds(2000)};
    QxDaemonConnection noDaemon{daemonName + "none"};
    std::unique_ptr<QProcess> probe;
    QxConfigManager store{root.host("~/Library/Preferences/com.velbrin.software.config.plist")};
    vb::UserDefaults defaults{"com.velbrin.tarvon", root.host("~/Library/Preferences/com.velbrin.tarvon.plist")};
    QxDownFileManger files{&store, &defaults, QxWebDataCache(root.host("~/icons")), false};
    QHash<QString, QxWebQuery::DiscountHandler> pending;
    QxWebQuery::UpdateHandler updateHandler;
    std::unique_ptr<QxLocalManager> inventory;
    std::unique_ptr<QxDiscountManager> discounts;
    std::unique_ptr<QxUpdateManager> updates;
    std::unique_ptr<QxAnalysisManager> counts;
    int relays = 0;
    // The observer names no sender, so the callback itself checks that the notification comes from
    // counts.
    vb::ObserverToken relayToken = vb::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(QxAnalysisManagerChangedNotification), nullptr, [this](const vb::Notification& n) {
            EXPECT_EQ(n.object, counts.get());
            ++relays;
        });
};

TEST_F(AnalysisCountsTest, PassesOnTheScansEndDiscountEndsAndUpdateChanges) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Of these posts only the finished one of kind 2 is passed on: an unfinished scan of that kind
    // is not, nor is the finished end of kind 4.
    const struct {
        int kind;
        bool finished;
        int relayed;
    } rows[] = {{2, false, 0}, {2, true, 1}, {4, true, 0}, {32, false, 0}};
    for (const auto& row : rows) {
        center.postNotificationName(QString::fromLatin1(QxLocalManagerChangedNotification), inventory.get(),
                                    {{QString::fromLatin1(QxLocalManagerFlagKey), row.kind},
                                     {QString::fromLatin1(QxLocalManagerFinishKey), row.finished}});
        EXPECT_EQ(relayed(), row.relayed) << row.kind << " " << row.finished;
    }
    // A real rescan: its progressive finds are not passed on, its end is.
    inventory->refreshWithFlag(QxSoftKindApplication);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !inventory->loadingWithFlag(2); }, "the rescan"));
    EXPECT_EQ(relayed(), 1);

    // An empty answer still ends the category's query, and that end is relayed once.
    answerDiscount("news", {});
    EXPECT_EQ(relayed(), 1);
    ASSERT_TRUE(updateHandler) << "the rescan's end started a check";
    updateHandler(std::nullopt, false);
    EXPECT_EQ(relayed(), 1) << "a failed check is a change too";
}

TEST_F(AnalysisCountsTest, CountsAreUnfilteredAndLoadingCoversEverySource) {
    EXPECT_TRUE(counts->loading()) << "discount queries run";
    // Five of the six categories are answered here. "game" gets four offers and each other one a
    // single "E"; "science" is held back to show that one open query keeps loading true.
    for (const char* name : {"utility", "news", "lifestyle", "audio", "game"})
        answerDiscount(QString::fromLatin1(name), QLatin1String(name) == QLatin1String("game")
                                                      ? QxNetworkSoftList{offer("A", "0"), offer("B", std::nullopt),
                                                                          offer("C", "1.99"), offer("D", "0.00")}
                                                      : QxNetworkSoftList{offer("E", "2")});
    EXPECT_TRUE(counts->loading()) << "science still runs";
    answerDiscount("science", {});
    EXPECT_FALSE(counts->loading());

    // The pages' filters change none of the counts.
    inventory->setFilterFlag(1);
    inventory->setFilterString("zzz");
    discounts->setFilterFlag(1);
    discounts->setFilterString("zzz");
    EXPECT_EQ(counts->totalAppCount(), 4u);
    // Four from "game", one from each of four other categories and none from "science" make 8. The
    // repeated "E" counts every time, although its bundle ID is the same.
    EXPECT_EQ(counts->totalDiscountCount(), 8u);
    // Flag 32 shows the game offers: "0", "0.00" and a missing price are free, "1.99" is not,
    // hence 4 and 3. Flag 0 matches nothing; it does not stand for all categories.
    const struct {
        std::int64_t flag;
        std::uint64_t all, free;
    } rows[] = {{32, 4, 3}, {2, 1, 0}, {64, 0, 0}, {128, 0, 0}, {0, 0, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(counts->discountAppCountWithFlag(row.flag), row.all) << row.flag;
        EXPECT_EQ(counts->freeAppCountWithFlag(row.flag), row.free) << row.flag;
    }

    // Starts a check whose handler is parked in updateHandler, so loading stays true until the
    // test calls it.
    updates->timerMethod();
    EXPECT_TRUE(counts->loading()) << "an update check runs";
    auto soft = std::make_shared<QxInstallSoft>();
    soft->setBundleID("com.maker.old");
    soft->setVersion("1.0");
    soft->setLatestVersion("2.0");
    soft->setDownLink("https://dl.example.com/Old-2.0.zip");
    updateHandler(QxInstallSoftList{soft}, true);
    EXPECT_FALSE(counts->loading());
    EXPECT_EQ(counts->updateAppCount(), 1u);
    // The ignored update leaves the count at once, with no new check needed.
    updates->ignoreUpdate(soft, true);
    EXPECT_EQ(counts->updateAppCount(), 0u) << "ignored updates do not count";
}

TEST_F(AnalysisCountsTest, DormantByTheServiceFirstThenByTheRecordsDate) {
    // Without the service only the records' dates count: "used" is fresh by its date.
    EXPECT_EQ(counts->sleepyAppCount(), 1u);

    probe = std::make_unique<QProcess>();
    probe->start(QStringLiteral(VELBRIN_DAEMON_PROBE), {daemonName, QStringLiteral("answer")});
    ASSERT_TRUE(probe->waitForStarted(10000)) << "the probe starts";
    // A line already buffered ends the wait; otherwise waitForReadyRead takes in output for up to
    // 50 ms per round. Asking for the count before the probe is ready could miss the service.
    ASSERT_TRUE(vb::test::waitUntil([&] { return probe->canReadLine() || probe->waitForReadyRead(50); },
                                    "the probe's ready line"));
    clock->advance(1s);
    // The service's date overrides the record's for "used", now 100 days and a second old instead
    // of fresh. "Old" counts by its record at 120 days, "fresh" at 10 days does not, and "undated"
    // is not dormant merely for lacking a date.
    EXPECT_EQ(counts->sleepyAppCount(), 2u) << "\"used\" 100 days back by the service, and \"old\"";
}

}  // namespace
