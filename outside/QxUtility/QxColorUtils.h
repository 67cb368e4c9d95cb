#pragma once
// Colours of the readings.
//
//   label->setStyleSheet(QStringLiteral("color: %1").arg(QxColorUtils::currentTempColor(cpuTemp).name()));
//
// A temperature's colour runs from green (40 °C and below) through orange
// (60 °C) to red (80 °C and above), blended in between; a processor or memory
// share (0 to 1) runs the same way from 50 % through 70 % to 90 %. The answers
// are opaque.

#include <QColor>

#include "qxutilityimage_export.h"

class QXUTILITYIMAGE_EXPORT QxColorUtils {
public:
    static QColor currentTempColor(int celsius);
    static QColor currentCPUColor(double fraction);
    static QColor currentMemoryColor(double fraction);
};
