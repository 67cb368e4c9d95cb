// The firewall device, through two doors: straight calls into the device (as
// the simulated kernel's own callers) and the device socket of the kernel host
// (a real Unix-domain connection carrying open, close, read and ioctl). Each
// request code is pinned on both; the opener's death and a foreign uid are
// pinned on the door where they happen.

#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/hlpgeneral.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/chardev.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/simulator.h"
#include "tests/QxNetMonDrv/dns_packets.h"
#include "tests/support/device_doors.h"
#include "tests/support/device_server_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace vb::test {
namespace {

using namespace std::chrono_literals;
using kern::SimSocket;
using kern::SockAddr;

// Each test works one firewall device through a Door, which carries its calls either straight to
// the device functions or over the device socket, as the test parameter says. The fixture fills a
// simulated kernel with processes, starts the driver and then the doors. Traffic comes from
// simulated sockets of the Mail process, and results are checked twice: in the return codes at the
// door and in the driver's own counters and settings, which live in this process for both doors.
// That state is global, so a test has to end with the device closed and the driver unloaded before
// the next one starts.
constexpr pid_t kOpener = 700;
constexpr pid_t kMail = 400;

class DeviceTest : public ::testing::TestWithParam<Via> {
protected:
    // The processes come first, so that the opener named in the doors' caller exists by the time
    // the device is opened. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        kernel.addProcess(1, 0, "/sbin/launchd");
        kernel.addProcess(kOpener, 1, "/Applications/Velbrin.app/Contents/MacOS/VelbrinMonitor");
        kernel.addProcess(kMail, 1, "/Applications/Mail.app/Contents/MacOS/Mail");
        ASSERT_EQ(QxFireWallDrv_start(), 0);
        ASSERT_EQ(doors.start(GetParam()), 0);
    }

    void TearDown() override {
        sockets.clear();
        doors.stop();
        // A test can end with the device open, for instance after a failed ASSERT. Unloading
        // answers 0 while a handle is open, so the leftover one is closed directly first.
        if (g_nopen_handles.load() != 0) qxfw_dev_close({});
        EXPECT_EQ(QxFireWallDrv_unload(), 1);
    }

    std::unique_ptr<Door> makeDoor() { return doors.makeDoor(); }

    int set(uint32_t code, int value) { return door->ioctl(code, &value); }

    // The fixture owns the socket. The reference stays good while the vector grows, since only the
    // pointers move, and ends with sockets.clear().
    SimSocket& tcp(pid_t pid = kMail) {
        sockets.push_back(kernel.socket(kern::kAfInet, kern::kSockStream, kern::kProtoTcp, {pid, 501}));
        return *sockets.back();
    }

    // The path is added to the rule's own text area and self_path keeps what qx_rule_add_text
    // returns, an offset and not a pointer, so the rule can be returned by value and copied.
    static qx_rule_user rule(uint32_t index, bool allow, const char* path = nullptr) {
        qx_rule_user r;
        qx_rule_init(&r);
        r.rule.index = index;
        r.rule.allow = allow ? 1 : 0;
        if (path) {
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, path, QX_RULE_PATH_MAX);
        }
        return r;
    }

    // Declared first and so destroyed last: the sockets below are made by this kernel.
    kern::SimulatedKernel kernel;
    // Straight calls into the device, as the kernel's own callers make them, or its socket.
    DeviceDoors doors{QXFW_DEVICE_NAME, DeviceCalls{qxfw_dev_close, qxfw_dev_read, qxfw_dev_write, qxfw_dev_ioctl},
                      kern::DevCaller{kOpener, 501, false}, "qxfwdev"};
    // Refers to the pointer inside doors, not to a door, so it follows whatever door doors.start()
    // puts there after the fixture is built.
    std::unique_ptr<Door>& door = doors.door;
    std::vector<std::unique_ptr<SimSocket>> sockets;
};

