// Unloading the file monitor (uInstallFileMon) from the real kernel host of a
// test root: the file-monitor device goes, the firewall device stays and the
// host goes on; the unload is refused while the device is open; the host of
// another root is not asked.

#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// True when a server answers at the socket.
bool served(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A kernel host on `root`, ended with the test (also when the test process is killed).
class Host {
public:
    explicit Host(const QString& root) : root_(root) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELBRIN_ROOT"), root);
        // The machine's own network: observe only (no chains, nothing held).
        environment.insert(QStringLiteral("VELBRIN_KERNELHOST_OBSERVE"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(KERNEL_HOST), QStringList{});
    }
    ~Host() {
        process_.kill();
        process_.waitForFinished();
    }
    bool up() {
        return process_.waitForStarted() &&
               vb::dispatch::waitUntil([&] { return served(fileMonDevice()) && served(fwDevice()); }, 10s);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    QString fileMonDevice() const { return root_ + QStringLiteral("/dev/qxfilemondev"); }
    QString fwDevice() const { return root_ + QStringLiteral("/dev/qxfwdev"); }

private:
    QString root_;
    QProcess process_;
};

TEST(FileMonUnload, OnlyTheFileMonitorOfThisRootGoesAndNotWhileItIsOpen) {
    ensureApp();
    qputenv("VELBRIN_KERNELHOST", KERNEL_HOST);
    FixtureRoot root;
    QTemporaryDir otherRoot;
    Host ours(root.root());
    Host other(otherRoot.path());
    ASSERT_TRUE(ours.up());
    ASSERT_TRUE(other.up());

    // Open: the extension in use stays loaded.
    QxFileMonComm link(ours.fileMonDevice());
    ASSERT_TRUE(link.initFileMonitor());
    EXPECT_FALSE(QxFileMonOper::sharedOper()->unInstallFileKext());
    EXPECT_TRUE(QFileInfo::exists(ours.fileMonDevice()));
    link.releaseHandle();

    EXPECT_TRUE(QxFileMonOper::sharedOper()->unInstallFileKext());
    EXPECT_FALSE(QFileInfo::exists(ours.fileMonDevice()));
    EXPECT_TRUE(served(ours.fwDevice())) << "the firewall stays";
    EXPECT_TRUE(ours.running());
    EXPECT_TRUE(served(other.fileMonDevice())) << "another root's host was asked";
    EXPECT_TRUE(QxFileMonOper::sharedOper()->unInstallFileKext()) << "not loaded: nothing to do";
    qunsetenv("VELBRIN_KERNELHOST");
}

}  // namespace
}  // namespace vb::test
