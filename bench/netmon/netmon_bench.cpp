// One firewall decision for a new outbound connection, matched against rule
// databases of 10, 1,000 and 10,000 rules, in three mixes: rules of other
// programs, rules that all name the connecting program, and host-name rules.
// No rule matches the connection, so
// the decision walks both lists whole and ends in the pass-default: the most
// a decision costs. The rules are of the kinds the firewall service makes
// (per application, by path, with ports, ranges, host names, the local
// network, parents and pids), half deny and half allow; the DNS cache is full
// and one of its answers names the connection's address, so host-name rules
// have names to compare.
//
//   bench_netmon [google benchmark flags]
//
// The time per decision should stay under 5 us at 1,000 rules for every mix
// and grow no faster than the number of rules.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/simulator.h"

namespace {

constexpr pid_t kSafari = 900;

std::vector<uint8_t> dnsAnswer(const std::string& name, const char* address) {
    std::vector<uint8_t> p = {0, 1, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};
    std::size_t at = 0;
    while (at < name.size()) {
        std::size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        p.push_back(uint8_t(dot - at));
        p.insert(p.end(), name.begin() + long(at), name.begin() + long(dot));
        at = dot + 1;
    }
    p.insert(p.end(), {0, 0, 1, 0, 1, 0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4});
    uint8_t bytes[4];
    inet_pton(AF_INET, address, bytes);
    p.insert(p.end(), bytes, bytes + 4);
    return p;
}

// The three mixes of rules a decision is measured against.
enum Mix { kOtherPrograms = 0, kTheConnectingProgram = 1, kHostNames = 2 };

// Rule number i + 1, allowing every other one.
qx_rule_user numbered(int i) {
    qx_rule_user r;
    qx_rule_init(&r);
    r.rule.index = uint32_t(i + 1);
    r.rule.allow = i % 2;
    return r;
}

void insertRules(int count, int mix) {
    if (mix == kTheConnectingProgram) {
        // Every rule names Safari (with another case, as a user may type it)
        // and an address range the connection is not in.
        for (int i = 0; i < count; ++i) {
            qx_rule_user r = numbered(i);
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r,
                                                i % 2 ? "/Applications/Safari.app/Contents/MacOS/Safari"
                                                      : "/applications/safari.app/contents/macos/safari",
                                                QX_RULE_PATH_MAX);
            r.rule.addr_type = QX_RULE_ADDR_RANGE;
            r.rule.ip_start = htonl(0x0a000000u | uint32_t(i) << 8);
            r.rule.ip_end = htonl(0x0a0000ffu | uint32_t(i) << 8);
            rule_database_insert(&r, sizeof r);
        }
        return;
    }
    if (mix == kHostNames) {
        // Host-name rules of any program, none naming the connection's host
        // (three of four by a suffix, the rest by a whole name).
        for (int i = 0; i < count; ++i) {
            qx_rule_user r = numbered(i);
            const std::string host =
                i % 4 ? "*.site" + std::to_string(i) + ".example" : "www.site" + std::to_string(i) + ".example";
            r.rule.addr_type = QX_RULE_ADDR_HOST;
            r.rule.addr_domain = qx_rule_add_text(&r, host.c_str(), QX_RULE_HOST_MAX);
            rule_database_insert(&r, sizeof r);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        qx_rule_user r = numbered(i);
        const std::string app = "/Applications/App" + std::to_string(i) + ".app/Contents/MacOS/App" + std::to_string(i);
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, app.c_str(), QX_RULE_PATH_MAX);
            r.rule.port = uint16_t(1000 + i % 5000);
            break;
        case 4:
        case 5:
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, app.c_str(), QX_RULE_PATH_MAX);
            r.rule.addr_type = QX_RULE_ADDR_RANGE;
            r.rule.ip_start = htonl(0x0a000000u | uint32_t(i) << 8);
            r.rule.ip_end = htonl(0x0a0000ffu | uint32_t(i) << 8);
            break;
        case 6:
            r.rule.self_type = QX_RULE_SELF_PID;
            r.rule.pid = 20000 + i;
            break;
        case 7: {
            const std::string host = "*.site" + std::to_string(i) + ".example";
            r.rule.addr_type = QX_RULE_ADDR_HOST;
            r.rule.addr_domain = qx_rule_add_text(&r, host.c_str(), QX_RULE_HOST_MAX);
            break;
        }
        case 8:
            r.rule.parent_type = QX_RULE_PARENT_PATH;
            r.rule.parent_layer = 1;
            r.rule.parent_path = qx_rule_add_text(&r, app.c_str(), QX_RULE_PATH_MAX);
            break;
        default:
            r.rule.self_type = QX_RULE_SELF_PATH;
            r.rule.self_path = qx_rule_add_text(&r, app.c_str(), QX_RULE_PATH_MAX);
            r.rule.addr_type = QX_RULE_ADDR_LOCAL;
            break;
        }
        rule_database_insert(&r, sizeof r);
    }
}

