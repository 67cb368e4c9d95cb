#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"

QxActivityMonitorController::QxActivityMonitorController(QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-2"), QStringLiteral("statMiniActivity"), parent) {}