TEST_P(DeviceTest, OneOpenerAtATime) {
    ASSERT_EQ(door->open(), 0);
    auto second = makeDoor();
    EXPECT_EQ(second->open(), EBUSY);
    EXPECT_EQ(QxFireWallDrv_unload(), 0) << "no unload while the device is open";
    // The device takes no data by write, not even while it is open.
    EXPECT_EQ(door->write("x", 1), ENODEV);
    EXPECT_EQ(door->close(), 0);
    EXPECT_EQ(second->open(), 0) << "free again after the first opener closed";
    EXPECT_EQ(second->close(), 0);
    // This goes to the device itself whichever door is under test, and shows that the count of
    // handles does not drop below zero.
    EXPECT_EQ(qxfw_dev_close({}), ENOENT) << "close while closed";
}

TEST_P(DeviceTest, SettingsAndUnknownCodes) {
    ASSERT_EQ(door->open(), 0);
    uint64_t ignored = 5;
    EXPECT_EQ(door->ioctl(QXFW_DEV_IGNORED_10, &ignored), 0);
    // The setting is held by reference, so the load after each ioctl reads the driver's live value
    // and not a copy taken when the table was built.
    struct Case {
        uint32_t code;
        int value;
        const std::atomic<int>& setting;
    } cases[] = {
        {QXFW_DEV_SET_ACTIVE, 1, g_rule_active},
        {QXFW_DEV_SET_SILENT, 0, g_silent_mode},
        {QXFW_DEV_SET_PASSDEFAULT, 0, g_silent_passdefault},
        {QXFW_DEV_SET_CHILD_INHERIT, 0, g_child_inherit},
        {QXFW_DEV_SET_TIMEOUT, 7, g_request_timeout},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.code, c.value), 0) << std::hex << c.code;
        EXPECT_EQ(c.setting.load(), c.value) << std::hex << c.code;
    }
    EXPECT_EQ(set(QXFW_DEV_SET_TIMEOUT, 0), 0);
    EXPECT_EQ(g_request_timeout.load(), 7) << "a time-out of 0 is ignored";
    for (uint32_t number = 45; number <= 49; ++number)
        EXPECT_EQ(set(QX_IOC(QX_IOC_IN, 'N', number, 4), 1), EINVAL) << number;
    EXPECT_EQ(set(QX_IOC(QX_IOC_IN, 'F', 40, 4), 1), EINVAL) << "another group";

    proc_info info{};
    // A stack address of 0 is refused only until one has been learned. What was learned is kept in
    // the process across tests, so the refusal can be checked only if no earlier run has got
    // there.
    if (!qx_textvp_known()) {
        EXPECT_EQ(door->ioctl(QXFW_DEV_SET_PROC_INFO, &info), EINVAL);
    }
    info.user_stack = 0x7ffee000;
    EXPECT_EQ(door->ioctl(QXFW_DEV_SET_PROC_INFO, &info), 0);
    info.user_stack = 0;
    EXPECT_EQ(door->ioctl(QXFW_DEV_SET_PROC_INFO, &info), 0) << "learned once, kept";
}

TEST_P(DeviceTest, RuleRequests) {
    ASSERT_EQ(door->open(), 0);
    auto deny = rule(1, false, "/Applications/Mail.app/Contents/MacOS/Mail");
    auto allow = rule(2, true);
    EXPECT_EQ(door->ioctl(QXFW_DEV_INSERT_RULE, &deny), 0);
    EXPECT_EQ(door->ioctl(QXFW_DEV_INSERT_RULE, &allow), 0);
    // Index 1 already belongs to the deny rule. An index is unique over both lists together, so an
    // allow rule cannot take it by insertion, only by an update.
    auto duplicate = rule(1, true);
    EXPECT_EQ(door->ioctl(QXFW_DEV_INSERT_RULE, &duplicate), EINVAL) << "index used by the other list";
    EXPECT_EQ(rule_database_deny_count(), 1u);
    EXPECT_EQ(rule_database_allow_count(), 1u);

    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 1), 0);
    SimSocket& mail = tcp();
    EXPECT_EQ(mail.connect(SockAddr::parse("10.0.0.9:443")), ECANCELED) << "the deny rule holds";

    EXPECT_EQ(door->ioctl(QXFW_DEV_UPDATE_RULE, &duplicate), 0) << "rule 1 becomes an allow rule";
    EXPECT_EQ(rule_database_deny_count(), 0u);
    // The same socket was refused a moment ago. Its success now shows that a decision is not kept
    // for a socket once the rules have changed.
    EXPECT_EQ(mail.send(std::vector<uint8_t>(4)), 0) << "re-decided after the change";
    auto unknown = rule(9, true);
    EXPECT_EQ(door->ioctl(QXFW_DEV_UPDATE_RULE, &unknown), EINVAL);

    int index = 2;
    EXPECT_EQ(door->ioctl(QXFW_DEV_REMOVE_RULE, &index), 0);
    EXPECT_EQ(door->ioctl(QXFW_DEV_REMOVE_RULE, &index), EINVAL) << "already gone";
    // Rule 1 is still held here, so the sum of 0 below comes from the clearing and not from the
    // single removal before it.
    EXPECT_EQ(door->ioctl(QXFW_DEV_REMOVE_ALL_RULES, nullptr), 0);
    EXPECT_EQ(rule_database_allow_count() + rule_database_deny_count(), 0u);
}

