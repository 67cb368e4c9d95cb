#pragma once
// Tests of the real programs: copies of their built bundles in a temporary
// folder, and waiting for another process's effects.

#include <QString>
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

// Polls `condition` in real time (no clock stands in for another process)
// until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace vb::test
