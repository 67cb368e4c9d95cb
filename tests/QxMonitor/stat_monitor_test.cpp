// The reading sampler on fixture readings and the manual clock: the speed
// history, the month totals, the fans, the fan-out to receivers and the loops'
// periods.

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstring>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// A receiver of readings; in this process unless given a peer name.
class Receiver : public vb::Vendable {
public:
    // NotAtAll leaves the question's method unregistered, while No registers it and answers false.
    // The sampler has to cope with both, and neither may receive the history.
    enum class Asks { NotAtAll, Yes, No };
    explicit Receiver(Asks asks = Asks::NotAtAll, bool raises = false, QString peer = {})
        : raises_(raises), peer_(std::move(peer)) {
        addProtocol(QStringLiteral("QxStatMonitorDelegate"));
        // The arguments come as reading first, type second. A raising receiver throws before it
        // stores anything, so its list stays empty however often it is called.
        addMethod(QStringLiteral("refreshMonitorData:type:"), [this](const QVariantList& args) {
            if (raises_) throw std::runtime_error("receiver gone");
            std::lock_guard lock(mutex_);
            readings_.append({args.value(1).toInt(), args.value(0)});
            return QVariant();
        });
        if (asks != Asks::NotAtAll)
            addMethod(QStringLiteral("needSenderNetSpeedData"), [this, asks](const QVariantList&) {
                ++asked;
                return QVariant(asks == Asks::Yes);
            });
    }
    QString peerName() const override { return peer_; }

    // Copies the matching readings under the lock, because the loop tests deliver on the sampler's
    // threads while the test thread is reading.
    QList<QVariant> of(int type) const {
        std::lock_guard lock(mutex_);
        QList<QVariant> out;
        for (const auto& [t, data] : readings_)
            if (t == type) out.append(data);
        return out;
    }
    // Gives an empty map when nothing of this type has come. A reading sent to a receiver with a
    // peer name arrives as archived bytes, which toMap() also turns into an empty map, so those
    // must be taken with of() and unarchived.
    QVariantMap last(int type) const {
        const QList<QVariant> all = of(type);
        return all.isEmpty() ? QVariantMap() : all.last().toMap();
    }

    std::atomic<int> asked{0};  // questions for the history

private:
    bool raises_;
    QString peer_;
    mutable std::mutex mutex_;
    QList<std::pair<int, QVariant>> readings_;
};

// A receiver in another process whose answers come when the test says so.
class LateReceiver : public Receiver {
public:
    LateReceiver() : Receiver(Asks::NotAtAll, false, QStringLiteral(":1.9")) {}

    // An answer the test controls. The sampler sees it as unfinished until done is set, whatever
    // answer already holds.
    struct Held : vb::PendingCall {
        std::atomic<bool> done{false};
        vb::CallResult answer;
        bool isFinished() const override { return done; }
        vb::CallResult result() override { return answer; }
        vb::CallResult outcome() override { return answer; }
    };
    // Runs the call at once, so the reading is recorded before this returns; what is delayed is
    // the moment when the returned call reports itself finished.
    vb::PendingCallRef callLater(const QString& selector, const QVariantList& args) override {
        auto held = std::make_shared<Held>();
        held->answer = call(selector, args);  // the reading arrives; its answer waits
        std::lock_guard lock(heldMutex_);
        held_.append(held);
        return held;
    }
    // Lets every answer held so far come, failed or not.
    void answer(bool fail) {
        std::lock_guard lock(heldMutex_);
        for (const auto& held : held_) {
            // The failure is put in place before done is set, so a caller that sees the call
            // finished also reads the final answer.
            if (fail) held->answer = vb::CallResult::failure(vb::CallError::RemoteException, "receiver gone");
            held->done = true;
        }
        // Forgetting the answered calls makes the next answer() apply to the calls made since this
        // one.
        held_.clear();
    }

private:
    std::mutex heldMutex_;
    QList<std::shared_ptr<Held>> held_;
};

// Every fan has the same id, speed and maximum; the tests tell fans apart by their position in the
// list, which is also the key under which their settings are stored.
QVariantMap fan(double min) { return {{"id", "fan"}, {"speed", 2000}, {"min", min}, {"max", 6000}}; }