TEST_P(DeviceTest, MalformedRulesAreRefused) {
    ASSERT_EQ(door->open(), 0);
    auto beyond = rule(1, true, "/bin/sh");
    beyond.rule.self_path = beyond.rule.length + 10;  // outside the used length
    auto unterminated = rule(2, true, "/bin/sh");
    unterminated.rule.length -= 1;  // the text's NUL falls outside
    auto tooLong = rule(3, true);
    // The two length cases step just over the limits: one byte more than a whole rule, and one
    // byte less than its fixed part.
    tooLong.rule.length = QX_RULE_USER_SIZE + 1;
    auto tooShort = rule(4, true);
    tooShort.rule.length = QX_RULE_FIXED_SIZE - 1;
    auto hostOffset = rule(5, true);
    hostOffset.rule.addr_type = QX_RULE_ADDR_HOST;
    // An offset this close to 2^32 wraps when a length is added in 32 bits: 0xfffffff0 + 16 gives
    // 0. A bounds check built on such a sum would let it pass, so the refusal has to hold without
    // it.
    hostOffset.rule.addr_domain = 0xfffffff0u;
    for (auto* r : {&beyond, &unterminated, &tooLong, &tooShort, &hostOffset}) {
        EXPECT_EQ(door->ioctl(QXFW_DEV_INSERT_RULE, r), EINVAL) << r->rule.index;
        EXPECT_EQ(door->ioctl(QXFW_DEV_UPDATE_RULE, r), EINVAL) << r->rule.index;
    }
    EXPECT_EQ(rule_database_allow_count() + rule_database_deny_count(), 0u);
}

TEST_P(DeviceTest, ReadsWholeLogs) {
    ASSERT_EQ(door->open(), 0);
    for (int i = 0; i < 3; ++i) tcp().connect(SockAddr::parse("10.0.0.9:443"));
    // Room for 5001 records of 212 bytes, one more than the 5000 expected at most, so that the
    // last read below is limited by the filter and not by the buffer.
    std::vector<uint8_t> buffer(1060212);
    // Starts at a value no read here returns, so the 0 after the short read must have been written
    // by the device.
    size_t got = 99;
    EXPECT_EQ(door->read(buffer.data(), 211, &got), 0);
    EXPECT_EQ(got, 0u) << "less than one record";
    EXPECT_EQ(door->read(buffer.data(), 0, &got), EINVAL);
    // 524 bytes hold two records of 212 and leave 100 unused. Three records are waiting, so it is
    // the buffer that sets the count.
    EXPECT_EQ(door->read(buffer.data(), 212 * 2 + 100, &got), 0);
    EXPECT_EQ(got, 2u * QX_TCP_LOG_SIZE) << "whole records only";
    qx_tcp_log first;
    std::memcpy(&first, buffer.data(), sizeof first);
    EXPECT_EQ(first.pid, kMail);
    EXPECT_EQ(first.remote.in4.addr[3], 9);

    sockets.clear();
    while (sockets.size() < QX_TCPLOG_LIMIT) tcp();
    EXPECT_EQ(door->read(buffer.data(), 1060000, &got), 0);
    EXPECT_EQ(got, 5000u * QX_TCP_LOG_SIZE) << "the closed sockets made room for new ones";
    // The same 5000 records come again: a read copies the logs and does not use them up.
    EXPECT_EQ(door->read(buffer.data(), buffer.size(), &got), 0);
    EXPECT_EQ(got, 5000u * QX_TCP_LOG_SIZE) << "never more than the filter holds";
}

