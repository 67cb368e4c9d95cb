#pragma once
// The product's two programs as the other one finds them.
//
// The main application VelbrinTarvonZd.app ("com.velbrin.tarvon") carries the
// monitor in its private frameworks folder,
// VelbrinTarvonZd.app/Contents/Frameworks/VelbrinMonitor.app
// ("com.velbrin.tarvon.monitor"). Either program finds the main application's
// bundle from its own: the main bundle itself, or the first enclosing ".app"
// folder whose identifier is the main application's.

#include "qxutility_export.h"

#include <QString>
#include <optional>

#include "platform/workspace/workspace.h"

namespace qxapp {
inline constexpr const char* TarvonBundleIdentifier = "com.velbrin.tarvon";
inline constexpr const char* MonitorBundleIdentifier = "com.velbrin.tarvon.monitor";
inline constexpr const char* MonitorBundleName = "VelbrinMonitor.app";
}  // namespace qxapp

// Host path of the main application's bundle, found from the running program's
// own bundle; "" when the program runs outside the product's bundles.
QXUTILITY_EXPORT QString tarvonApplicationBundlePath();
// The same, found from the bundle folder at `hostBundlePath`.
QXUTILITY_EXPORT QString tarvonApplicationBundlePathFrom(const QString& hostBundlePath);
// Host path of the monitor's bundle inside the main application's bundle; ""
// when the main application's bundle is not known.
QXUTILITY_EXPORT QString monitorApplicationBundlePath();

// The running main application, or nothing: a process of the main
// application's bundle (tarvonApplicationBundlePath()), run by this user (the
// same account and the same VELBRIN_USER login) on this system root. Another
// account's, another login's or another root's suite built from the same
// bundle is never taken for ours, and without a known bundle nothing is found:
// a process is never taken by its name or identifier alone.
QXUTILITY_EXPORT std::optional<vb::RunningApplication> tarvonRunningApplication();
// The running monitor, by the same rule with the monitor's bundle.
QXUTILITY_EXPORT std::optional<vb::RunningApplication> monitorRunningApplication();
// The same for the main application's bundle at `tarvonBundle` (a host path).
QXUTILITY_EXPORT std::optional<vb::RunningApplication> tarvonRunningApplicationOf(const QString& tarvonBundle);
QXUTILITY_EXPORT std::optional<vb::RunningApplication> monitorRunningApplicationOf(const QString& tarvonBundle);