// The values are running counters of one default interface, not speeds. They are converted to
// qulonglong explicitly because std::uint64_t can be unsigned long, a type for which QVariant has
// no constructor of its own.
QVariantMap network(std::uint64_t received, std::uint64_t sent) {
    return {{"interfaces", QVariantList{QVariantMap{{"name", "eth0"},
                                                    {"received", QVariant::fromValue<qulonglong>(received)},
                                                    {"sent", QVariant::fromValue<qulonglong>(sent)},
                                                    {"default", true}}}}};
}

class StatMonitorTest : public ::testing::Test {
protected:
    // Runs once, before the first test builds its fixture, so the application object and the
    // settings domain are there before any sampler is made.
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    // The clock is set and the readings are written before a test calls make(), since a sampler
    // already looks at the readings while it is being built: whether there is a battery is settled
    // then.
    void SetUp() override {
        vb::setClock(clock);
        readings = {
            {"bootTime", 1000},
            {"network", network(0, 0)},
            {"battery", QVariantMap{{"charge", 0.8}}},
            {"temperatures", QVariantMap{{"cpu", 51.4}}},
            {"fans", QVariantList{fan(1200)}},
            {"processes", QVariantMap{{"list", QVariantList{QVariantMap{{"pid", 1}, {"name", "launchd"}}}}}},
        };
        write();
    }
    // The sampler goes first, because its loops may still be using the clock. Fan requests are
    // kept by the shared readings object, which outlives the test, so they would otherwise show up
    // in the next one.
    void TearDown() override {
        sampler.reset();
        vb::readings::shared().clearFixtureFanRequests();
        vb::setClock(nullptr);
    }
    // A change to the readings map reaches the sampler through this call; until then the
    // collectors still see the file as last written.
    void write() { root.plist(vb::readings::kReadingsFile, readings); }
    // A second call builds the new sampler before the old one is destroyed, and references
    // returned earlier then dangle. What the old one stored in the settings remains.
    QxStatMonitor& make() {
        sampler = std::make_unique<QxStatMonitor>(&collectors);
        return *sampler;
    }
    vb::UserDefaults& settings() { return vb::UserDefaults::standard(); }
    QList<vb::readings::FanRequest> fanRequests() { return vb::readings::shared().fixtureFanRequests(); }

    // Ten seconds before the end of January, so a small step of the clock leads into a new month.
    std::shared_ptr<vb::ManualClock> clock =
        std::make_shared<vb::ManualClock>(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 50)));
    vb::test::FixtureRoot root;
    QVariantMap readings;
    // Declared before the sampler, which holds a pointer to it: members are destroyed in reverse
    // order, so the collectors outlive their user.
    QxMonitorFuction collectors{vb::readings::shared()};
    std::unique_ptr<QxStatMonitor> sampler;
};

TEST_F(StatMonitorTest, HistoryStartsWithAZeroSampleAndKeepsTheLastHour) {
    struct Case {
        int samples, entries, oldest;  // oldest: the number of the first real sample listed
        bool leadingZero;
    };
    // The history holds 3600 entries, the zero sample included. 3599 samples just fill it. With
    // 4000 there are 4001 entries, so the oldest 401 fall out: the zero sample and numbers 1 to
    // 400, which leaves 401 in front.
    for (const Case c : {Case{5, 6, 1, true}, Case{3599, 3600, 1, true}, Case{4000, 3600, 401, false}}) {
        SCOPED_TRACE(c.samples);
        QxStatMonitor& s = make();
        // Down and up get opposite signs, so swapped fields would fail the checks below.
        for (int i = 1; i <= c.samples; ++i) s.addNetSpeedData({float(i), float(-i)});
        const QVariantList history = s.netSpeedHistory();
        ASSERT_EQ(history.size(), c.entries);
        auto sample = [&](int i) {
            QxNetSpeedSample v;
            // Each entry is the raw bytes of one sample, two floats in 8 bytes. They are copied
            // into a struct rather than cast, as the byte array promises no alignment for it.
            const QByteArray bytes = history[i].toByteArray();
            EXPECT_EQ(bytes.size(), 8);
            std::memcpy(&v, bytes.constData(), sizeof v);
            return v;
        };
        const int first = c.leadingZero ? 1 : 0;
        if (c.leadingZero) {
            EXPECT_EQ(sample(0).downSpeedValue, 0.0f);
        }
        EXPECT_EQ(sample(first).downSpeedValue, float(c.oldest));
        EXPECT_EQ(sample(first).upSpeedValue, float(-c.oldest));
        EXPECT_EQ(sample(c.entries - 1).downSpeedValue, float(c.samples));
    }
}

