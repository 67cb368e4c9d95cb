#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "outside/QxUtility/QxApplications.h"
#include "platform/files/rootpath.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"

namespace {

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

TEST_F(ApplicationsTest, RunningMonitorIsFoundByItsExactIdentifier) {
    const QString executable = monitor + "/Contents/MacOS/VelbrinMonitor";
    QFile::remove(executable);
    ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSPACE_PROBE), executable));
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(monitorRunningApplication().has_value());

    const vb::LaunchResult launched = vb::workspace::launchApplication(vb::Bundle::fromHostPath(monitor));
    ASSERT_TRUE(launched.ok()) << launched.error.toStdString();
    std::optional<vb::RunningApplication> found;
    QDeadlineTimer deadline(5000);  // a real process: poll until /proc shows it
    while (!(found = monitorRunningApplication()) && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pid, launched.pid);
    EXPECT_EQ(found->bundle, vb::Bundle::fromHostPath(monitor));
    EXPECT_FALSE(tarvonRunningApplication().has_value());
    vb::workspace::forceTerminate(launched.pid);
}

}  // namespace
