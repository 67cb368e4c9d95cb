#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"

QxDiskMonitorController::QxDiskMonitorController(QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-1"), QStringLiteral("statMiniDisk"), parent) {}