TEST_F(StatMonitorTest, MonthTotalsUpdateOnTheFirstPassThenEveryThirtieth) {
    QxStatMonitor& s = make();
    QList<int> updates;
    for (int pass = 1; pass <= 61; ++pass) {
        readings["network"] = network(std::uint64_t(pass) * 1000, 10);
        write();
        s.netSpeed();
        // Each pass has its own counter value, so finding it in the settings proves that this very
        // pass made the update; between updates the value of an earlier pass stays there.
        if (settings().objectForKey(QxKey::OldRecivedFlow).toULongLong() == std::uint64_t(pass) * 1000) updates << pass;
    }
    EXPECT_EQ(updates, (QList<int>{1, 31, 61}));
    // Pass 61 has just updated, so the count stands at 1 again rather than at 61.
    EXPECT_EQ(s.netLoopCount(), 1);
    // Counted from the counters at boot (the settings held none): 61000 received.
    EXPECT_EQ(settings().objectForKey(QxKey::RecivedFlow).toULongLong(), 61000u);
}

TEST_F(StatMonitorTest, ANewMonthStartsFromZeroAndAResetCounterIsNotWrapped) {
    QxStatMonitor& s = make();
    auto received = [&] {
        std::uint64_t r = 0, sent = 0;
        s.getLastNetFlow(&r, &sent);
        return r;
    };
    // With nothing stored before, the whole counter of 5000 goes to January.
    s.totalNetFlowDate(5000, 100);
    EXPECT_EQ(received(), 5000u);

    clock->setDate(QDateTime(QDate(2024, 2, 1), QTime(0, 0, 5)));
    readings["network"] = network(6000, 100);
    write();
    s.netSpeed();                  // first pass: the update of the new month
    EXPECT_EQ(received(), 1000u);  // only what came since the last update
    // The stored date moves on to February together with the total; it is what later reads compare
    // with the clock.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(settings().doubleForKey(QxKey::LastFlowDate))).date().month(), 2);

    // The counter went back (the interface was reset): its whole value counts.
    s.totalNetFlowDate(300, 100);
    // 1000 + 300. The last stored counter was 6000, and the unsigned difference 300 - 6000 would
    // have wrapped to a value near 2^64.
    EXPECT_EQ(received(), 1300u);

    // The same month of another year is another month.
    clock->setDate(QDateTime(QDate(2025, 2, 1), QTime(0, 0, 5)));
    // No update has run since the clock moved, so the read itself must notice that the stored
    // total belongs to another month.
    EXPECT_EQ(received(), 0u);
}

TEST_F(StatMonitorTest, FanValidMinimumsAreLearnedFromPlausibleReports) {
    readings["fans"] = QVariantList{fan(80), fan(600), fan(1000)};
    write();
    QxStatMonitor& s = make();
    auto receiver = std::make_shared<Receiver>();
    s.addMonitorDelegate(receiver);
    s.tempInfo();
    const QVariantMap reading = receiver->last(QxMonitorDataTemp);
    const QVariantList fans = reading.value("fanArray").toList();
    ASSERT_EQ(fans.size(), 3);
    EXPECT_EQ(fans[0].toMap().value("fanMinValidSpeed").toDouble(), 1000);  // 80 rpm never lowers it
    EXPECT_EQ(fans[1].toMap().value("fanMinValidSpeed").toDouble(), 600);   // stored 0 counts as 1000
    EXPECT_EQ(fans[2].toMap().value("fanMinValidSpeed").toDouble(), 1000);
    // Just the fan whose minimum was lowered is written, under its index. The other two report
    // 1000 without having an entry.
    EXPECT_EQ(settings().dictionaryForKey(QxKey::temFanMinValidSpeedInfo), (QVariantMap{{"1", 600.0}}));
    EXPECT_EQ(reading.value("fanSwitch"), QVariant(true));
    // The reading of 51.4 degrees is passed on as a whole number.
    EXPECT_EQ(reading.value("CpuTemp"), QVariant(51));
}

