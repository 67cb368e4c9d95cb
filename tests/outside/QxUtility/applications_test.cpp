#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMap>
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

// Starts the bundle's stand-in executable (the workspace probe) with the
// environment changed as given; the process is ended with the test.
class StandIn {
public:
    StandIn(const QString& executable, const QMap<QString, QString>& changes) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        process_.start(executable, QStringList{});
    }
    ~StandIn() {
        process_.kill();
        process_.waitForFinished();
    }
    pid_t started() {
        if (!process_.waitForStarted()) return -1;
        const pid_t pid = pid_t(process_.processId());
        return vb::test::waitUntil([&] { return vb::workspace::runningApplication(pid).has_value(); }, 5s,
                                   "the stand-in in /proc")
                   ? pid
                   : -1;
    }

private:
    QProcess process_;
};

QString standInExecutable(const QString& bundle, const QString& name) {
    const QString executable = bundle + "/Contents/MacOS/" + name;
    QFile::remove(executable);
    if (!QFile::copy(QStringLiteral(WORKSPACE_PROBE), executable)) return {};
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return executable;
}

TEST_F(ApplicationsTest, OnlyTheBundlesProcessOfThisLoginOnThisRootIsOurs) {
    const QString executable = standInExecutable(monitor, "VelbrinMonitor");
    ASSERT_FALSE(executable.isEmpty());
    EXPECT_FALSE(monitorRunningApplicationOf(tarvon).has_value());

    // The same monitor on another system root (another suite on this
    // machine), or for another login on this root, started first: lower pids,
    // and not ours.
    QTemporaryDir otherRoot;
    StandIn foreign(executable, {{"VELBRIN_ROOT", otherRoot.path()}});
    const pid_t foreignPid = foreign.started();
    ASSERT_GT(foreignPid, 0);
    EXPECT_EQ(vb::workspace::systemRootOf(foreignPid), QDir::cleanPath(otherRoot.path()));
    StandIn otherLogin(executable, {{"VELBRIN_ROOT", vb::root::systemRoot()}, {"VELBRIN_USER", "someone-else"}});
    ASSERT_GT(otherLogin.started(), 0);
    EXPECT_FALSE(monitorRunningApplicationOf(tarvon).has_value()) << "another suite's monitor was taken for ours";

    Detached ours;
    const vb::LaunchResult launched = vb::workspace::launchApplication(vb::Bundle::fromHostPath(monitor));
    ASSERT_TRUE(launched.ok()) << launched.error.toStdString();
    ours.pid = launched.pid;
    std::optional<vb::RunningApplication> found;
    ASSERT_TRUE(vb::test::waitUntil([&] { return (found = monitorRunningApplicationOf(tarvon)).has_value(); }, 5s,
                                    "the launched monitor in /proc"));
    EXPECT_EQ(found->pid, launched.pid);
    EXPECT_EQ(found->uid, ::geteuid());
    EXPECT_EQ(found->bundle, vb::Bundle::fromHostPath(monitor));
    EXPECT_FALSE(tarvonRunningApplicationOf(tarvon).has_value());

    // Another copy of the suite on this root: its monitor has the same
    // identifier and name, but it is not this bundle's.
    const QString copy =
        root.appBundle("/Other/VelbrinTarvonZd.app", bundleSpec("com.velbrin.tarvon", "VelbrinTarvonZd"));
    EXPECT_FALSE(monitorRunningApplicationOf(copy).has_value());
    // Without a known bundle nothing is taken by its identifier: this test
    // program runs outside the product's bundles.
    EXPECT_FALSE(monitorRunningApplication().has_value());
}

TEST_F(ApplicationsTest, TheMainApplicationIsNeverFoundByItsIdentifierAlone) {
    const QString executable = standInExecutable(tarvon, "VelbrinTarvonZd");
    ASSERT_FALSE(executable.isEmpty());
    StandIn main(executable, {{"VELBRIN_ROOT", vb::root::systemRoot()}});
    const pid_t pid = main.started();
    ASSERT_GT(pid, 0);
    const auto found = tarvonRunningApplicationOf(tarvon);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pid, pid);
    EXPECT_FALSE(tarvonRunningApplication().has_value()) << "found by its identifier alone";
}

}  // namespace
