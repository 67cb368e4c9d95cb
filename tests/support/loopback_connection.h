#pragma once
// A TCP connection of the test process with itself on the loopback address,
// for tests of what the network monitor logs: the client sends `sent` bytes,
// the served end answers `received` bytes, each read waiting at most five
// seconds, and the three descriptors are closed when it goes.

#include "platform/system/unique_fd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstddef>
#include <vector>

namespace vb::test {

struct LoopbackConnection {
    UniqueFd listener, client, served;
    sockaddr_in address{};  // the listener's, port included

    // Connects and exchanges the bytes; fails the test (and leaves `served`
    // unset) when any step fails.
    void exchange(std::size_t sent, std::size_t received) {
        listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(listener);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 1), 0);
        ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        client.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        served.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(served);
        const timeval limit{5, 0};
        for (const UniqueFd* end : {&client, &served})
            ::setsockopt(end->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::vector<char> request(sent, 'q'), answer(received, 'a');
        std::vector<char> buffer(2000);
        ASSERT_EQ(::send(client.get(), request.data(), request.size(), 0), ssize_t(request.size()));
        for (std::size_t got = 0; got < request.size();) {
            const ssize_t n = ::recv(served.get(), buffer.data(), buffer.size(), 0);
            ASSERT_GT(n, 0) << "the request did not arrive whole within 5 s";
            got += std::size_t(n);
        }
        ASSERT_EQ(::send(served.get(), answer.data(), answer.size(), 0), ssize_t(answer.size()));
        for (std::size_t got = 0; got < answer.size();) {
            const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
            ASSERT_GT(n, 0) << "the answer did not arrive whole within 5 s";
            got += std::size_t(n);
        }
    }
};

}  // namespace vb::test