void BM_DecisionForANewConnection(benchmark::State& state) {
    vb::kern::SimulatedKernel kernel;
    kernel.addProcess(1, 0, "/sbin/launchd");
    kernel.addProcess(kSafari, 1, "/Applications/Safari.app/Contents/MacOS/Safari");
    vb::kern::MemTag tag("qxnetmon.memory");
    g_mem_tag = &tag;
    rule_reset_settings();
    qx_register_filter();
    rule_set_active(1);
    for (int i = 0; i < QX_DNS_CACHE_SIZE; ++i) {
        const auto p = dnsAnswer("host" + std::to_string(i) + ".cdn.example", i == 100 ? "93.184.216.34" : "192.0.2.1");
        resloveUDPPacketIp4(p.data(), p.size());
    }
    insertRules(int(state.range(0)), int(state.range(1)));

    // The connection's log as the filter keeps it.
    auto* record = new qx_tcplog_entry{};
    record->log.socket = 1;
    record->log.active = 1;
    record->log.pid = kSafari;
    record->log.ppids[0] = 1;
    record->log.domain = QX_AF_INET;
    record->log.protocol = QX_PROTO_TCP;
    record->log.type = 1;
    const qx_endpoint remote{QX_AF_INET, 443, {93, 184, 216, 34}};
    qx_sockaddr_write(&record->log.remote, &remote);

    for (auto _ : state) {
        record->flags = QX_TCPLOG_RETEST;  // new, or to be decided again
        benchmark::DoNotOptimize(rule_test_socket_allow(record));
    }
    if (record->flags != QXFW_ASK_ALLOW) state.SkipWithError("a rule matched");
    state.SetComplexityN(state.range(0));
    state.SetLabel(state.range(1) == kOtherPrograms          ? "rules of other programs"
                   : state.range(1) == kTheConnectingProgram ? "rules naming the connecting program"
                                                             : "host-name rules");
    delete record;
    rule_database_remove_all();
    rule_set_active(0);
    qx_unregister_filter();
    g_mem_tag = nullptr;
}

// The same decision for a socket of this process with the host's process
// facts (/proc): the process and every ancestor are looked up for real.
// With `attach` set, each round first reads the ancestry as the socket
// filter does when a socket is made (which confirms the cached facts).
void BM_DecisionWithTheHostsProcesses(benchmark::State& state) {
    vb::kern::SimulatedKernel kernel;
    vb::kern::HostProcesses host;
    vb::kern::ScopedProcesses real(&host);
    vb::kern::MemTag tag("qxnetmon.memory");
    g_mem_tag = &tag;
    rule_reset_settings();
    qx_register_filter();
    rule_set_active(1);
    insertRules(int(state.range(0)), kOtherPrograms);
    auto* record = new qx_tcplog_entry{};
    record->log.socket = 1;
    record->log.active = 1;
    record->log.pid = ::getpid();
    record->log.domain = QX_AF_INET;
    record->log.protocol = QX_PROTO_TCP;
    record->log.type = 1;
    const qx_endpoint remote{QX_AF_INET, 443, {93, 184, 216, 34}};
    qx_sockaddr_write(&record->log.remote, &remote);
    const bool attach = state.range(1) != 0;
    for (auto _ : state) {
        if (attach) {
            pid_t at = record->log.pid;
            for (int i = 0; i < QX_TCP_LOG_PPIDS; ++i) {
                at = at > 0 ? host.parent(at) : 0;
                record->log.ppids[i] = at > 0 ? at : 0;
            }
        }
        record->flags = QX_TCPLOG_RETEST;
        benchmark::DoNotOptimize(rule_test_socket_allow(record));
    }
    if (record->flags != QXFW_ASK_ALLOW) state.SkipWithError("a rule matched");
    state.SetLabel(attach ? "ancestry read, then the decision" : "the decision");
    delete record;
    rule_database_remove_all();
    rule_set_active(0);
    qx_unregister_filter();
    g_mem_tag = nullptr;
}

}  // namespace

BENCHMARK(BM_DecisionWithTheHostsProcesses)->ArgsProduct({{10, 1000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecisionForANewConnection)
    ->ArgsProduct({{10, 1000, 10000}, {kOtherPrograms, kTheConnectingProgram, kHostNames}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
