/*
 * Opens a listener, a client and the accepted end on one thread, sends the request one way and the
 * answer back, and keeps all three descriptors until close. run fills address with the listener's
 * port, which a caller can use to recognise the connection afterwards. Each step needs the one
 * before it, and a failed step leaves its sockets for close or the destructor to release.
 */
#pragma once
// A TCP connection of the test process over the loopback: the client sends
// 1000 bytes and the served end answers 500, each read whole within a limit.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <utility>
#include <vector>

namespace vb::test {

class LoopbackExchange {
public:
    LoopbackExchange() = default;
    LoopbackExchange(const LoopbackExchange&) = delete;
    // The object owns its descriptors; a copy would close the same numbers a second time.
    LoopbackExchange& operator=(const LoopbackExchange&) = delete;
    ~LoopbackExchange() { close(); }

    static constexpr std::size_t kRequest = 1000, kAnswer = 500;

    // Connects and exchanges the bytes; the failure names the step.
    ::testing::AssertionResult run(std::chrono::seconds limit = std::chrono::seconds(5)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so bind takes a free one and getsockname writes it back into
        // address for the connect below.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return ::testing::AssertionFailure() << "no loopback listener";
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The listen backlog completes the handshake, so this blocking connect returns before
        // accept is called.
        if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return ::testing::AssertionFailure() << "cannot connect to the listener";
        served_ = ::accept(listener_, nullptr, nullptr);
        if (served_ < 0) return ::testing::AssertionFailure() << "no accepted connection";
        if (!exchange(client_, served_, kRequest, limit))
            return ::testing::AssertionFailure() << "the request did not arrive whole within " << limit.count() << " s";
        if (!exchange(served_, client_, kAnswer, limit))
            return ::testing::AssertionFailure() << "the answer did not arrive whole within " << limit.count() << " s";
        // The sockets stay open here, so the connection can still be observed until close.
        return ::testing::AssertionSuccess();
    }

    void close() {
        // Each descriptor becomes -1 as it is closed, which makes a second call, or the destructor
        // after it, do nothing.
        for (int* fd : {&served_, &client_, &listener_})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }

    sockaddr_in address{};  // the listener's

private:
    // Sends `count` bytes from `from` and reads them at `to`, each read
    // waiting at most `limit`.
    static bool exchange(int from, int to, std::size_t count, std::chrono::seconds limit) {
        const std::vector<char> bytes(count, 'x');
        if (::send(from, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) return false;
        timeval timeout{};
        // The limit applies to each recv, not to the whole count; zero would mean waiting without
        // end.
        timeout.tv_sec = limit.count();
        ::setsockopt(to, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<char> buffer(2 * count);
        for (std::size_t got = 0; got < count;) {
            const ssize_t n = ::recv(to, buffer.data(), buffer.size(), 0);
            // Zero means the peer closed early, and a negative result covers errors and the
            // timeout.
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }

    int listener_ = -1, client_ = -1, served_ = -1;
};

}  // namespace vb::test
