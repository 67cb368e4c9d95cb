// The host's readings on the machine running the tests: plausible values, and
// counters that move with real activity.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

#include "platform/readings/readings.h"
#include "platform/system/unique_fd.h"

using namespace vb::readings;

namespace {

std::uint64_t loopbackReceived(Readings& r) {
    auto n = r.network();
    if (!n) return 0;
    for (const Interface& i : n->interfaces)
        if (i.type == QLatin1String("Loopback")) return i.bytesReceived;
    return 0;
}

}  // namespace

TEST(HostReadings, AnswerPlausibleValues) {
    auto host = makeHostReadings();

    auto processor = host->processor();
    ASSERT_TRUE(processor);
    EXPECT_FALSE(processor->cores.isEmpty());
    EXPECT_GT(processor->all.total(), 0u);

    auto memory = host->memory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->total, 16u << 20);
    EXPECT_EQ(memory->free + memory->inactive + memory->active + memory->wired, memory->total);

    auto boot = host->bootTime();
    ASSERT_TRUE(boot);
    EXPECT_GT(*boot, 946684800);  // after 2000
    EXPECT_LE(*boot, QDateTime::currentSecsSinceEpoch());

    auto processes = host->processes();
    ASSERT_TRUE(processes);
    const auto self = std::find_if(processes->list.cbegin(), processes->list.cend(),
                                   [](const Process& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes->list.cend());
    EXPECT_EQ(self->executablePath, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_GT(self->residentBytes, 0u);
    EXPECT_EQ(self->uid, qint64(::getuid()));

    auto disks = host->disks();
    ASSERT_TRUE(disks);
    for (const Volume& v : disks->volumes) EXPECT_LE(v.freeBytes, v.totalBytes) << qPrintable(v.path);

    // Without a battery the answer is "none", never an empty battery.
    auto battery = host->battery();
    if (battery) {
        if (battery->charge) {
            EXPECT_TRUE(*battery->charge >= 0 && *battery->charge <= 1);
        }
    } else {
        EXPECT_EQ(battery.error().code, ENOENT);
    }
    auto fans = host->fans();
    ASSERT_TRUE(fans);
    for (const Fan& f : *fans) EXPECT_GE(f.speed, 0);
}

TEST(HostReadings, LoopbackCountersRiseWithTraffic) {
    auto host = makeHostReadings();
    const std::uint64_t before = loopbackReceived(*host);

    {
        const vb::UniqueFd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const vb::UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(receiver);
        ASSERT_TRUE(sender);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        const QByteArray payload(1000, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(::sendto(sender.get(), payload.constData(), size_t(payload.size()), 0,
                               reinterpret_cast<sockaddr*>(&address), sizeof address),
                      ssize_t(payload.size()));
    }  // both closed

    // A packet filter on this machine (a running suite's firewall) may hold the
    // datagrams for a verdict before the interface counts them: wait, with a deadline.
    const std::uint64_t wanted = before + 100u * 1000;
    std::uint64_t now = loopbackReceived(*host);
    for (QDeadlineTimer deadline(5000); now < wanted && !deadline.hasExpired(); now = loopbackReceived(*host))
        ::usleep(10'000);
    EXPECT_GE(now, wanted);
}

// The kernel texts read on every pass are kept open and read again from their
// start: each reading must be as fresh as a file opened anew.
TEST(HostReadings, ReadingsTakenAgainAreFresh) {
    auto host = makeHostReadings();
    auto first = host->processor();
    ASSERT_TRUE(first);
    std::uint64_t total = first->all.total();
    for (QDeadlineTimer deadline(5000); total == first->all.total() && !deadline.hasExpired();) {
        volatile std::uint64_t spin = 0;
        while (spin < 1'000'000) spin = spin + 1;
        auto again = host->processor();
        ASSERT_TRUE(again);
        total = again->all.total();
    }
    EXPECT_GT(total, first->all.total());

    // The mounted volumes stay the same from pass to pass.
    auto disks = host->disks(), disksAgain = host->disks();
    ASSERT_TRUE(disks);
    ASSERT_TRUE(disksAgain);
    ASSERT_EQ(disks->volumes.size(), disksAgain->volumes.size());
    for (qsizetype i = 0; i < disks->volumes.size(); ++i) {
        EXPECT_EQ(disks->volumes[i].device, disksAgain->volumes[i].device);
        EXPECT_EQ(disks->volumes[i].ejectable, disksAgain->volumes[i].ejectable);
        EXPECT_EQ(disks->volumes[i].internal, disksAgain->volumes[i].internal);
    }
}

// Each interface's up flag and address are asked of the kernel by its name:
// they must be what the list of all links and addresses tells (the first IPv4
// address of that name, up when any entry of the name is).
TEST(HostReadings, InterfaceStateIsTheKernelsList) {
    auto host = makeHostReadings();
    auto network = host->network();
    ASSERT_TRUE(network);
    QSet<QString> up;
    QHash<QString, QString> addresses;
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        const QString name = QString::fromUtf8(a->ifa_name);
        if (a->ifa_flags & IFF_UP) up.insert(name);
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && !addresses.contains(name)) {
            char buffer[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(static_cast<const void*>(a->ifa_addr));
            if (::inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer))
                addresses.insert(name, QString::fromLatin1(buffer));
        }
    }
    ::freeifaddrs(list);
    bool sawLoopback = false;
    for (const Interface& i : network->interfaces) {
        SCOPED_TRACE(i.name.toStdString());
        EXPECT_EQ(i.isUp, up.contains(i.name));
        EXPECT_EQ(i.address, addresses.value(i.name));
        if (i.type == QLatin1String("Loopback")) {
            sawLoopback = true;
            EXPECT_TRUE(i.isUp);
            EXPECT_EQ(i.address, QStringLiteral("127.0.0.1"));
        }
    }
    EXPECT_TRUE(sawLoopback);
}

// The mount table is read again only when the kernel marks it changed: a
// volume mounted or unmounted between two passes must show in the next one.
// Runs in a child with a mount namespace of its own (the machine's mounts stay
// untouched); skipped where mounting is not allowed.
TEST(HostReadings, VolumesFollowMountsBetweenPasses) {
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/velbrin-readings-mount-XXXXXX";
    QByteArray path = folder;
    ASSERT_NE(::mkdtemp(path.data()), nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);  // the child's own deadline
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        auto host = makeHostReadings();
        auto hasVolume = [&] {
            auto disks = host->disks();
            if (!disks) ::_exit(3);
            for (const Volume& v : disks->volumes)
                if (v.device == QLatin1String("/dev/velbrin-test-volume")) return true;
            return false;
        };
        if (hasVolume()) ::_exit(4);
        if (::mount("/dev/velbrin-test-volume", path.constData(), "tmpfs", 0, "size=1m") != 0) ::_exit(77);
        const bool mounted = hasVolume(), mountedAgain = hasVolume();
        ::umount(path.constData());
        const bool unmounted = !hasVolume();
        ::_exit(mounted && mountedAgain && unmounted ? 0 : 5);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    ::rmdir(path.constData());
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

const Process* processOf(const Processes& all, qint64 pid) {
    for (const Process& p : all.list)
        if (p.pid == pid) return &p;
    return nullptr;
}

}  // namespace

// A process pass keeps the processes' stat files open for the next one: what
// it tells must still be each process as it is now (its time, a new program
// it runs, its end).
TEST(HostReadings, ProcessesTakenAgainAreFresh) {
    auto host = makeHostReadings();
    QProcess child;
    // The shell waits for a line, then becomes `sleep` under the same pid.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line; exec sleep 30")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();

    auto first = host->processes();
    ASSERT_TRUE(first);
    const Process* self = processOf(*first, ::getpid());
    ASSERT_NE(self, nullptr);
    const std::uint64_t selfTicks = self->ticks;
    ASSERT_NE(processOf(*first, pid), nullptr);
    EXPECT_EQ(processOf(*first, pid)->name, QStringLiteral("sh"));

    child.write("go\n");
    ASSERT_TRUE(child.waitForBytesWritten(5000));
    QByteArray comm;
    for (QDeadlineTimer deadline(5000); comm != "sleep\n" && !deadline.hasExpired(); ::usleep(10'000)) {
        QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
        if (file.open(QIODevice::ReadOnly)) comm = file.readAll();
    }
    ASSERT_EQ(comm, "sleep\n");
    std::uint64_t ticks = selfTicks;
    std::optional<Processes> again;
    for (QDeadlineTimer deadline(5000); ticks == selfTicks && !deadline.hasExpired();) {
        volatile std::uint64_t spin = 0;
        while (spin < 5'000'000) spin = spin + 1;
        auto pass = host->processes();
        ASSERT_TRUE(pass);
        ASSERT_NE(processOf(*pass, ::getpid()), nullptr);
        ticks = processOf(*pass, ::getpid())->ticks;
        again = *pass;
    }
    EXPECT_GT(ticks, selfTicks);
    const Process* exec = processOf(*again, pid);
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(exec->name, QStringLiteral("sleep"));
    EXPECT_TRUE(exec->executablePath.endsWith(QLatin1String("/sleep"))) << qPrintable(exec->executablePath);
    EXPECT_EQ(exec->uid, qint64(::getuid()));
    EXPECT_EQ(processOf(*again, 2), nullptr);  // the kernel's threads stay out on later passes (kthreadd)

    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    auto after = host->processes();
    ASSERT_TRUE(after);
    EXPECT_EQ(processOf(*after, pid), nullptr);
    EXPECT_NE(processOf(*after, ::getpid()), nullptr);
}
