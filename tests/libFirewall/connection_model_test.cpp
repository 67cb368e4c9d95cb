// The connection model: a log's activity and record, an application group's
// cycle accounting, stop date and pruning, and the dictionary that crosses to
// the main application with its merged records.
#include <gtest/gtest.h>

#include <QVariantList>
#include <cstring>
#include <memory>

#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWNetData.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "platform/dispatch/clock.h"

namespace {

// The tests build logs with makeLog, feed them to a connection item and compare totals, speeds and
// dates with numbers worked out by hand. A cycle is one or more addLogItemArray calls, each with a
// process key, closed by addLogItemArrayEnd with the cycle's length in seconds; speeds and the
// stop date are read after that call. For the way to the main application a log becomes a record
// of 256 bytes, and an item becomes a dictionary holding a list of such records. Both are read
// back here, and malformed ones must be refused.
constexpr int kTcp = 6;
constexpr int kUdp = 17;

// Logs share one address and port unless a test changes them, so in a dictionary they would merge
// into one record. Domain 2 is IPv4.
QxFWTcpLogRef makeLog(uint64_t index, int protocol, bool active, bool connected, uint64_t in = 0, uint64_t out = 0) {
    auto log = std::make_shared<QxFWTcpLog>();
    log->index = index;
    log->protocol = protocol;
    log->active = active;
    log->connected = connected;
    log->bytes_in = in;
    log->bytes_out = out;
    log->domain = 2;
    log->remoteIp = QStringLiteral("93.184.216.34");
    log->remotePort = 443;
    return log;
}

// The same socket as reported again in a later cycle.
QxFWTcpLogRef again(const QxFWTcpLogRef& log, uint64_t in, uint64_t out, bool stillOpen = true) {
    // A copy, so that the earlier log keeps its old counters and the gain can be taken between the
    // two; changing the log in place would lose the previous values.
    auto next = std::make_shared<QxFWTcpLog>(*log);
    next->bytes_in = in;
    next->bytes_out = out;
    // Both flags change together, so a closed log is inactive under the TCP rule and under the
    // rule for other protocols.
    next->connected = next->active = stillOpen;
    return next;
}

// TCP is judged by its connected flag and any other protocol by its active flag. For display UDP
// must also have a speed above 0, while protocol 1 is shown even when quiet.
TEST(QxFWTcpLog, ActivityByProtocol) {
    const struct {
        int protocol;
        bool active, connected;
        float speed;
        bool isActive, forDisplay;
    } cases[] = {
        {kTcp, true, false, 5, false, false},  // attached but not connected
        {kTcp, false, true, 0, true, true},    // connected counts for TCP
        {kUdp, true, false, 5, true, true},    // attached counts for any other
        {kUdp, true, false, 0, true, false},   // a quiet UDP socket is not shown as connected
        {kUdp, false, true, 5, false, false}, {1, true, false, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.protocol << " " << c.active << c.connected << " " << c.speed);
        auto log = makeLog(1, c.protocol, c.active, c.connected);
        log->upSpeed = c.speed;
        EXPECT_EQ(log->isConnectActive(), c.isActive);
        EXPECT_EQ(log->isConnectForDisplay(), c.forDisplay);
    }
    auto log = makeLog(12, kUdp, true, false, 300, 70);
    log->pid = 501;
    // Domain 30 is IPv6 on macOS. The expected text says IPv6 beside an IPv4 address, because the
    // label follows the domain field and not the form of the address.
    log->domain = 30;
    EXPECT_EQ(log->description(),
              QStringLiteral("IDX[12] PID[501] visit 93.184.216.34:443 on UDP(IPv6) in: 300 B out: 70 B connected: 0"));
    // A host name takes the place of the address in the text, and a protocol number without a name
    // is written as "unknown".
    log->remoteHost = QStringLiteral("example.com");
    log->protocol = 99;
    EXPECT_TRUE(log->description().contains(QStringLiteral("visit example.com:443 on unknown(IPv6)")));
}

// Fixes the byte layout that both processes rely on: three 64-bit numbers, a text field of 200
// bytes from offset 24, then eight 4-byte fields from offset 224. Moving a field breaks the
// exchange even if both directions still agree within one build.
TEST(QxFWNetData, RecordOffsetsAndTextLimit) {
    // Every byte of the index differs, so a swapped or shortened number would show.
    auto log = makeLog(0x0102030405060708ull, kTcp, true, true, 1000, 2000);
    // Longer than the text field, so it must be cut to 199 bytes, which leaves offset 223 for the
    // terminator.
    log->remoteHost = QString(300, u'h');
    log->upSpeed = 1.5f;
    log->downSpeed = 2.5f;
    log->pidLayer = 2;
    log->domain = 30;
    log->remotePort = 8443;
    const QByteArray data = log->convertToNetData().toData();
    ASSERT_EQ(data.size(), 256);
    // Copies the bytes out, so the offset needs no alignment; the second argument serves only to
    // name the type.
    const auto at = [&data](int offset, auto zero) {
        decltype(zero) v;
        std::memcpy(&v, data.constData() + offset, sizeof v);
        return v;
    };
    EXPECT_EQ(at(0, uint64_t()), 0x0102030405060708ull);
    EXPECT_EQ(at(8, uint64_t()), 1000u);
    EXPECT_EQ(at(16, uint64_t()), 2000u);
    EXPECT_EQ(QByteArray(data.constData() + 24, 199), QByteArray(199, 'h'));
    for (int i = 24 + 199; i < 224; ++i) EXPECT_EQ(data[i], 0) << i;
    // The flag is 1 when the text is a host name and 0 when it is an address.
    EXPECT_EQ(at(224, int32_t()), 1);
    EXPECT_EQ(at(228, int32_t()), 2);
    EXPECT_EQ(at(232, int32_t()), 8443);
    EXPECT_EQ(at(236, int32_t()), 30);
    EXPECT_EQ(at(240, int32_t()), kTcp);
    EXPECT_EQ(at(244, float()), 1.5f);
    EXPECT_EQ(at(248, float()), 2.5f);
    EXPECT_EQ(at(252, uint32_t()), 1u);

    // Without a host name the record carries the address, and reads back as one.
    log->remoteHost = QString();
    // For TCP the display flag follows connected, so clearing it here makes the record carry 0,
    // although active is still true.
    log->connected = false;
    auto back = QxFWTcpLog::initWithNetData(log->convertToNetData().toData());
    ASSERT_TRUE(back);
    // The record has room for one text, so the reader fills either the name or the address and
    // leaves the other null.
    EXPECT_TRUE(back->remoteHost.isNull());
    EXPECT_EQ(back->remoteIp, QStringLiteral("93.184.216.34"));
    EXPECT_FALSE(back->connected);  // the display flag
    EXPECT_EQ(back->index, log->index);
    EXPECT_EQ(back->pidLayer, 2);
    EXPECT_EQ(back->downSpeed, 2.5f);
}

TEST(QxFWNetData, MalformedRecordsAreRefusedOrBounded) {
    const QByteArray good = makeLog(1, kTcp, true, true)->convertToNetData().toData();
    EXPECT_TRUE(QxFWTcpLog::initWithNetData(good));
    // The size must be exactly 256: one byte less, one byte more and an empty array are each
    // refused.
    EXPECT_FALSE(QxFWTcpLog::initWithNetData(good.left(255)));
    EXPECT_FALSE(QxFWTcpLog::initWithNetData(good + '\0'));
    EXPECT_FALSE(QxFWTcpLog::initWithNetData(QByteArray()));
    // A text without its terminator is read to the end of its field, no further.
    QByteArray unterminated = good;
    // Overwrites the whole text field, offsets 24 to 223, terminator included. The host flag at
    // 224 stays 0, so the text comes back as the address, and its length of 200 shows that reading
    // stopped at the field's end.
    std::memset(unterminated.data() + 24, 'x', 200);
    auto log = QxFWTcpLog::initWithNetData(unterminated);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->remoteIp, QString(200, u'x'));
}

