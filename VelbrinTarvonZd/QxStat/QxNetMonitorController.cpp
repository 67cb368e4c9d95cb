#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"

QxNetMonitorController::QxNetMonitorController(QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-4"), QStringLiteral("statMiniNet"), parent) {}
