#pragma once
// Tests of the real programs: copies of their built bundles in a temporary
// folder, and waiting for another process's effects.

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace vb::test {

// Copies the built bundle's Info.plist and executable ("<builtContents>/MacOS/
// <executable>") into `contents` (a Contents folder) and links its libraries
// into contents/Frameworks. False, when a step fails.
bool copyBuiltBundle(const QString& builtContents, const QString& contents, const QString& executable);

// Makes `monitorBundle` (".../Frameworks/VelbrinMonitor.app") a monitor bundle
// whose executable is a copy of `executable` (a scripted stand-in of the
// monitor). False, when a step fails.
bool installMonitorBundle(const QString& monitorBundle, const QString& executable);

// The Contents folder of the bundle whose executable is `executablePath`.
QString contentsOfExecutable(const QString& executablePath);

// Runs this test program again from inside a copy of the main application's
// bundle, as the monitor answers only programs there: a temporary folder gets
// "VelbrinTarvonZd.app" with the built main application's Info.plist, a copy
// of this program as an executable of its own and the built monitor bundle in
// its Frameworks folder. The copy runs only the test named `test` (its full
// gtest name), with `environment` added and VELBRIN_TEST_MONITOR naming the
// monitor's executable in the copy; its output goes to this process's. Answers
// its exit code, or -1 when the layout failed or it did not end within
// `limit` (it is killed then).
int runTestInsideBundle(const QString& tarvonExecutable, const QString& monitorExecutable, const QString& test,
                        const QStringList& environment = {},
                        std::chrono::milliseconds limit = std::chrono::milliseconds(180000));

// The monitor's executable in the bundle this test program runs from; "" when
// it does not run from one (see runTestInsideBundle).
QString monitorInsideBundle();

// Polls `condition` in real time (no clock stands in for another process)
// until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace vb::test
