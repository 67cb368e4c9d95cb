// The kernel host program itself, started under a temporary system root and
// driven through its device socket as the monitor drives it: open, requests,
// the unload refused while the device is open, the owner's uid alone, the
// background start the monitor uses and its log, and the host's own
// connections logged through sock_diag.

#include "QxFileMonDrv/qx_filemon_records.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/devserver.h"
#include "platform/system/unique_fd.h"
#include "tests/support/loopback_connection.h"
#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The pid of the process serving a socket path, from the connection's peer
// credentials; 0 when nothing serves it.
pid_t servingPid(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    pid_t pid = 0;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) pid = credentials.pid;
    }
    return pid;
}

// The exit status of a child within the time, or -1.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

class KernelHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/velbrin-khost-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root = folder;
        ::chmod(folder, 0755);
        devicePath = root + QXFW_DEVICE_PATH;
    }

    void TearDown() override {
        for (const pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (const pid_t daemon = servingPid(devicePath); daemon > 0 && daemon == detachedHost) {
            ::kill(daemon, SIGKILL);
        }
        // A host on its way out may still be unlinking its socket while the
        // folder is emptied: a file gone under the walk is tried again.
        std::error_code error;
        for (int attempt = 0; attempt < 50; ++attempt) {
            error.clear();
            std::filesystem::remove_all(root, error);
            if (!error) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_FALSE(error) << "removing " << root << ": " << error.message();
    }

    // Starts the program under the root (as `uid` when given); its pid.
    pid_t run(std::vector<std::string> arguments, uid_t uid = uid_t(-1)) {
        // These hosts run in the machine's own network: they only observe.
        std::vector<std::string> environment = {"VELBRIN_ROOT=" + root, "PATH=/usr/bin:/bin",
                                                "VELBRIN_KERNELHOST_OBSERVE=1"};
        arguments.insert(arguments.begin(), KERNELHOST_PROGRAM);
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        for (auto& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (uid != uid_t(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0)) _exit(126);
            // A test that dies early must not leave a host behind holding the runner's output
            // (set after the change of user, which clears it).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    pid_t startHost(uid_t uid = uid_t(-1)) {
        const pid_t pid = run({"--interval", "100"}, uid);
        started.push_back(pid);
        const auto serving =
            waitUntil([&] { return servingPid(devicePath) == pid; }, 5s, "the host to serve its device");
        if (!serving) ADD_FAILURE() << serving.message();
        return serving ? pid : 0;
    }

    // Ends a started host with SIGTERM: its exit status, or -1 when it stays.
    int terminate(pid_t pid, std::chrono::milliseconds limit) {
        ::kill(pid, SIGTERM);
        const int status = waitExit(pid, limit);
        if (status >= 0) std::erase(started, pid);
        return status;
    }

    std::string root;
    std::string devicePath;
    std::vector<pid_t> started;
    pid_t detachedHost = 0;
};

TEST_F(KernelHostTest, ServesTheDeviceAndRefusesTheUnloadWhileOpen) {
    const pid_t host = startHost();
    ASSERT_GT(host, 0) << "the host serves " << devicePath;
    struct stat info {};
    ASSERT_EQ(::stat(devicePath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    kern::DeviceFile monitor;
    ASSERT_EQ(monitor.open(devicePath), 0);
    kern::DeviceFile second;
    EXPECT_EQ(second.open(devicePath), EBUSY);
    qx_rule_user rule;
    qx_rule_init(&rule);
    rule.rule.index = 3;
    EXPECT_EQ(monitor.ioctl(QXFW_DEV_INSERT_RULE, &rule), 0);
    EXPECT_EQ(monitor.ioctl(QXFW_DEV_INSERT_RULE, &rule), EINVAL) << "the index is taken";
    int on = 1;
    EXPECT_EQ(monitor.ioctl(QXFW_DEV_SET_ACTIVE, &on), 0);

    EXPECT_EQ(terminate(host, 600ms), -1) << "no unload while the device is open";
    EXPECT_EQ(servingPid(devicePath), host);
    EXPECT_EQ(monitor.ioctl(QXFW_DEV_REMOVE_RULE, &rule.rule.index), 0) << "the opener is still served";

    EXPECT_EQ(monitor.close(), 0);
    EXPECT_EQ(terminate(host, 5s), 0) << "unloaded once closed";
    EXPECT_FALSE(std::filesystem::exists(devicePath)) << "the socket goes with the host";
}

TEST_F(KernelHostTest, ABackgroundStartReturnsOnceServedAndLeavesALoadedHostAlone) {
    const pid_t loader = run({"--detach", "--interval", "100"});
    ASSERT_EQ(waitExit(loader, 10s), 0);
    detachedHost = servingPid(devicePath);
    ASSERT_GT(detachedHost, 0) << "served when the start returned";
    EXPECT_NE(detachedHost, loader);

    const pid_t again = run({"--detach"});
    EXPECT_EQ(waitExit(again, 10s), 0) << "loading a loaded host answers success";
    EXPECT_EQ(servingPid(devicePath), detachedHost) << "the first host still serves";
    kern::DeviceServer rival(::geteuid());
    EXPECT_EQ(rival.serve(QXFW_DEVICE_NAME, devicePath), EADDRINUSE) << "a live socket is not taken over";
    EXPECT_EQ(servingPid(devicePath), detachedHost);

    ::kill(detachedHost, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return servingPid(devicePath) == 0 && !std::filesystem::exists(devicePath); }, 5s,
                          "the ended host's device to go"));
    detachedHost = 0;
}

// The firewall and the download monitor load the host at one moment: however
// the starts meet, one host ends up serving both devices and every start says
// so.
TEST_F(KernelHostTest, BackgroundStartsAtOneMomentLeaveOneHostServingBothDevices) {
    const std::string fileDevice = root + QXFM_DEVICE_PATH;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> loaders;
        for (int i = 0; i < 4; ++i) loaders.push_back(run({"--detach", "--interval", "100"}));
        for (const pid_t loader : loaders) EXPECT_EQ(waitExit(loader, 30s), 0);
        detachedHost = servingPid(devicePath);
        ASSERT_GT(detachedHost, 0);
        EXPECT_EQ(servingPid(fileDevice), detachedHost) << "the download monitor's device, by the same host";
        ::kill(detachedHost, SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return servingPid(devicePath) == 0 && servingPid(fileDevice) == 0; }, 10s,
                              "the host's end"));
        detachedHost = 0;
    }
}

