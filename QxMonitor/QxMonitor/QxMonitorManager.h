#pragma once
// Entry of the monitor services library, which only the monitor program loads.
//
//   QxMonitorManager::initializeWithVersion(0);   // first thing, on the main thread
//   QxMonitorManager::sharedManager();            // once the program's interface is up
//
// The first use of the class brings up the process-wide services: the log goes
// to the product's log file, the core library's object and the server (with
// the reading sampler and the file-monitor log store) are created, and the
// server is vended. initializeWithVersion() then records the product version
// and sets up the monitor's settings (QxMonitorUserDefaults). The first
// sharedManager() starts the firewall listener when "kSecurityFileMonKextLoad"
// is set, and the hourly report loop.

#include "qxmonitor_export.h"

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/workspace/workspace.h"

class QXMONITOR_EXPORT QxMonitorManager {
public:
    // The class's one-time start (also run by the first call of the two below).
    static void initializeClass();
    static void initializeWithVersion(qint64 version);
    static QxMonitorManager* sharedManager();

    // Answers true and does nothing else: the download monitor is started by
    // the monitor program.
    bool startFileMonKext(bool start);
    QString tarvonBundlePath() const;
    std::optional<vb::RunningApplication> tarvonRunningApplication() const;
    QString convertSizeByB(std::uint64_t bytes) const;
    QString convertSizeByKB(float kilobytes) const;

    QxMonitorManager(const QxMonitorManager&) = delete;
    QxMonitorManager& operator=(const QxMonitorManager&) = delete;

private:
    QxMonitorManager();
};
