/*
 * Lets a test drive the firewall without real sockets. SetUp builds a small process tree in the
 * simulated kernel, points g_mem_tag at a fresh tag, registers the filter and turns filtering on.
 * A test then opens sockets through the fixture, inserts rules made with the chained Rule builder,
 * and reads back the logs kept for those sockets. The fixture owns the sockets, and TearDown drops
 * them before it turns filtering off and unregisters. The settings, the active flag and the tag
 * pointer are globals of the firewall, so each test puts them back.
 */
#pragma once
// The network monitor's firewall on a simulated kernel: the filter registered
// with filtering on, a rule builder, and helpers to drive sockets and read
// their logs. Every test ends by unregistering the filter and checking that
// nothing is left under the module's memory tag.

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/simulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vb::test {

using kern::SimSocket;
using kern::SockAddr;

// A rule as the firewall service builds it.
class Rule {
public:
    // qx_rule_init has to come first, because each setter writes only its own fields and leaves
    // the others as that call set them. The setters return the object, so a rule reads as one
    // chain: Rule(1, false).selfPid(400).port(80, 90).
    Rule(uint32_t index, bool allow) {
        qx_rule_init(&m_rule);
        m_rule.rule.index = index;
        m_rule.rule.allow = allow ? 1 : 0;
    }
    Rule& selfPid(pid_t pid) {
        m_rule.rule.self_type = QX_RULE_SELF_PID;
        m_rule.rule.pid = pid;
        return *this;
    }
    Rule& selfPath(const char* path) {
        m_rule.rule.self_type = QX_RULE_SELF_PATH;
        m_rule.rule.self_path = qx_rule_add_text(&m_rule, path, QX_RULE_PATH_MAX);
        return *this;
    }
    Rule& parentPid(int layer, pid_t pid) {
        m_rule.rule.parent_type = QX_RULE_PARENT_PID;
        m_rule.rule.parent_layer = layer;
        m_rule.rule.parent_pid = pid;
        return *this;
    }
    Rule& parentPath(int layer, const char* path) {
        m_rule.rule.parent_type = QX_RULE_PARENT_PATH;
        m_rule.rule.parent_layer = layer;
        m_rule.rule.parent_path = qx_rule_add_text(&m_rule, path, QX_RULE_PATH_MAX);
        return *this;
    }
    // This is the address family, not a host name; names go through host().
    Rule& domain(uint32_t family) {
        m_rule.rule.domain = family;
        return *this;
    }
    Rule& protocol(uint32_t protocol) {
        m_rule.rule.protocol = protocol;
        return *this;
    }
    // Leaving out endPort writes 0 to end_port, so port(80) after port(80, 90) drops the 90.
    Rule& port(uint16_t port, uint16_t endPort = 0) {
        m_rule.rule.port = port;
        m_rule.rule.end_port = endPort;
        return *this;
    }
    Rule& host(const char* name) {
        m_rule.rule.addr_type = QX_RULE_ADDR_HOST;
        m_rule.rule.addr_domain = qx_rule_add_text(&m_rule, name, QX_RULE_HOST_MAX);
        return *this;
    }
    // host, range4, range6 and localNetwork share addr_type, so the last one called decides the
    // kind. Without an end, ip_end keeps what it held before.
    Rule& range4(const char* start, const char* end = nullptr) {
        m_rule.rule.addr_type = QX_RULE_ADDR_RANGE;
        inet_pton(AF_INET, start, &m_rule.rule.ip_start);
        if (end) inet_pton(AF_INET, end, &m_rule.rule.ip_end);
        return *this;
    }
    Rule& range6(const char* start, const char* end = nullptr) {
        m_rule.rule.addr_type = QX_RULE_ADDR_RANGE;
        inet_pton(AF_INET6, start, m_rule.rule.ip6_start);
        if (end) inet_pton(AF_INET6, end, m_rule.rule.ip6_end);
        return *this;
    }
    Rule& localNetwork() {
        m_rule.rule.addr_type = QX_RULE_ADDR_LOCAL;
        return *this;
    }

    const qx_rule_user& record() const { return m_rule; }
    const qx_rule* rule() const { return &m_rule.rule; }
    // Inserted as the device does: the lists, then every socket to be decided
    // again, then the pending questions.
    int insert() const {
        // A refused record returns here, before sockets or pending questions are touched.
        if (rule_database_insert(&m_rule, sizeof m_rule) != 0) return -1;
        unset_tcplogs_rule_flag();
        rule_pool_test_all_request(&m_rule.rule);
        return 0;
    }

private:
    qx_rule_user m_rule;
};

inline SockAddr addr(const char* text) { return SockAddr::parse(text); }

class NetMonTest : public ::testing::Test {
public:
    // The parents form chains for the parent rules to climb: kHelper (401) has kMail (400) as its
    // parent, and that has kLaunchd (1).
    static constexpr pid_t kLaunchd = 1;
    static constexpr pid_t kShell = 300;
    static constexpr pid_t kMail = 400;
    static constexpr pid_t kHelper = 401;  // started by Mail
    static constexpr pid_t kCurl = 500;    // started by the shell
    static constexpr pid_t kNoPath = 600;  // its executable cannot be found

protected:
    void SetUp() override {
        kernel.addProcess(kLaunchd, 0, "/sbin/launchd");
        kernel.addProcess(kShell, kLaunchd, "/bin/bash");
        kernel.addProcess(kMail, kLaunchd, "/Applications/Mail.app/Contents/MacOS/Mail");
        kernel.addProcess(kHelper, kMail, "/Applications/Mail.app/Contents/MacOS/MailHelper");
        kernel.addProcess(kCurl, kShell, "/usr/bin/curl");
        kernel.addProcess(kNoPath, kShell, "");
        // Set before the filter is registered, so that blocks allocated from then on can be
        // counted under this tag in TearDown.
        g_mem_tag = &tag;
        rule_reset_settings();
        ASSERT_EQ(qx_register_filter(), 0);
        rule_set_active(1);
    }

    void TearDown() override {
        sockets.clear();
        rule_set_active(0);
        int unregistered = -1;
        // Unregistering may not succeed at once, so it is tried up to 100 times with 20 ms
        // between, about two seconds in all. Starting from -1 makes the loop run at least once.
        for (int i = 0; i < 100 && unregistered != 0; ++i) {
            unregistered = qx_unregister_filter();
            if (unregistered != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(unregistered, 0);
        EXPECT_EQ(tag.blocks(), 0u) << "memory left under the module's tag";
        g_mem_tag = nullptr;
        rule_reset_settings();
    }

    SimSocket& open(int domain, int type, int protocol, pid_t pid = kMail) {
        // The vector holds pointers, so a reference returned earlier stays valid when a later
        // socket makes the vector grow.
        sockets.push_back(kernel.socket(domain, type, protocol, {pid, 501}));
        return *sockets.back();
    }
    SimSocket& tcp(pid_t pid = kMail) { return open(kern::kAfInet, kern::kSockStream, kern::kProtoTcp, pid); }
    SimSocket& tcp6(pid_t pid = kMail) { return open(kern::kAfInet6, kern::kSockStream, kern::kProtoTcp, pid); }
    SimSocket& udp(pid_t pid = kMail) { return open(kern::kAfInet, kern::kSockDgram, kern::kProtoUdp, pid); }
    SimSocket& udp6(pid_t pid = kMail) { return open(kern::kAfInet6, kern::kSockDgram, kern::kProtoUdp, pid); }

    static qx_tcp_log logOf(const SimSocket& socket) {
        qx_tcp_log log{};
        // A missing log fails the test but does not stop it; the caller then goes on with the
        // record that was zeroed above.
        EXPECT_EQ(qx_tcplog_find(socket.id(), &log), 0) << "no log of socket " << socket.id();
        return log;
    }

    // What a device read of `count` logs returns.
    static std::vector<qx_tcp_log> readLogs(size_t count = QX_TCPLOG_LIMIT) {
        std::vector<qx_tcp_log> logs(count);
        logs.resize(read_tcplogs(logs.data(), count));
        return logs;
    }

    // Declared before sockets, so that it is destroyed after them even when a test leaves some
    // open.
    kern::SimulatedKernel kernel;
    kern::MemTag tag{"qxnetmon.memory"};
    std::vector<std::unique_ptr<SimSocket>> sockets;
};

}  // namespace vb::test