TEST_F(KernelHostTest, ABackgroundHostLogsUnderTheRootAndSaysItsStateFileCouldNotBeWritten) {
    // A directory with an entry where the state file goes: no rename can replace it, not even root's.
    std::filesystem::create_directories(devicePath + ".state/taken");
    const pid_t loader = run({"--detach", "--interval", "100"});
    ASSERT_EQ(waitExit(loader, 10s), 0) << "a state file that cannot be written does not stop the host";
    detachedHost = servingPid(devicePath);
    ASSERT_GT(detachedHost, 0);
    const std::string logPath = root + "/Library/Logs/velbrin-kernelhost.log";
    auto logged = [&] {
        std::ifstream file(logPath);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_TRUE(waitUntil([&] { return logged().find("serving " + devicePath) != std::string::npos; }, 5s,
                          "the background host's messages in its log"))
        << logged();
    EXPECT_NE(logged().find("cannot write the state file " + devicePath + ".state"), std::string::npos) << logged();
    EXPECT_FALSE(std::filesystem::exists(devicePath + ".state.new")) << "no partial file is left";
}

TEST_F(KernelHostTest, OnlyTheOwnersUidIsServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a host or a client of another uid needs root";
    // A root host: another uid's connect is refused by the socket's mode.
    const pid_t host = startHost();
    ASSERT_GT(host, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, devicePath.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                             (errno == EACCES || errno == EPERM);
        _exit(refused ? 0 : 1);
    }
    EXPECT_EQ(waitExit(child, 5s), 0) << "another uid cannot connect";
    EXPECT_EQ(terminate(host, 5s), 0);

    // A host of another uid: root passes the socket's mode, and the peer
    // credentials refuse it.
    std::filesystem::create_directories(root + "/dev");
    ASSERT_EQ(::chown((root + "/dev").c_str(), kNobody, kNobody), 0);
    const pid_t foreign = startHost(kNobody);
    ASSERT_GT(foreign, 0);
    kern::DeviceFile file;
    EXPECT_EQ(file.open(devicePath), EACCES);
}

TEST_F(KernelHostTest, LogsALoopbackConnectionWithItsProcessAndBytes) {
    ASSERT_GT(startHost(), 0);
    kern::DeviceFile monitor;
    ASSERT_EQ(monitor.open(devicePath), 0);

    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(connection.exchange(1000, 500));
    const sockaddr_in& address = connection.address;

    qx_tcp_log found{};
    bool seen = false;
    std::vector<qx_tcp_log> logs(5000);  // every log the host holds
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(seen && found.bytes_in >= 500 && found.bytes_out >= 1000) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        size_t read = 0;
        ASSERT_EQ(monitor.read(logs.data(), logs.size() * sizeof(qx_tcp_log), &read), 0);
        for (size_t i = 0; i < read / sizeof(qx_tcp_log); ++i) {
            const qx_tcp_log& log = logs[i];
            if (log.pid == ::getpid() && log.remote.sa.family == QX_AF_INET &&
                log.remote.in4.port == address.sin_port) {
                found = log;
                seen = true;
            }
        }
    }
    ASSERT_TRUE(seen) << "no log of the test's connection";
    EXPECT_EQ(found.protocol, QX_PROTO_TCP);
    EXPECT_EQ(found.state & QX_TCPLOG_OUTGOING, QX_TCPLOG_OUTGOING);
    EXPECT_EQ(found.uid, int32_t(::geteuid()));
    EXPECT_EQ(found.ppids[0], ::getppid()) << "the process's ancestors";
    EXPECT_EQ(uint64_t{found.bytes_out}, 1000u);
    EXPECT_EQ(uint64_t{found.bytes_in}, 500u);
}

}  // namespace
}  // namespace vb::test