TEST_F(StatMonitorTest, SwitchingFanControlOffHandsEachFanBackOnce) {
    readings["fans"] = QVariantList{fan(1950), fan(1000)};
    write();
    QxStatMonitor& s = make();
    // The speed comes first and the fan's index second, the reverse of the order in a FanRequest.
    s.setFanMinSpeed(2000, 0);
    s.setFanMinSpeed(2500, 1);
    EXPECT_EQ(fanRequests(), (QList<vb::readings::FanRequest>{{0, 2000}, {1, 2500}}));
    EXPECT_EQ(settings().dictionaryForKey(QxKey::temFanMinSpeedArray), (QVariantMap{{"0", 2000.0}, {"1", 2500.0}}));
    vb::readings::shared().clearFixtureFanRequests();

    s.fanControlSwitch(false);
    s.tempInfo();  // nothing is reapplied while off
    // A request for speed 0 hands a fan back. Each fan gets a single one, so the tempInfo() pass
    // after the switch added nothing.
    EXPECT_EQ(fanRequests(), (QList<vb::readings::FanRequest>{{0, 0}, {1, 0}}));
    EXPECT_EQ(s.fanMinSpeeds().size(), 2);  // the user's minimums stay stored
    vb::readings::shared().clearFixtureFanRequests();

    // On again: only a fan more than 100 rpm away from its minimum gets it again.
    s.fanControlSwitch(true);
    s.tempInfo();
    // Fan 0 reports 1950 against a stored 2000, 50 rpm apart, and is left alone. Fan 1 reports
    // 1000 against 2500, 1500 rpm apart, and gets its minimum again.
    EXPECT_EQ(fanRequests(), (QList<vb::readings::FanRequest>{{1, 2500}}));
}

TEST_F(StatMonitorTest, AReceiverThatRaisesIsDroppedAndTheOthersAreStillServed) {
    QxStatMonitor& s = make();
    auto first = std::make_shared<Receiver>();
    auto raising = std::make_shared<Receiver>(Receiver::Asks::NotAtAll, true);
    auto remote = std::make_shared<Receiver>(Receiver::Asks::NotAtAll, false, QStringLiteral(":1.42"));
    // The raising receiver stands between the others, so removing it during a hand-out must
    // neither skip nor repeat its neighbours.
    for (const auto& r : {first, raising, remote}) s.addMonitorDelegate(r);
    s.addMonitorDelegate(first);  // kept once

    s.memoryInfo();
    EXPECT_EQ(s.monitorDelegates(), (QList<vb::DistantObjectRef>{first, remote}));
    ASSERT_EQ(first->of(QxMonitorDataMemory).size(), 1);
    ASSERT_EQ(remote->of(QxMonitorDataMemory).size(), 1);
    // In this process the dictionary itself; across processes its keyed archive.
    const QVariantMap direct = first->last(QxMonitorDataMemory);
    EXPECT_EQ(direct.value("SizeArray").toList().size(), 5);
    const QVariant archived = remote->of(QxMonitorDataMemory).first();
    ASSERT_EQ(archived.typeId(), QMetaType::QByteArray);
    const QVariantMap unarchived = vb::unarchiveValue(archived.toByteArray(), {}).toMap();
    EXPECT_EQ(unarchived.value("SizeArray").toList().size(), 5);

    // Process readings carry their records across processes too.
    QxProcessInfoData::registerClass();
    s.processInfo();
    // The class name is passed because this reading holds process records; the memory reading
    // above consists of plain values and is unarchived with an empty list.
    const QVariantMap processes =
        vb::unarchiveValue(remote->of(QxMonitorDataProcess).first().toByteArray(), {QxProcessInfoData::ClassName})
            .toMap();
    const QVariantList list = processes.value("kProcessInfoArray").toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(vb::archivableFrom<QxProcessInfoData>(list[0])->pName, "launchd");
}

