// The network monitor on the host's own sockets, as the kernel host runs it:
// the socket filter fed from the host's socket reports, read through the
// firewall device.

#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/hlpgeneral.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/sockdiag.h"
#include "tests/QxNetMonDrv/loopback_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Makes one real TCP connection over loopback and follows it from the host's socket reports
// through the filter to the records read from the device. Each scan brings the filter up to date,
// and each read then copies out all its logs, from which the test picks its own connection and
// checks process, direction and byte counts.
TEST(HostFeedTest, LoopbackConnectionIsLoggedWithItsProcessAndBytes) {
    kern::SockDiagHost host;
    kern::ScopedSocketHost installed(&host);
    // The socket host must be installed before this, because the start fails when there is no
    // socket layer to attach to.
    ASSERT_EQ(QxFireWallDrv_start(), 0);
    ASSERT_GT(g_filter_stat.registrations, 0);

    LoopbackExchange exchange;
    ASSERT_TRUE(exchange.run());
    const sockaddr_in& address = exchange.address;

    qx_tcp_log found{};
    bool seen = false;
    std::vector<qx_tcp_log> logs(QX_TCPLOG_LIMIT);
    // An early scan may find the connection before all its bytes are counted, so up to 20 scans
    // are made, 50 ms apart, until 1000 bytes out and 500 in are seen.
    for (int attempt = 0; attempt < 20 && !(seen && found.bytes_in >= 500 && found.bytes_out >= 1000); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(host.scan(), 0);
        size_t read = 0;
        ASSERT_EQ(qxfw_dev_read({}, logs.data(), logs.size() * sizeof(qx_tcp_log), &read), 0);
        for (size_t i = 0; i < read / sizeof(qx_tcp_log); ++i) {
            const qx_tcp_log& log = logs[i];
            // Other sockets of the host may be logged too. Both ports are in network order and are
            // compared unconverted.
            if (log.pid == getpid() && log.remote.sa.family == QX_AF_INET && log.remote.in4.port == address.sin_port) {
                found = log;
                seen = true;
            }
        }
    }
    ASSERT_TRUE(seen) << "no log of the test's connection";
    EXPECT_EQ(found.protocol, QX_PROTO_TCP);
    EXPECT_EQ(found.type, 1);
    EXPECT_EQ(found.state & QX_TCPLOG_OUTGOING, QX_TCPLOG_OUTGOING);
    EXPECT_EQ(found.connected, 1u);
    EXPECT_EQ(uint64_t{found.bytes_out}, 1000u);
    EXPECT_EQ(uint64_t{found.bytes_in}, 500u);
    char path[1024], own[PATH_MAX] = {};
    ASSERT_EQ(get_pid_exepath(found.pid, path, sizeof path), 0);
    ASSERT_GT(::readlink("/proc/self/exe", own, sizeof own - 1), 0);
    EXPECT_STREQ(path, own);

    exchange.close();
    int unloaded = 0;
    // An unload that answers 0 has not taken place and is tried again, up to 50 times.
    for (int i = 0; i < 50 && unloaded == 0; ++i) unloaded = QxFireWallDrv_unload();
    EXPECT_EQ(unloaded, 1);
}

}  // namespace
}  // namespace vb::test
