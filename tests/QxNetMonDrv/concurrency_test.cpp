// Many sockets used at once from several threads while the rules change,
// questions are asked and answered, filtering is switched off and on, and the
// logs and DNS records are read: every socket ends detached, and nothing is
// left under the module's tag. Run under ThreadSanitizer by the tsan preset.
#include "netmon_fixture.h"

#include "dns_packets.h"

#include <atomic>

namespace vb::test {
namespace {

using Concurrency = NetMonTest;

TEST_F(Concurrency, CallbacksRuleChangesQuestionsAndReadsTogether) {
    // With silent mode off, undecided sockets put questions and wait. The short time-out keeps a
    // worker from hanging long on a question that is overwritten or left unanswered.
    rule_set_silentmode(0);
    rule_set_timeout(1);
    std::atomic<bool> stop{false};

    // The firewall service's question thread: answers in turn.
    std::thread answering([&] {
        uint32_t turn = 0;
        while (!stop) {
            qx_tcp_log q{};
            if (rule_pool_read_one(&q) != 0) {
                // The sleep ends after 20 ms even without a wake-up, so the loop notices stop when
                // no more questions come.
                kern::msleep(&g_request_channel, nullptr, "test", std::chrono::milliseconds(20));
                continue;
            }
            // Turns 0, 3, 6 and so on deny and the others allow, so both verdicts reach waiting
            // sockets. The result of the answer is ignored because the socket may have timed out
            // or gone by then.
            q.flags = (turn++ % 3 == 0) ? QXFW_ASK_DENY : QXFW_ASK_ALLOW;
            rule_set_socket_allow(&q);
        }
    });
    // The rule manager: rules of every kind come and go.
    std::thread rules([&] {
        for (uint32_t i = 0; !stop; ++i) {
            // Indexes run from 100 to 119. As 20 is a multiple of both 2 and 5, an index gets the
            // same verdict and the same kind of rule each time round: 100 is always the allow rule
            // for curl on port 443.
            const uint32_t index = 100 + i % 20;
            Rule rule(index, i % 2 == 0);
            switch (i % 5) {
            case 0: rule.selfPid(kCurl).port(443); break;
            case 1: rule.selfPath("/usr/bin/curl").protocol(QX_PROTO_UDP); break;
            case 2: rule.host("*.example"); break;
            case 3: rule.range4("198.51.100.0", "198.51.100.255"); break;
            default: rule.parentPid(1, kMail).localNetwork(); break;
            }
            // In the first 20 passes there is nothing to remove, so the update of an unknown index
            // is tried as well and refused. Later passes remove the old rule and insert it again.
            if (rule_database_remove(index) != 0) rule_database_update(&rule.record(), sizeof(qx_rule_user));
            rule.insert();
            if (i % 50 == 0) {
                // Switching off releases the sockets that are waiting at that moment, while other
                // callbacks are still running.
                rule_set_active(0);
                rule_set_active(1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The device's reads of logs and DNS records.
    std::thread reading([&] {
        std::vector<qx_tcp_log> logs(100);
        dns_record records[QX_DNS_RECORDS_PER_REQUEST];
        uint64_t next = 0;
        while (!stop) {
            read_tcplogs(logs.data(), logs.size());
            const int n = read_dns_records(next, records, QX_DNS_RECORDS_PER_REQUEST);
            // The next read starts just after the last record received; when nothing came, the
            // position stays.
            if (n > 0) next = records[n - 1].index + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    constexpr int kWorkers = 6;
    constexpr int kRounds = 150;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const pid_t pids[] = {kMail, kHelper, kCurl, kShell};
            for (int round = 0; round < kRounds; ++round) {
                // The process and the case below follow from the same (w + round) % 4, so they are
                // tied: case 0 is always kMail, case 1 kHelper, case 2 kCurl and case 3 kShell.
                const pid_t pid = pids[(w + round) % 4];
                const SockAddr dns = addr("192.0.2.53:53");
                // Odd rounds use an address inside the range rule, the same one that the DNS
                // answers give for the .example names; even rounds use one outside it.
                const SockAddr peer = addr(round % 2 ? "198.51.100.7:443" : "203.0.113.9:443");
                const std::vector<uint8_t> answer =
                    DnsPacket("h" + std::to_string(round % 7) + ".example").a("198.51.100.7").bytes();
                switch ((w + round) % 4) {
                case 0: {
                    auto s = kernel.socket(kern::kAfInet, kern::kSockStream, kern::kProtoTcp, {pid, 501});
                    if (s->connect(peer) == 0) {
                        s->send(std::vector<uint8_t>(200));
                        s->receive(std::vector<uint8_t>(900));
                    }
                    s->notify(kern::SocketEvent::Disconnected);
                    break;
                }
                case 1: {
                    auto s = kernel.socket(kern::kAfInet, kern::kSockDgram, kern::kProtoUdp, {pid, 501});
                    s->send(std::vector<uint8_t>(40), &dns);
                    s->receive(answer, &dns);
                    s->receive(answer);
                    break;
                }
                case 2: {
                    auto s = kernel.socket(kern::kAfInet6, kern::kSockStream, kern::kProtoTcp, {pid, 501});
                    s->connect(addr("[::ffff:198.51.100.7]:443"));
                    // Sent whatever connect() returned, so data on a refused socket is tried too.
                    s->send(std::vector<uint8_t>(10));
                    break;
                }
                default: {
                    auto s = kernel.socket(kern::kAfInet6, kern::kSockStream, kern::kProtoTcp, {pid, 501});
                    s->bind(addr("[::]:8080"));
                    s->listen();
                    s->acceptFrom(addr("[fe80::5]:50000"));
                    break;
                }
                }
            }
        });
    }
    // The workers are joined while the answering thread still runs. With stop set first, their
    // open questions could end only by a rule change, a switch-off or the time-out.
    for (auto& t : workers) t.join();
    stop = true;
    answering.join();
    rules.join();
    reading.join();

    EXPECT_EQ(qx_tcplog_attached(), 0u);
    readLogs();  // hands out the last detached logs
    EXPECT_EQ(qx_tcplog_held(), 0u);
}

}  // namespace
}  // namespace vb::test