// Readings to other processes do not wait for their answers: a failed one
// drops its receiver when the next reading is handed out.
TEST_F(StatMonitorTest, AFailedAnswerFromAnotherProcessDropsItsReceiverAtTheNextReading) {
    QxStatMonitor& s = make();
    auto local = std::make_shared<Receiver>();
    auto late = std::make_shared<LateReceiver>();
    auto other = std::make_shared<LateReceiver>();
    for (const auto& r : QList<vb::DistantObjectRef>{local, late, other}) s.addMonitorDelegate(r);

    s.memoryInfo();
    s.tempInfo();  // sent before any answer came
    // Two calls to each late receiver are still unfinished. An unfinished call is no failure, so
    // all three receivers stay.
    EXPECT_EQ(s.monitorDelegates().size(), 3);
    EXPECT_EQ(late->of(QxMonitorDataMemory).size(), 1);
    EXPECT_EQ(late->of(QxMonitorDataTemp).size(), 1);

    late->answer(true);
    other->answer(false);
    // Finished answers are looked at before the new reading goes out, so the failed receiver is
    // gone by then and never sees the disk reading.
    s.diskInfo();
    EXPECT_EQ(s.monitorDelegates(), (QList<vb::DistantObjectRef>{local, other}));
    EXPECT_TRUE(late->of(QxMonitorDataDisk).isEmpty());  // dropped before this reading
    EXPECT_EQ(other->of(QxMonitorDataDisk).size(), 1);
    EXPECT_EQ(local->of(QxMonitorDataDisk).size(), 1);

    // Registering again starts afresh: failures still held do not count.
    s.memoryInfo();
    s.addMonitorDelegate(other);
    // Two calls fail here, the disk and the memory reading, both sent before the receiver was
    // registered again.
    other->answer(true);
    s.tempInfo();
    EXPECT_EQ(s.monitorDelegates(), (QList<vb::DistantObjectRef>{local, other}));
    EXPECT_EQ(other->of(QxMonitorDataTemp).size(), 2);
}

TEST_F(StatMonitorTest, OnlyTheReceiverThatAsksGetsTheHistory) {
    QxStatMonitor& s = make();
    auto before = std::make_shared<Receiver>(Receiver::Asks::NotAtAll);
    auto asking = std::make_shared<Receiver>(Receiver::Asks::Yes, false, QStringLiteral(":1.7"));
    auto after = std::make_shared<Receiver>(Receiver::Asks::No);
    for (const auto& r : {before, asking, after}) s.addMonitorDelegate(r);
    s.netSpeed();
    s.netSpeed();

    EXPECT_FALSE(before->last(QxMonitorDataNet).contains("NetSpeedArray"));
    // This receiver is served with the same reading as the asking one before it, so a history
    // added to a shared dictionary would show up here.
    EXPECT_FALSE(after->last(QxMonitorDataNet).contains("NetSpeedArray"));
    EXPECT_TRUE(before->last(QxMonitorDataNet).contains("DownFlowKey"));
    const QVariantMap withHistory = vb::unarchiveValue(asking->of(QxMonitorDataNet).last().toByteArray(), {}).toMap();
    EXPECT_EQ(withHistory.value("NetSpeedArray").toList().size(), 3);  // the zero sample and two

    // Asked with every network reading, whatever the receiver answered before.
    EXPECT_EQ(asking->asked, 2);
    EXPECT_EQ(after->asked, 2);
    s.netSpeed();
    EXPECT_EQ(after->asked, 3);
    EXPECT_FALSE(after->last(QxMonitorDataNet).contains("NetSpeedArray"));
}

TEST_F(StatMonitorTest, BatteryReadingsOnlyWithABatteryThatTellsItsCharge) {
    {
        readings["battery"] = false;  // this machine has none
        write();
        QxStatMonitor& s = make();
        auto receiver = std::make_shared<Receiver>();
        s.addMonitorDelegate(receiver);
        readings["battery"] = QVariantMap{{"charge", 0.5}};  // appearing later changes nothing
        write();
        // The sampler settled at construction that there is no battery, so the charge written
        // since then is not sent.
        s.batteryStateInfo();
        EXPECT_FALSE(s.isExistBattery());
        EXPECT_TRUE(receiver->of(QxMonitorDataBattery).isEmpty());
    }
    readings["battery"] = QVariantMap{{"charging", true}};  // no charge told
    write();
    QxStatMonitor& s = make();
    auto receiver = std::make_shared<Receiver>();
    s.addMonitorDelegate(receiver);
    s.batteryStateInfo();
    EXPECT_TRUE(receiver->of(QxMonitorDataBattery).isEmpty());
    // A battery without a charge still counts as existing. That is why the same sampler can send a
    // reading as soon as a charge appears, without being made again.
    EXPECT_TRUE(s.isExistBattery());
    readings["battery"] = QVariantMap{{"charge", 0.25}};
    write();
    s.batteryStateInfo();
    EXPECT_EQ(receiver->last(QxMonitorDataBattery).value("percentage").toDouble(), 0.25);
}

