// velbrin-kernelhost: hosts the kernel monitors in user space. Starting it
// loads the network monitor's extension (its driver classes, its socket
// filter and firewall device), serves the device as a Unix-domain socket at
// "/dev/qxfwdev" under the system root, mode 0600 and open to the starting
// user only, and feeds the socket filter with the host's sockets: the first
// packet of each new outbound connection or flow, and each DNS answer, is
// held in a netfilter queue until the filter has decided (see
// platform/kernel/nfqueue.h; fail open), and sock_diag scans and destroy
// notices report the sockets' states and byte counts. Where packets cannot
// be held (not root, no iptables, no queue), or with --observe-only (or
// VELBRIN_KERNELHOST_OBSERVE=1, which tests use outside a private network
// namespace), the host only observes: it says why once.
//
// The host writes what it does to "<device path>.state" ("mode=filtering"
// with "flavour=<iptables tool>", or "mode=observing" with "reason=..."; and
// "pid=<pid>"), removed when it ends; a state file that cannot be written is
// said on standard error.
//
// SIGUSR1 asks for the unload of the file monitor alone ("/dev/qxfilemondev"),
// refused while its device is open; the host goes on with the firewall.
//
// SIGTERM or SIGINT asks for the unload: while the device is open it waits
// (the host says so and goes on serving), as an extension in use stays
// loaded, and is done once the device is closed: the chains go first, then
// the threads; packets still held are dropped, not decided. A start at that
// moment waits for the end (the start lock) and then starts a new host.
//
// With --detach the program returns once the device is served (exit 0, the
// serving process's pid on standard output), or when it could not be (exit
// 1), and goes on in the background: this is how the monitor loads the
// extension; its later messages are appended to
// "/Library/Logs/velbrin-kernelhost.log" under the system root. A host already
// serving the device path is left alone: starting another answers 0 at once
// (and writes no pid), as loading a loaded extension does.
//
//   velbrin-kernelhost [--interval <milliseconds>] [--detach] [--observe-only]

#include "QxFileMonDrv/qx_filemon_records.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "QxNetMonDrv/qx_iokit_netmon.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/files/rootpath.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/iokit.h"
#include "platform/kernel/nfqueue.h"
#include "platform/kernel/senders.h"
#include "platform/kernel/sockdiag.h"
#include "platform/system/unique_fd.h"
#include "tools/kernelhost/filemon_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

// True when a live server answers at the socket path.
bool served(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const vb::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Forks: the parent waits for the child's word on whether it serves and exits
// with it; the child returns the pipe it reports on, a session of its own,
// standard input on /dev/null and its messages appended to `logPath` (/dev/null
// when that cannot be opened).
// Hosts started at one moment (the firewall and the download monitor load
// theirs together) take turns through this lock, held until a host serves
// both devices or gives up: the second then finds the first serving and
// leaves it alone. Without it each could serve one device, and the one that
// lost the other device would end, taking its device with it. An empty
// descriptor when the lock cannot be had within `wait` (the host goes on).
vb::UniqueFd takeStartLock(const std::string& path, std::chrono::seconds wait) {
    std::error_code ignored;  // the devices' folder, made by the first start
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    vb::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fd;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return vb::UniqueFd();
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "velbrin-kernelhost: another host's start holds %s: going on\n", path.c_str());
            return vb::UniqueFd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

// What a detached host tells the process that started it: one byte on the
// pipe `detach` returns.
enum class StartReport : char {
    Serving = 0,        // both devices served
    Failed = 1,         // the host ends without serving
    AlreadyServed = 2,  // another host serves the device: this one leaves it alone
};

int detach(const std::string& logPath) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child > 0) {
        ::close(report[1]);
        char status = char(StartReport::Failed);
        const ssize_t got = ::read(report[0], &status, 1);
        // A child that ended without a word failed.
        const StartReport said = got == 1 ? StartReport(status) : StartReport::Failed;
        if (said == StartReport::Serving) std::printf("%d\n", int(child));
        std::fflush(stdout);
        std::_Exit(said == StartReport::Serving || said == StartReport::AlreadyServed ? 0 : 1);
    }
    ::close(report[0]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) log = null;
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    for (const int fd : {null, log})
        if (fd > STDERR_FILENO) ::close(fd);
    return report[1];
}

