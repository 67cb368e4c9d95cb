#pragma once
// The real programs on a generated sample Mac system, for end-to-end tests.
//
// BundledPrograms: the main application and its monitor copied from their
// builds into a bundle in a temporary folder, with the main application ready
// to start there (program), over a sample system of its own (sampleRoot, login
// "demo") and with a bus name of its own; the main application and the monitor
// it launched are ended with the object (or by endPrograms()).
//
//   class MyTest : public ::testing::Test, protected vb::test::BundledPrograms {
//       void SetUp() override {
//           ASSERT_TRUE(layOutPrograms(TARVON_EXECUTABLE, MONITOR_EXECUTABLE, "com.velbrin.test.mine"));
//       }
//   };
//   program.start(contents + "/MacOS/VelbrinTarvonZd", {});
//
// For tests that run inside the main application's bundle themselves
// (runTestInsideBundle) and drive the main window in their own process:
// useSampleSystem() generates the sample system under the test's root and
// gives this process's network client a bus name of its own, and
// startBundledMonitor() starts the bundle's monitor and waits until it
// answers that client.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <optional>

#include "platform/workspace/workspace.h"

namespace vb::test {

class BundledPrograms {
public:
    BundledPrograms() = default;
    ~BundledPrograms();
    BundledPrograms(const BundledPrograms&) = delete;
    BundledPrograms& operator=(const BundledPrograms&) = delete;

    // Generates the sample system, copies the two built bundles (the monitor's
    // into the main application's Frameworks folder) and prepares `program`:
    // offscreen, the sample system as the root, its output forwarded, the bus
    // name "<connectionPrefix>.p<pid>". False, with the failing step in
    // `error`, when a step fails.
    bool layOutPrograms(const QString& tarvonExecutable, const QString& monitorExecutable,
                        const QString& connectionPrefix, QString* error = nullptr);
    // The running monitor launched from this bundle, if any.
    std::optional<vb::RunningApplication> monitorProcess() const;
    // Kills the main application and the bundle's monitor.
    void endPrograms();

    QTemporaryDir sampleRoot, bundles;
    QString contents, monitorBundle, connectionName;
    QProcess program;
};

// Generates the sample system under `root` (login "tester") and gives this
// process's network client the bus name "<connectionPrefix>.p<pid>".
bool useSampleSystem(const QString& root, const QString& connectionPrefix);

// Starts the monitor of the bundle this program runs from (monitorInsideBundle)
// offscreen with `environment` added, ended with this process also by a
// crash, and waits until it answers this process's network client.
bool startBundledMonitor(QProcess& monitor, const QProcessEnvironment& environment = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// Ends the monitor with SIGTERM while the event loop turns (at its end it
// calls this process), and kills it when it has not ended within `limit`.
void stopBundledMonitor(QProcess& monitor, std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace vb::test