// A pass that runs late (a slow receiver) does not move the passes after it:
// the network loop keeps the beat of the others and passes with them again.
TEST_F(StatMonitorTest, APassThatRunsLateKeepsTheLoopsOnOneBeat) {
    // With a refresh time of 1 the processor loop passes each second like the network loop, so the
    // two can be compared.
    settings().setObject(1, QxKey::pasterToRefreshTime);
    QxStatMonitor& s = make();
    auto receiver = std::make_shared<Receiver>();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    auto slow = std::make_shared<vb::Vendable>();
    slow->addMethod(QStringLiteral("refreshMonitorData:type:"), [&](const QVariantList& args) {
        // Other readings return at once, which leaves the other loops free to pass and go to sleep
        // while the network loop is held.
        if (args.value(1).toInt() != QxMonitorDataNet) return QVariant();
        std::unique_lock lock(mutex);
        if (released) return QVariant();
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return QVariant();
    });
    s.addMonitorDelegate(slow);
    s.addMonitorDelegate(receiver);
    s.startRunMonitor();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }
    // The first network pass is held 0.6 s into the first second.
    ASSERT_TRUE(clock->waitForSleepers(2));
    // The two other loops are asleep and the network loop is stuck in its receiver, so time moves
    // on without starting a pass.
    clock->advance(std::chrono::milliseconds(600));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // The third sleeper is the network loop, so its late pass has ended and its reading can be
    // counted.
    ASSERT_TRUE(clock->waitForSleepers(3));
    EXPECT_EQ(receiver->of(QxMonitorDataNet).size(), 1);
    // At 1 s both loops pass, the network one included.
    clock->advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(clock->waitForSleepers(3));
    // The clock stands at 600 + 400 ms = 1 s. Had the network loop slept a full second after its
    // late pass, it would wake at 1.6 s and the count would still be 1.
    EXPECT_EQ(receiver->of(QxMonitorDataNet).size(), 2);
    EXPECT_EQ(receiver->of(QxMonitorDataCpu).size(), 2);

    vb::NotificationCenter::defaultCenter().postNotificationName("VelbrinReadyToUninstall");
    clock->releaseAll();
    // Ended here rather than in TearDown, because the slow receiver's method refers to local
    // variables of this test.
    sampler.reset();
}

TEST_F(StatMonitorTest, LoopsRunAtTheirPeriodsAndFollowTheRelayedInterval) {
    settings().setObject(5, QxKey::pasterToRefreshTime);
    QxStatMonitor& s = make();
    auto receiver = std::make_shared<Receiver>();
    s.addMonitorDelegate(receiver);
    s.startRunMonitor();
    ASSERT_TRUE(clock->waitForSleepers(3));
    // The clock moves one second at a time, and all three loops must be asleep again before the
    // next step; one jump of 4 s could merge several passes into one.
    for (int i = 0; i < 4; ++i) {
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock->waitForSleepers(3));
    }
    EXPECT_EQ(receiver->of(QxMonitorDataNet).size(), 5);      // 0, 1, 2, 3, 4 s
    EXPECT_EQ(receiver->of(QxMonitorDataProcess).size(), 2);  // 0, 4 s
    EXPECT_EQ(receiver->of(QxMonitorDataCpu).size(), 1);      // 0 s

    // A change relayed by the main application counts from the current sleep on.
    settings().setObject(1, QxKey::pasterToRefreshTime);
    for (int i = 0; i < 3; ++i) {
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock->waitForSleepers(3));
    }
    // One pass at 0 s and three since the change. With the old period of 5 s there would be just
    // 2, at 0 and 5 s.
    EXPECT_EQ(receiver->of(QxMonitorDataCpu).size(), 4);  // 0, 5, 6, 7 s

    vb::NotificationCenter::defaultCenter().postNotificationName("PasterToRefreshTimeNotification", nullptr,
                                                                 {{"object", 0}});
    // A relayed interval of 0 is not taken over; the value from the settings stays in force.
    EXPECT_EQ(s.refreshInterval(), 1);
    vb::NotificationCenter::defaultCenter().postNotificationName("VelbrinReadyToUninstall");
    // The notification goes out first and the sleepers are released after it, so a loop that wakes
    // finds the end already announced instead of going back to sleep.
    clock->releaseAll();
    sampler.reset();  // waits for the loops to end
}

}  // namespace
