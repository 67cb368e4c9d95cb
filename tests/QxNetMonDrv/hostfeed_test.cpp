// The network monitor on the host's own sockets, as the kernel host runs it:
// the socket filter fed from the host's socket reports, read through the
// firewall device.

#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/hlpgeneral.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/sockdiag.h"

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

TEST(HostFeedTest, LoopbackConnectionIsLoggedWithItsProcessAndBytes) {
    kern::SockDiagHost host;
    kern::ScopedSocketHost installed(&host);
    ASSERT_EQ(QxFireWallDrv_start(), 0);
    ASSERT_GT(g_filter_stat.registrations, 0);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    const std::vector<char> request(1000, 'q'), answer(500, 'a');
    ASSERT_EQ(::send(client, request.data(), request.size(), 0), ssize_t(request.size()));
    std::vector<char> buffer(2000);
    size_t got = 0;
    while (got < request.size()) got += size_t(::recv(served, buffer.data(), buffer.size(), 0));
    ASSERT_EQ(::send(served, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    got = 0;
    while (got < answer.size()) got += size_t(::recv(client, buffer.data(), buffer.size(), 0));

    qx_tcp_log found{};
    bool seen = false;
    std::vector<qx_tcp_log> logs(QX_TCPLOG_LIMIT);
    for (int attempt = 0; attempt < 20 && !(seen && found.bytes_in >= 500 && found.bytes_out >= 1000); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(host.scan(), 0);
        size_t read = 0;
        ASSERT_EQ(qxfw_dev_read({}, logs.data(), logs.size() * sizeof(qx_tcp_log), &read), 0);
        for (size_t i = 0; i < read / sizeof(qx_tcp_log); ++i) {
            const qx_tcp_log& log = logs[i];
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

    ::close(served);
    ::close(client);
    ::close(listener);
    int unloaded = 0;
    for (int i = 0; i < 50 && unloaded == 0; ++i) unloaded = QxFireWallDrv_unload();
    EXPECT_EQ(unloaded, 1);
}

}  // namespace
}  // namespace vb::test
