#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "outside/QxUtility/QxApplications.h"
#include "platform/files/rootpath.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using vb::test::AppBundleSpec;
using vb::test::FixtureRoot;

AppBundleSpec bundleSpec(const QString& identifier, const QString& executable) {
    AppBundleSpec spec;
    spec.identifier = identifier;
    spec.executable = executable;
    return spec;
}

class ApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::root::reload();
        tarvon = root.appBundle("/Install/VelbrinTarvonZd.app", bundleSpec("com.velbrin.tarvon", "VelbrinTarvonZd"));
        monitor = root.appBundle("/Install/VelbrinTarvonZd.app/Contents/Frameworks/VelbrinMonitor.app",
                                 bundleSpec("com.velbrin.tarvon.monitor", "VelbrinMonitor"));
    }
    FixtureRoot root;
    QString tarvon, monitor;
};

TEST_F(ApplicationsTest, MainBundleIsFoundFromEitherProgram) {
    EXPECT_EQ(tarvonApplicationBundlePathFrom(tarvon), tarvon);
    EXPECT_EQ(tarvonApplicationBundlePathFrom(monitor), tarvon);
    EXPECT_EQ(tarvonApplicationBundlePathFrom(monitor + "/Contents/MacOS"), tarvon);

    // Another application, or a folder merely named like the product, is no main bundle.
    const QString other = root.appBundle("/Applications/Other.app", bundleSpec("com.example.other", "Other"));
    const QString named = root.appBundle("/Applications/VelbrinTarvonZd.app", bundleSpec("COM.velbrin.TARVON", "X"));
    EXPECT_EQ(tarvonApplicationBundlePathFrom(other), "");
    EXPECT_EQ(tarvonApplicationBundlePathFrom(named), "");
    EXPECT_EQ(tarvonApplicationBundlePathFrom(""), "");
    // The test program runs outside any product bundle.
    EXPECT_EQ(tarvonApplicationBundlePath(), "");
    EXPECT_EQ(monitorApplicationBundlePath(), "");
}

// A detached process of the test, ended when the test ends, also when it fails.
struct Detached {
    pid_t pid = -1;
    ~Detached() { vb::workspace::forceTerminate(pid); }
};

TEST_F(ApplicationsTest, RunningMonitorIsFoundByItsExactIdentifierOnItsOwnRoot) {
    const QString executable = monitor + "/Contents/MacOS/VelbrinMonitor";
    QFile::remove(executable);
    ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSPACE_PROBE), executable));
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(monitorRunningApplication().has_value());

    // The same monitor working on another system root (another suite on this
    // machine), started first: it has the lower pid, and it is not ours.
    QTemporaryDir otherRoot;
    QProcess foreign;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELBRIN_ROOT", otherRoot.path());
    foreign.setProcessEnvironment(environment);
    foreign.start(executable, QStringList{});
    ASSERT_TRUE(foreign.waitForStarted()) << foreign.errorString().toStdString();
    const pid_t foreignPid = pid_t(foreign.processId());
    ASSERT_TRUE(vb::test::waitUntil([&] { return vb::workspace::runningApplication(foreignPid).has_value(); }, 5s,
                                    "the other root's monitor in /proc"));
    EXPECT_EQ(vb::workspace::systemRootOf(foreignPid), QDir::cleanPath(otherRoot.path()));
    EXPECT_FALSE(monitorRunningApplication().has_value()) << "another root's monitor was taken for ours";

    Detached ours;
    const vb::LaunchResult launched = vb::workspace::launchApplication(vb::Bundle::fromHostPath(monitor));
    ASSERT_TRUE(launched.ok()) << launched.error.toStdString();
    ours.pid = launched.pid;
    std::optional<vb::RunningApplication> found;
    ASSERT_TRUE(vb::test::waitUntil([&] { return (found = monitorRunningApplication()).has_value(); }, 5s,
                                    "the launched monitor in /proc"));
    EXPECT_EQ(found->pid, launched.pid);
    EXPECT_EQ(found->uid, ::geteuid());
    EXPECT_EQ(found->bundle, vb::Bundle::fromHostPath(monitor));
    EXPECT_FALSE(tarvonRunningApplication().has_value());
    foreign.kill();
    foreign.waitForFinished();
}

}  // namespace
