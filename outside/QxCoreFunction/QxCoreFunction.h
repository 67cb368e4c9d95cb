#pragma once
// The core library's one object, through which the monitor asks for privileged
// and system-level work. It is created at the monitor library's start and
// lives until the process ends; each service area adds its operations here.
//
//   QxCoreFunction::shareCoreFuction();

#include "qxcorefunction_export.h"

class QXCOREFUNCTION_EXPORT QxCoreFunction {
public:
    // The process-wide object (thread-safe, created on first use).
    static QxCoreFunction* shareCoreFuction();

    QxCoreFunction(const QxCoreFunction&) = delete;
    QxCoreFunction& operator=(const QxCoreFunction&) = delete;

private:
    QxCoreFunction() = default;
};
