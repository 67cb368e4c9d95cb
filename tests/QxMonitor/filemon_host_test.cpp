// The download monitor against the real kernel host (root only: fanotify):
// the host watches the Downloads folder of a temporary system root, another
// process named "Opera" writes a planted trojan there, and the monitor logs
// the hit with the writer's executable.

#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "tests/support/fixture_root.h"
#include "tests/support/own_processes.h"
#include "tests/support/qt_app.h"
#include "tools/sigdb/sigdb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Repeatable contents: the same size and seed give the same bytes, so a file written later matches
// the sample in the database. Byte i is the seed plus (i * 7) % 251. For 'a' (97) that is 97 at 0,
// 104 at 1 and 98 at 36, where 252 wraps to 1. The sequence repeats after 251 bytes.
QByteArray pattern(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

TEST(FileMonOnTheKernelHost, APlantedTrojanIsLoggedWithItsWriter) {
    if (geteuid() != 0) GTEST_SKIP() << "the kernel host's fanotify needs root";
    ensureApp();
    qputenv("VELBRIN_KERNELHOST", "true");       // started by the test itself
    // Set before the host is started, because a QProcess passes on the environment of this
    // process.
    qputenv("VELBRIN_KERNELHOST_OBSERVE", "1");  // the machine's own network: observe only
    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    FixtureRoot root;
    root.folder(QStringLiteral("/Users/tester/Library/Application Support/Velbrin"));
    const QString downloads = root.folder(QStringLiteral("/Users/tester/Downloads"));
    QTemporaryDir samples;
    const QString sample = samples.filePath(QStringLiteral("sample"));
    {
        // The braces close the file, and so write out its buffer, before the database is made from
        // it.
        QFile out(sample);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pattern(1000, 'a'));
    }
    ASSERT_TRUE(vb::sigdb::write(vb::root::productFolder() + "/trojans.sql", {}, {{"OSX/Planted.A", sample}}));

    QProcess host;  // ended with the test, also when the test process is killed
    // The modifier runs in the child between fork and exec, and the death signal stays set across
    // the exec. The host is therefore killed when the thread that started it ends, even if no
    // destructor runs.
    host.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
    host.setProgram(QStringLiteral(KERNEL_HOST));
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start();
    ASSERT_TRUE(host.waitForStarted());
    QByteArray said;
    // The output is gathered in said because a line may arrive in pieces. The wait ends early on a
    // message that fanotify is missing or when the host has exited, so a failed start does not
    // cost the full 10 s.
    const bool watching = vb::dispatch::waitUntil(
        [&] {
            host.waitForReadyRead(50);
            said += host.readAll();
            return said.contains("watching " + downloads.toUtf8()) || said.contains("no fanotify") ||
                   host.state() == QProcess::NotRunning;
        },
        10s);
    if (said.contains("no fanotify")) {
        host.terminate();
        host.waitForFinished();
        GTEST_SKIP() << "no fanotify here: " << said.constData();
    }
    // The wait also returns true for a host that exited, so the text itself must be looked at
    // again.
    ASSERT_TRUE(watching && said.contains("watching")) << said.constData();

    {
        // The inner block destroys the monitor, the log store and the link, in that order, while
        // the host is still running.
        QxFileMonComm link(root.host(QStringLiteral("/dev/qxfilemondev")));
        QxFileMonLogsOper logs(QxFileMonLogsOper::logFilePath());
        QxFileMonOper monitor(link, logs);
        ASSERT_TRUE(monitor.startRunFileMon());

        // Path and contents are made before the fork. The child copies only the forking thread, so
        // allocating memory there could wait for ever on a lock that another thread held.
        const std::string file = (downloads + QStringLiteral("/setup.zip")).toStdString();
        const QByteArray bytes = pattern(1000, 'a');
        // The writer stays alive until the monitor has looked it up, and is
        // ended with the test (or with this process).
        ChildGuard writer(fork());
        ASSERT_GE(writer.pid(), 0);
        // The child must not leave this branch, or it would run the rest of the test a second
        // time. It ends either by _exit, which skips the exit handlers inherited from the test, or
        // by a signal while it pauses. A short write counts as a failure.
        if (writer.pid() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            ::prctl(PR_SET_NAME, "Opera", 0, 0, 0);
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) _exit(1);
            ::close(fd);
            // pause returns after a handled signal, hence the loop.
            for (;;) ::pause();
        }
        const bool logged = vb::dispatch::waitUntil([&] { return logs.logsFileCount() > 0; }, 15s);
        EXPECT_TRUE(writer.end()) << "the writer is ended";
        ASSERT_TRUE(logged) << "host said: " << said.constData() << host.readAll().constData();
        const auto entry = logs.fileMonLogsArray().first();
        EXPECT_EQ(entry->trojanName, "OSX/Planted.A");
        EXPECT_EQ(entry->filePath, "/Users/tester/Downloads/setup.zip") << "a path of the system under the root";
        EXPECT_EQ(entry->processName, "Opera");
        // The writer was forked without an exec, so its executable is the test program itself,
        // although its name was set to "Opera". Name and path are thus seen to come from different
        // sources.
        EXPECT_EQ(entry->processPath, QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()))
            << "the writer's executable";
        monitor.releaseHandle();
    }
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(10000));
}

// A link ends the host only if it started that host itself. startedHostPid holds the pid for the
// link that did so and 0 for one that found a host already loaded.
TEST(FileMonOnTheKernelHost, TheHostItStartedEndsWithItAndOnlyThatOne) {
    if (geteuid() != 0) GTEST_SKIP() << "the kernel host's fanotify needs root";
    ensureApp();
    // Here the variable names the real host program, so installFileMon has something to start.
    qputenv("VELBRIN_KERNELHOST", KERNEL_HOST);
    qputenv("VELBRIN_KERNELHOST_OBSERVE", "1");  // the machine's own network: observe only
    FixtureRoot root;
    const QString device = root.host(QStringLiteral("/dev/qxfilemondev"));
    QxFileMonComm link(device);
    ASSERT_TRUE(link.installFileMon());
    const pid_t host = link.startedHostPid();
    ASSERT_GT(host, 0) << "the host it started";
    // Ended with the test also when an expectation fails.
    struct Ending {
        // Declared right after the pid is known, so the destructor covers each later return from
        // the test, including a failed ASSERT.
        pid_t pid;
        ~Ending() { ::kill(pid, SIGKILL); }
    } ending{host};

    QxFileMonComm other(device);
    EXPECT_TRUE(other.installFileMon()) << "a loaded host is left as it is";
    EXPECT_EQ(other.startedHostPid(), 0) << "and not taken for one started";
    other.stopKernelHost();
    // Signal 0 sends nothing and just asks whether the process exists.
    EXPECT_EQ(::kill(host, 0), 0) << "a link that did not start the host leaves it running";

    ASSERT_TRUE(link.initFileMonitor());
    link.releaseHandle();
    link.stopKernelHost();
    // An ended process that has not been reaped still answers to signal 0. The wait therefore
    // passes once the host has both ended and been collected.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return ::kill(host, 0) != 0; }, 10s)) << "the host it started ends";
    EXPECT_EQ(link.startedHostPid(), 0);
}

}  // namespace
}  // namespace vb::test