void tell(int report, StartReport status) {
    if (report < 0) return;
    const char byte = char(status);
    (void)!::write(report, &byte, 1);
    ::close(report);
}

}  // namespace

// Writes the state file whole (a new file renamed over the old one); a write
// that fails is said on standard error and leaves no partial file behind.
void writeState(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "w");
    bool written = file && std::fputs(text.c_str(), file) >= 0;
    int error = written ? 0 : errno;
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(stderr, "velbrin-kernelhost: cannot write the state file %s: %s\n", path.c_str(),
                     std::strerror(error));
        if (file) ::unlink(temporary.c_str());
    }
}

int main(int argc, char** argv) {
    long interval = 500;
    bool detached = false;
    const char* observe = std::getenv("VELBRIN_KERNELHOST_OBSERVE");
    bool observeOnly = observe && std::strcmp(observe, "1") == 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
            char* end = nullptr;
            interval = std::strtol(argv[++i], &end, 10);
            if (!end || *end || interval < 50 || interval > 60000) {
                std::fprintf(stderr, "velbrin-kernelhost: --interval takes 50 to 60000 milliseconds\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--detach") == 0) {
            detached = true;
        } else if (std::strcmp(argv[i], "--observe-only") == 0) {
            observeOnly = true;
        } else {
            std::fprintf(stderr, "usage: velbrin-kernelhost [--interval <milliseconds>] [--detach] [--observe-only]\n");
            return 2;
        }
    }

    const std::string devicePath = vb::root::hostPath(QStringLiteral(QXFW_DEVICE_PATH)).toStdString();
    vb::UniqueFd startLock = takeStartLock(devicePath + ".start", std::chrono::seconds(30));
    if (served(devicePath)) {
        std::fprintf(stderr, "velbrin-kernelhost: %s is already served\n", devicePath.c_str());
        return 0;
    }
    // A detached host's later messages go to this file under the root.
    const std::string logPath =
        vb::root::hostPath(QStringLiteral("/Library/Logs/velbrin-kernelhost.log")).toStdString();
    if (detached) {
        std::error_code ignored;  // without the folder the messages go to /dev/null
        std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ignored);
    }
    const int report = detached ? detach(logPath) : -1;
    if (detached && report < 0) {
        std::fprintf(stderr, "velbrin-kernelhost: cannot detach: %s\n", std::strerror(errno));
        return 1;
    }

    // The signals that end the host are taken by sigwait below, on this
    // thread; every thread started from here on inherits the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    vb::kern::SenderRecords senders;
    vb::kern::SockDiagHost sockets;
    vb::kern::ScopedSocketHost installed(&sockets);
    vb::kern::NfQueueSource packets(sockets);
    // Only a question (silent mode off) makes a decision wait.
    packets.setDecisionsMayWait([] { return g_rule_active.load() != 0 && g_silent_mode.load() == 0; });
    packets.setUnknownProgramPasses([] { return rule_unknown_program_passes() != 0; });
    int result = 0;
    // The moments of the end, for the line that says where its time went.
    using EndClock = std::chrono::steady_clock;
    std::optional<EndClock::time_point> asked, leaving, chainsGone, devicesGone;
    {
        const qx_iokit_netmon_static extension;
        if (extension.started() != 0) {
            std::fprintf(stderr, "velbrin-kernelhost: the firewall device could not be made\n");
            tell(report, StartReport::Failed);
            return 1;
        }
        // The driver matches on the resources, as it would once loaded.
        vb::kern::IOService* service = vb::kern::startService(QX_NETMON_SERVICE_CLASS, vb::kern::resourcesService());
        vb::kern::DeviceServer devices(geteuid());
        std::optional<FileMonHost> fileMonitor;
        fileMonitor.emplace(geteuid());
        if (const int error = devices.serve(QXFW_DEVICE_NAME, devicePath); error == EADDRINUSE) {
            // Another host started at the same moment and serves the device.
            std::fprintf(stderr, "velbrin-kernelhost: %s is already served\n", devicePath.c_str());
            tell(report, StartReport::AlreadyServed);
        } else if (error != 0) {
            std::fprintf(stderr, "velbrin-kernelhost: cannot serve %s: %s\n", devicePath.c_str(), std::strerror(error));
            tell(report, StartReport::Failed);
            result = 1;
        } else {
            sockets.start(std::chrono::milliseconds(interval));
            if (const int noNotices = sockets.startDestroyNotices(); noNotices != 0)
                std::fprintf(stderr,
                             "velbrin-kernelhost: no notices of closed sockets (%s): counts come from the scans\n",
                             std::strerror(noNotices));
            std::string why = "--observe-only";
            const std::string statePath = devicePath + ".state";
            std::string state;
            if (std::string noRecords; !observeOnly && !senders.start(&noRecords))
                std::fprintf(stderr, "velbrin-kernelhost: senders found through /proc only: %s\n", noRecords.c_str());
            else if (!observeOnly)
                sockets.setSenders(&senders);
            if (!observeOnly && packets.start(&why)) {
                std::fprintf(stderr, "velbrin-kernelhost: filtering: new connections are held until decided (%s)\n",
                             packets.flavour().c_str());
                state = "mode=filtering\nflavour=" + packets.flavour() + "\n";
                // Only a filtering host turns the tracker's accounting on.
                if (const int noCounts = sockets.startFlowCounts(); noCounts != 0)
                    std::fprintf(
                        stderr,
                        "velbrin-kernelhost: no counts of UDP flows (%s): a flow's first datagram counts alone\n",
                        std::strerror(noCounts));
            } else {
                std::fprintf(stderr, "velbrin-kernelhost: observing only: %s\n", why.c_str());
                state = "mode=observing\nreason=" + why + "\n";
            }
            writeState(statePath, state + "pid=" + std::to_string(::getpid()) + "\n");
            std::fprintf(stderr, "velbrin-kernelhost: serving %s\n", devicePath.c_str());
            tell(report, StartReport::Serving);
            startLock.reset();  // both devices served: a host started now finds them
            bool unloading = false;
            for (;;) {
                int signal = 0;
                if (unloading) {
                    // An unload asked for while the device was open is done
                    // once it is closed (looked at ten times a second).
                    const timespec tenth{0, 100'000'000};
                    signal = sigtimedwait(&stopping, nullptr, &tenth);
                } else {
                    sigwait(&stopping, &signal);
                }
                if (signal == SIGUSR1) {
                    if (!fileMonitor) continue;
                    if (FileMonHost::isOpen()) {
                        std::fprintf(stderr, "velbrin-kernelhost: %s is open: the file monitor stays loaded\n",
                                     QXFM_DEVICE_PATH);
                        continue;
                    }
                    fileMonitor.reset();
                    std::fprintf(stderr, "velbrin-kernelhost: unloaded the file monitor\n");
                    continue;
                }
                if (signal > 0 && !unloading) {
                    unloading = true;
                    asked = EndClock::now();
                }
                // A start that meets this end waits for it (until the devices,
                // the queue and the chains are gone, when the process ends),
                // so it never takes a host on its way out for one that serves.
                vb::UniqueFd ending = takeStartLock(devicePath + ".start", std::chrono::seconds(1));
                // The device goes only while nobody has it open; removing it
                // also stops new opens, so the connections can end.
                if (g_nopen_handles.load() == 0 && qx_remove_fw_device() == 0) {
                    startLock = std::move(ending);
                    break;
                }
                if (signal > 0)
                    std::fprintf(stderr,
                                 "velbrin-kernelhost: %s is open: the extension stays loaded until it is closed\n",
                                 QXFW_DEVICE_PATH);
            }
            // The chains go first; the scans end beside the packet source.
            leaving = EndClock::now();
            std::thread scans([&sockets] { sockets.stop(); });
            packets.stop();
            scans.join();
            chainsGone = EndClock::now();
            ::unlink(statePath.c_str());
        }
        devices.stop();
        sockets.stop();
        if (service) {
            service->terminate();
            service->release();
        }
        devicesGone = EndClock::now();
    }
    if (asked && leaving && chainsGone && devicesGone) {
        const auto ms = [](EndClock::time_point from, EndClock::time_point to) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
        };
        const EndClock::time_point gone = EndClock::now();
        std::fprintf(stderr,
                     "velbrin-kernelhost: ended %lld ms after it was asked (devices closed %lld, chains, queue and "
                     "scans %lld, devices %lld, extension %lld)\n",
                     ms(*asked, gone), ms(*asked, *leaving), ms(*leaving, *chainsGone), ms(*chainsGone, *devicesGone),
                     ms(*devicesGone, gone));
    }
    return result;
}