// Each test gets a fresh item and a clock that moves only when told to, so dates can be compared
// exactly. The members' order matters: useClock is initialised from clock, and the item is
// destroyed before both.
class ConnectionCycle : public ::testing::Test {
protected:
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    QxFWConnectionItem item;
};

TEST_F(ConnectionCycle, FirstSightCountsEveryByteAndLaterCyclesTheGain) {
    auto tcp = makeLog(1, kTcp, true, true, 1000, 400);
    auto waiting = makeLog(2, kTcp, true, false, 50, 50);  // not connected: not active
    auto udp = makeLog(3, kUdp, true, false, 10, 0);
    // The text is the process key, under which the item remembers the previous cycle's logs.
    item.addLogItemArray({tcp, waiting, udp}, QStringLiteral("10,10"));
    item.addLogItemArrayEnd(2.0);
    // A log seen for the first time gains its whole counter: 1000 bytes in 2 seconds give 500 a
    // second, and 400 give 200.
    EXPECT_EQ(tcp->downSpeed, 500.0f);
    EXPECT_EQ(tcp->upSpeed, 200.0f);
    EXPECT_EQ(waiting->downSpeed, 0.0f);
    EXPECT_EQ(udp->downSpeed, 5.0f);
    // 1000 from TCP and 10 from UDP; the 50 bytes of the unconnected log are left out, though it
    // is still listed below.
    EXPECT_EQ(item.downFlow(), 1010u);
    EXPECT_EQ(item.upFlow(), 400u);
    EXPECT_EQ(item.downSpeed(), 505.0f);
    EXPECT_EQ(item.upSpeed(), 200.0f);
    EXPECT_FALSE(item.stopDate().isValid());
    EXPECT_EQ(item.displayFwLogArray().size(), 3);

    // The UDP socket is not reported again: its speeds go to 0, it stays listed.
    auto tcp2 = again(tcp, 1600, 400);
    // The counter rose from 1000 to 1600, so the gain is 600: 300 a second, and a total of 1010 +
    // 600 = 1610.
    item.addLogItemArray({tcp2, waiting}, QStringLiteral("10,10"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(tcp2->downSpeed, 300.0f);
    EXPECT_EQ(tcp2->upSpeed, 0.0f);
    EXPECT_EQ(udp->downSpeed, 0.0f);
    EXPECT_EQ(item.downFlow(), 1610u);
    EXPECT_EQ(item.downSpeed(), 300.0f);
    EXPECT_EQ(item.upSpeed(), 0.0f);
    EXPECT_EQ(item.displayFwLogArray().size(), 3);

    // Another process key of the group keeps its own previous cycle.
    auto child = makeLog(4, kTcp, true, true, 100, 100);
    // Two arrays belong to one cycle here, so the end call comes once, after both. The first log
    // has not moved; the child is new and adds its full 100 each way, giving 1710 and 500.
    item.addLogItemArray({again(tcp2, 1600, 400)}, QStringLiteral("10,10"));
    item.addLogItemArray({child}, QStringLiteral("11,10"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.downFlow(), 1710u);
    EXPECT_EQ(item.upFlow(), 500u);

    // A counter that went back (the kernel gave the number again) adds nothing.
    auto reused = again(child, 20, 20);
    // The counters fall from 100 to 20. An unsigned difference would wrap to a huge number, so the
    // totals must stay as they were and the speed must be 0.
    item.addLogItemArray({reused}, QStringLiteral("11,10"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.downFlow(), 1710u);
    EXPECT_EQ(reused->downSpeed, 0.0f);
}

// Connections that end between two cycles: the totals get what they moved
// since last seen open, or all of it when shorter than a cycle, and once only.
TEST_F(ConnectionCycle, AnEndedConnectionCountsItsLastBytesOnce) {
    auto open = makeLog(1, kTcp, true, true, 1000, 400);
    item.addLogItemArray({open}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);

    // Since it was last seen open it moved 500 in and 200 out; the rest was counted in the first
    // cycle.
    auto closed = again(open, 1500, 600, false);
    // This log and the UDP one were never seen open, so their full counters go into the totals:
    // 300 and 40 in, 100 and 20 out.
    auto shortLived = makeLog(2, kTcp, false, false, 300, 100);
    auto udp = makeLog(3, kUdp, false, false, 40, 20);
    item.addLogItemArray({closed, shortLived, udp}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.downFlow(), 1000u + 500 + 300 + 40);
    EXPECT_EQ(item.upFlow(), 400u + 200 + 100 + 20);
    EXPECT_EQ(item.downSpeed(), 0.0f) << "nothing open moves data";
    // Bytes of a connection that has ended go into the totals but give no speed.
    EXPECT_EQ(shortLived->downSpeed, 0.0f);

    // The same closed logs with unchanged counters. Counting the short-lived one as new again
    // would add another 300, so the item has to remember ended logs as well.
    item.addLogItemArray({again(closed, 1500, 600, false), again(shortLived, 300, 100, false)}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.downFlow(), 1840u) << "an ended log read again adds nothing";
    EXPECT_EQ(item.upFlow(), 720u);
}

TEST_F(ConnectionCycle, StopDateIsSetOnceWhenIdleAndClearedByTraffic) {
    auto tcp = makeLog(1, kTcp, true, true, 100, 100);
    item.addLogItemArray({tcp}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_FALSE(item.stopDate().isValid());

    // Closed: inactive, nothing counted, speeds 0, the stop date is now.
    const QDateTime closedAt = clock->now();
    // The counters have not changed, so this cycle has neither an active log nor a gain, and the
    // group falls idle.
    auto closed = again(tcp, 100, 100, false);
    item.addLogItemArray({closed}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.downSpeed(), 0.0f);
    EXPECT_EQ(item.upSpeed(), 0.0f);
    EXPECT_EQ(closed->downSpeed, 0.0f);
    EXPECT_EQ(item.stopDate(), closedAt);

    // Time moves on so that a stop date set anew in a later idle cycle would differ from closedAt.
    clock->advanceSeconds(2);
    item.addLogItemArray({again(closed, 100, 100, false)}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_EQ(item.stopDate(), closedAt);
    clock->advanceSeconds(2);
    item.addLogItemArrayEnd(2.0);  // a cycle without any log of the group
    EXPECT_EQ(item.stopDate(), closedAt);

    // A new active log with 4 bytes in 2 seconds brings the group back: the stop date becomes
    // invalid and the speed is 2.
    item.addLogItemArray({makeLog(2, kUdp, true, false, 4, 0)}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    EXPECT_FALSE(item.stopDate().isValid());
    EXPECT_EQ(item.downSpeed(), 2.0f);

    // A cycle of no length gives no speed rather than an infinite one.
    item.addLogItemArray({makeLog(3, kUdp, true, false, 4, 0)}, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(0.0);
    EXPECT_EQ(item.downSpeed(), 0.0f);
}

// Pruning starts above 60 logs and aims for 50, but it may remove only inactive ones, so more than
// 50 can remain.
TEST_F(ConnectionCycle, PruningDropsOnlyInactiveLogsBeyondFifty) {
    QList<QxFWTcpLogRef> logs;
    for (uint64_t i = 0; i < 61; ++i)
        logs.append(makeLog(i, kTcp, true, i % 12 != 0 || i == 60));  // 0, 12, 24, 36, 48 closed
    for (const auto& log : logs) item.addLogItem(log, QxFWConnectionItem::logKey(*log));
    ASSERT_EQ(item.displayFwLogArray().size(), 61);
    item.removeLogOldItem();
    const auto kept = item.displayFwLogArray();
    // Five of the 61 logs are inactive. Removing them leaves 56, and the count stops there because
    // the others are active.
    EXPECT_EQ(kept.size(), 56);
    for (const auto& log : kept) EXPECT_TRUE(log->isConnectActive()) << log->index;

    // At 60 or fewer nothing goes, inactive or not.
    QxFWConnectionItem small;
    // All of these are inactive, so only the threshold of 60 can hold pruning back.
    for (uint64_t i = 0; i < 60; ++i) small.addLogItem(makeLog(i, kTcp, true, false), QString::number(i));
    small.removeLogOldItem();
    EXPECT_EQ(small.displayFwLogArray().size(), 60);
    // Above 60, inactive logs go until 50 are left.
    small.addLogItem(makeLog(60, kTcp, true, false), QStringLiteral("60"));
    small.removeLogOldItem();
    // The 61st log crosses the threshold and 11 logs go. The test checks the count, not which ones
    // were dropped.
    EXPECT_EQ(small.displayFwLogArray().size(), 50);
}

// A log joins a record when its port equals that of the record's first log and either the host
// name or the address does too. Protocol plays no part.
TEST_F(ConnectionCycle, DictionaryMergesEndpointsAcrossProtocols) {
    auto first = makeLog(1, kTcp, true, true, 100, 10);
    first->remoteHost = QStringLiteral("example.com");
    first->remoteIp = QStringLiteral("1.1.1.1");
    first->upSpeed = 1;
    auto sameHost = makeLog(2, kUdp, true, false, 200, 20);  // same name, other address and protocol
    sameHost->remoteHost = QStringLiteral("example.com");
    sameHost->remoteIp = QStringLiteral("2.2.2.2");
    sameHost->downSpeed = 4;
    // This TCP log is not connected, yet its 400 bytes must be in the merged record: merging does
    // not look at activity.
    auto sameAddress = makeLog(3, kTcp, true, false, 400, 40);  // no name, the first one's address
    sameAddress->remoteIp = QStringLiteral("1.1.1.1");
    auto otherPort = makeLog(4, kTcp, true, true, 800, 80);
    otherPort->remoteHost = QStringLiteral("example.com");
    // The name matches but the port does not, so this stays a record of its own.
    otherPort->remotePort = 80;
    auto unnamed = makeLog(5, kTcp, true, true, 1600, 160);
    unnamed->remoteIp = QString();  // a missing text equals nothing
    auto unnamed2 = makeLog(6, kTcp, true, true, 3200, 320);
    unnamed2->remoteIp = QString();
    // Only what matches the record's first log joins: not a log that shares
    // the address of a log that joined by its name.
    auto secondHand = makeLog(7, kTcp, true, true, 6400, 640);
    secondHand->remoteIp = QStringLiteral("2.2.2.2");
    for (const auto& log : {first, sameHost, sameAddress, otherPort, unnamed, unnamed2, secondHand})
        item.addLogItem(log, QxFWConnectionItem::logKey(*log));

    const QVariantMap dict = item.convertToDict();
    const QVariantList records = dict.value(QStringLiteral("tcpLog")).toList();
    // Logs 1, 2 and 3 form one record; 4, 5, 6 and 7 each keep their own.
    ASSERT_EQ(records.size(), 5);
    QxFWNetData merged;
    ASSERT_TRUE(QxFWNetData::fromData(records[0].toByteArray(), &merged));
    EXPECT_EQ(merged.index, 1u);
    // 100 + 200 + 400 in, and 10 + 20 + 40 out.
    EXPECT_EQ(merged.bytesIn, 700u);
    EXPECT_EQ(merged.bytesOut, 70u);
    // The upload speed comes from the first log and the download speed from the second, so the
    // record does not simply copy the first log's speeds.
    EXPECT_EQ(merged.upSpeed, 1.0f);
    EXPECT_EQ(merged.downSpeed, 4.0f);
    EXPECT_EQ(merged.protocol, kTcp);  // the first log's
    EXPECT_EQ(merged.hostFlag, 1);
    EXPECT_EQ(merged.textString(), QStringLiteral("example.com"));
    EXPECT_EQ(merged.display, 1u);

    // The snapshot the main application makes of it.
    auto snapshot = QxFWConnectionItem::initWithDict(dict);
    ASSERT_TRUE(snapshot);
    const auto logs = snapshot->displayFwLogArray();
    ASSERT_EQ(logs.size(), 5);
    EXPECT_EQ(logs[0]->bytes_in, 700u);
    EXPECT_EQ(logs[0]->remoteHost, QStringLiteral("example.com"));
    // Records keep the order in which their first logs were added, so index 4 follows the merged
    // record and index 7 comes last.
    EXPECT_EQ(logs[1]->index, 4u);
    EXPECT_EQ(logs[1]->remotePort, 80);
    EXPECT_EQ(logs[4]->index, 7u);
    EXPECT_EQ(logs[4]->bytes_in, 6400u);
}

TEST(QxFWConnectionItem, DictionaryValuesAndMalformedDictionaries) {
    QxFWConnectionItem item;
    item.addLogItem(makeLog(9, kTcp, true, true, 5, 6), QStringLiteral("9"));
    // Starts from a dictionary the item wrote itself and then sets single values, so the rest
    // stays well formed.
    QVariantMap dict = item.convertToDict();
    dict.insert(QStringLiteral("processPath"), QStringLiteral("/Applications/A.app"));
    dict.insert(QStringLiteral("processName"), QStringLiteral("A"));
    dict.insert(QStringLiteral("selfPath"), QStringLiteral("/Applications/A.app/Contents/MacOS/A"));
    // The numbers arrive as double, float, unsigned and signed 64-bit values, and each is
    // accepted. The total of 2 to the power of 40 does not fit in 32 bits, so a narrowing on the
    // way would show.
    dict.insert(QStringLiteral("upSpeed"), 12.5);
    dict.insert(QStringLiteral("downSpeed"), 3.0f);
    dict.insert(QStringLiteral("totalOut"), quint64(1) << 40);
    dict.insert(QStringLiteral("totalIn"), qint64(77));
    auto snapshot = QxFWConnectionItem::initWithDict(dict);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->processPath(), QStringLiteral("/Applications/A.app"));
    EXPECT_EQ(snapshot->processName(), QStringLiteral("A"));
    EXPECT_EQ(snapshot->upSpeed(), 12.5f);
    EXPECT_EQ(snapshot->upFlow(), quint64(1) << 40);
    EXPECT_EQ(snapshot->downFlow(), 77u);
    EXPECT_EQ(snapshot->displayFwLogArray().size(), 1);

    // Each case spoils one value: a record one byte short, a list entry that is no byte array, a
    // record outside a list, and values of the wrong type.
    const struct {
        const char* key;
        QVariant value;
    } bad[] = {
        {"tcpLog", QVariantList{QByteArray(255, '\0')}},
        {"tcpLog", QVariantList{QStringLiteral("record")}},
        {"tcpLog", QByteArray(256, '\0')},
        {"processPath", qint64(3)},
        {"upSpeed", QStringLiteral("fast")},
        {"totalIn", QVariantList{}},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.key);
        // Only one key differs from the dictionary accepted above, so a refusal can be traced to
        // it. One bad value refuses the whole dictionary; it is not skipped or replaced by a
        // default.
        QVariantMap changed = dict;
        changed.insert(QLatin1String(b.key), b.value);
        EXPECT_FALSE(QxFWConnectionItem::initWithDict(changed));
    }
}

TEST(QxFWTcpLog, KeyedArchiveRoundTrip) {
    // The class is registered before the archive is read, as the reader has to find it by its
    // name.
    QxFWTcpLog::registerArchiveClass();
    auto log = makeLog(77, kTcp, true, true, 1, 2);
    log->ppidArray = {400, 1, 0};
    log->remoteHost = QStringLiteral("example.com");
    // A whole number of seconds, so the comparison below does not depend on fractions surviving
    // the archive.
    log->startDate = QDateTime::fromSecsSinceEpoch(1700000000);
    log->retPid = 400;  // not archived
    // The list names the class the reader may build; the archive's root has to be of it.
    auto back = vb::unarchiveObject<QxFWTcpLog>(vb::archivedData(log), {QStringLiteral("QxFWTcpLog")});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->index, 77u);
    EXPECT_EQ(back->ppidArray, log->ppidArray);
    EXPECT_EQ(back->remoteHost, log->remoteHost);
    EXPECT_EQ(back->startDate, log->startDate);
    // The stop date was never set, and a missing date must come back invalid, not as some default
    // moment.
    EXPECT_FALSE(back->stopDate.isValid());
    EXPECT_EQ(back->retPid, 0);
    EXPECT_TRUE(back->connected);
}

}  // namespace
