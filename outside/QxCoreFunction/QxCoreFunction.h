#pragma once
// The core library's one object, through which the monitor asks for privileged
// and system-level work. It is created at the monitor library's start and
// lives until the process ends; each service area adds its operations here.
//
//   QxCoreFunction::shareCoreFuction();

#include "qxcorefunction_export.h"

#include <QList>
#include <cstdint>
#include <optional>

#include "outside/QxCoreFunction/QxProcessInfo.h"

class QXCOREFUNCTION_EXPORT QxCoreFunction {
public:
    // The process-wide object (thread-safe, created on first use).
    static QxCoreFunction* shareCoreFuction();

    // Running processes (QxProcessInfo.h) with the machine's processor load
    // (0..1) and its memory in bytes; nothing when the processes cannot be read.
    std::optional<QList<QxProcessInfoDataRef>> processInfo(float* totalCpu, std::uint64_t* totalMemory);
    // The minimum speed of fan `index` in rpm; 0 hands the fan back to the
    // machine. False (and logged) when the fan cannot be set.
    bool setFanMinSpeeds(int index, float minSpeed);

    QxCoreFunction(const QxCoreFunction&) = delete;
    QxCoreFunction& operator=(const QxCoreFunction&) = delete;

private:
    QxCoreFunction() = default;
};