TEST_P(DeviceTest, DnsRecordsBySequence) {
    ASSERT_EQ(door->open(), 0);
    dns_record slots[QX_DNS_RECORDS_PER_REQUEST];
    std::memset(slots, 0, sizeof slots);
    EXPECT_EQ(door->ioctl(QXFW_DEV_GET_DNS, slots), EINVAL) << "nothing cached";

    // The answers reach the cache by way of the socket filter, as datagrams received from port 53,
    // and not by a direct call.
    sockets.push_back(kernel.socket(kern::kAfInet, kern::kSockDgram, kern::kProtoUdp, {kMail, 501}));
    const SockAddr resolver = SockAddr::parse("10.0.0.53:53");
    for (const char* name : {"mail.example.com", "www.example.org"}) {
        DnsPacket answer(name);
        answer.a("93.184.216.34");
        sockets.back()->receive(answer.bytes(), &resolver);
    }
    std::memset(slots, 0, sizeof slots);
    slots[2].index = 77;  // not filled: kept as passed
    ASSERT_EQ(door->ioctl(QXFW_DEV_GET_DNS, slots), 0);
    EXPECT_STREQ(slots[0].name, "mail.example.com");
    EXPECT_STREQ(slots[1].name, "www.example.org");
    EXPECT_EQ(slots[1].index, 1u);
    EXPECT_EQ(slots[2].index, 77u);
    std::memset(slots, 0, sizeof slots);
    // The index in the first slot is also the input: the sequence number to read from. Records 0
    // and 1 are held, so asking from 2 on finds none, which the device reports as EINVAL.
    slots[0].index = 2;
    EXPECT_EQ(door->ioctl(QXFW_DEV_GET_DNS, slots), EINVAL) << "nothing newer";
}

TEST_P(DeviceTest, QuestionsAnswersAndCancel) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 1), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_SILENT, 0), 0);
    SimSocket& mail = tcp();
    // The connect holds its thread until the question is answered, so it runs on another one while
    // this thread plays the monitor.
    auto connecting = std::async(std::launch::async, [&] { return mail.connect(SockAddr::parse("10.0.0.9:443")); });
    qx_tcp_log question{};
    // No wait is needed before this call: it blocks until the connection's question arrives.
    ASSERT_EQ(door->ioctl(QXFW_DEV_GET_REQUEST, &question), 0);
    EXPECT_EQ(question.pid, kMail);
    EXPECT_EQ(uint64_t{question.socket}, mail.id());
    // The answer is the question's own record sent back with the verdict in flags. The socket id
    // in it finds the connection that waits.
    question.flags = QXFW_ASK_DENY;
    EXPECT_EQ(door->ioctl(QXFW_DEV_SET_ANSWER, &question), 0);
    EXPECT_EQ(connecting.get(), ECANCELED);
    // A socket can close while its question is being decided, so an answer that finds nobody
    // waiting counts as success.
    question.socket = 12345;  // a socket that is gone
    EXPECT_EQ(door->ioctl(QXFW_DEV_SET_ANSWER, &question), 0);

    // A waiting reader returns ECANCELED when filtering goes off...
    auto waiting = std::async(std::launch::async, [&] {
        qx_tcp_log q{};
        return door->ioctl(QXFW_DEV_GET_REQUEST, &q);
    });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "it blocks";
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 0), 0);
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ECANCELED);

    // ...and waits again once it is back on.
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 1), 0);
    auto again = std::async(std::launch::async, [&] {
        qx_tcp_log q{};
        return door->ioctl(QXFW_DEV_GET_REQUEST, &q);
    });
    EXPECT_EQ(again.wait_for(300ms), std::future_status::timeout);
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 0), 0);
    EXPECT_EQ(again.get(), ECANCELED);
}

