#pragma once
// The device-server side of a kernel monitor's device tests, the same for every
// device: the test runs once through each door (Via), the socket door on a
// device server of the test's own uid in a private folder. The checks that
// hold for any device served by the kernel host (the socket is its owner's
// alone; an opener that dies is closed for) are here once.
//
//   class DeviceTest : public ::testing::TestWithParam<vb::test::Via> {
//       void SetUp() override { ASSERT_EQ(doors.start(GetParam()), 0); }
//       void TearDown() override { doors.stop(); }
//       vb::test::DeviceDoors doors{QXFW_DEVICE_NAME, calls, opener, "qxfwdev"};
//   };
//   INSTANTIATE_TEST_SUITE_P(Doors, DeviceTest, vb::test::kBothDoors, vb::test::viaName);

#include "platform/kernel/devserver.h"
#include "tests/support/device_doors.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vb::test {

enum class Via { Direct, Socket };

inline const auto kBothDoors = ::testing::Values(Via::Direct, Via::Socket);
inline std::string viaName(const ::testing::TestParamInfo<Via>& info) {
    return info.param == Via::Direct ? "Direct" : "Socket";
}

// Waits until `done` holds or the time is up; answers whether it held.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A child process, killed and reaped at the latest when this goes (also when
// the test fails before it kills the child itself).
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

class DeviceDoors {
public:
    // `node` is the device's name, `calls` its entries after the open, `opener`
    // the caller of the direct door; the socket lies in a folder named after
    // `folderTag` and the test process.
    DeviceDoors(std::string node, DeviceCalls calls, kern::DevCaller opener, const std::string& folderTag)
        : folder(std::filesystem::temp_directory_path() / (folderTag + "-" + std::to_string(getpid()))),
          devicePath((folder / "dev" / node).string()),
          node_(std::move(node)),
          calls_(calls),
          opener_(opener) {}

    // Serves the socket (for Via::Socket) and opens nothing yet: `door` is the
    // door of `via`. Answers the error of serving.
    int start(Via via) {
        via_ = via;
        if (via == Via::Socket)
            if (const int error = server.serve(node_, devicePath); error != 0) return error;
        door = makeDoor();
        return 0;
    }

    void stop() {
        door.reset();
        server.stop();
        std::filesystem::remove_all(folder);
    }

    // Another door of the same kind, for a second opener.
    std::unique_ptr<Door> makeDoor() const {
        if (via_ == Via::Direct) return directDoor();
        return std::make_unique<SocketDoor>(devicePath);
    }
    std::unique_ptr<Door> directDoor() const { return std::make_unique<DirectDoor>(node_, calls_, opener_); }

    // The socket is mode 0600, and a server of another uid refuses this opener.
    void expectSocketIsTheOwnersAlone(const std::function<int()>& openHandles) {
        struct stat info {};
        ASSERT_EQ(::stat(devicePath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        kern::DeviceServer foreign(getuid() + 1);
        const std::string foreignPath = (folder / "dev" / "foreign").string();
        ASSERT_EQ(foreign.serve(node_, foreignPath), 0);
        kern::DeviceFile file;
        EXPECT_EQ(file.open(foreignPath), EACCES) << "an opener of another uid";
        EXPECT_EQ(openHandles(), 0);
    }

    // A child process that opens the device socket and sends `requests` (the
    // words of each request, open first), then waits to be
    // killed. It speaks the protocol by hand: no threads after fork.
    std::unique_ptr<ChildProcess> forkOpener(const std::vector<std::vector<uint32_t>>& requests,
                                             bool lastAfterReplies = false) const {
        const pid_t child = ::fork();
        if (child != 0) return std::make_unique<ChildProcess>(child);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, devicePath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Each request runs on a thread of its own: with lastAfterReplies
            // the last goes out once the others' replies (id, error, length 0)
            // are in, so it is the last the device takes.
            if (lastAfterReplies && i + 1 == requests.size()) {
                for (std::size_t replies = 0; replies < i; ++replies) {
                    uint32_t reply[3];
                    if (::read(fd, reply, sizeof reply) != sizeof reply || reply[1] != 0 || reply[2] != 0) _exit(1);
                }
            }
            const std::size_t bytes = requests[i].size() * sizeof(uint32_t);
            if (::write(fd, requests[i].data(), bytes) != ssize_t(bytes)) _exit(1);
        }
        for (;;) ::pause();
    }

    kern::DeviceServer server{getuid()};
    const std::filesystem::path folder;
    const std::string devicePath;  // the device socket of Via::Socket
    std::unique_ptr<Door> door;

private:
    std::string node_;
    DeviceCalls calls_;
    kern::DevCaller opener_;
    Via via_ = Via::Direct;
};

}  // namespace vb::test