TEST_P(DeviceTest, CloseSwitchesOffAndReleasesQuestions) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 1), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_SILENT, 0), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_PASSDEFAULT, 0), 0);
    SimSocket& mail = tcp();
    auto connecting = std::async(std::launch::async, [&] { return mail.connect(SockAddr::parse("10.0.0.9:443")); });
    // The question must be in the pool before the device closes. Otherwise the connect could run
    // after filtering went off and pass without ever having been held.
    EXPECT_TRUE(waitUntil([] { return rule_pool_count() > 0; }, 5s, "the connection's question"));
    EXPECT_EQ(door->close(), 0);
    ASSERT_EQ(connecting.wait_for(2s), std::future_status::ready) << "released at once, not at the time-out";
    EXPECT_EQ(connecting.get(), 0) << "released as allowed";
    EXPECT_EQ(g_rule_active.load(), 0);
}

// Runs each test of the base fixture once per door. The two derived fixtures below hold tests that
// make sense at one door only.
INSTANTIATE_TEST_SUITE_P(Doors, DeviceTest, kBothDoors, viaName);

// The opener died while its descriptor stays open elsewhere: the next wait
// slice (or socket decision) switches filtering off and ends the wait.
class DeviceDirectTest : public DeviceTest {};

TEST_P(DeviceDirectTest, OpenerDeathCancelsTheWait) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFW_DEV_SET_ACTIVE, 1), 0);
    auto waiting = std::async(std::launch::async, [&] {
        qx_tcp_log q{};
        return door->ioctl(QXFW_DEV_GET_REQUEST, &q);
    });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    // Only the process goes; nothing calls close. The waiting request has to notice by itself that
    // its opener is gone, which is why the handle count is still 1 at the end and TearDown closes
    // it.
    kernel.removeProcess(kOpener);
    ASSERT_EQ(waiting.wait_for(1500ms), std::future_status::ready) << "within a second of the death";
    EXPECT_EQ(waiting.get(), ECANCELED);
    EXPECT_EQ(g_rule_active.load(), 0);
    EXPECT_EQ(g_nopen_handles.load(), 1) << "the descriptor is still open";
}

INSTANTIATE_TEST_SUITE_P(Direct, DeviceDirectTest, ::testing::Values(Via::Direct));

// These tests need the real connection, where the opener is known by its credentials and its death
// ends the connection.
class DeviceSocketTest : public DeviceTest {};

TEST_P(DeviceSocketTest, SocketIsTheOwnersAlone) {
    doors.expectSocketIsTheOwnersAlone([] { return g_nopen_handles.load(); });
}

TEST_P(DeviceSocketTest, OpenerDeathClosesTheDevice) {
    // Open, then a question wait, then it is killed.
    const auto child = doors.forkOpener(
        {{uint32_t(kern::DevOp::Open), 1, 0, 0}, {uint32_t(kern::DevOp::Ioctl), 2, QXFW_DEV_GET_REQUEST, 0}});
    ASSERT_TRUE(child->started());
    // g_nioctls counts the requests now inside the device, so 1 means that the child has opened
    // the device and is in its wait.
    waitFor([] { return g_nioctls.load() != 0; }, 5s);
    ASSERT_EQ(g_nioctls.load(), 1) << "the child waits for a question";
    EXPECT_EQ(g_user_pid.load(), child->pid()) << "the opener's pid from its credentials";
    // Set directly, because the only opener is the child and it is busy waiting. Without this the
    // check for 0 after the kill would prove nothing.
    rule_set_active(1);
    child->kill();
    EXPECT_TRUE(waitFor([] { return g_nopen_handles.load() == 0; }, 1s)) << "closed for the dead opener";
    EXPECT_EQ(g_rule_active.load(), 0);
    EXPECT_TRUE(waitFor([] { return g_nioctls.load() == 0; }, 1s)) << "its wait ended";
    EXPECT_EQ(door->open(), 0) << "free for the next opener";
}

INSTANTIATE_TEST_SUITE_P(Socket, DeviceSocketTest, ::testing::Values(Via::Socket));

}  // namespace
}  // namespace vb::test
