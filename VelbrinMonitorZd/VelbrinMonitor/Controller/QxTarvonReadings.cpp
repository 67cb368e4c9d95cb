/*
 * Turns raw readings into display text and colours. The functions keep no state, and unusable
 * input gives a fallback text instead of an error.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonReadings.h"

#include "outside/QxUtility/QxColorUtils.h"

#include <cmath>

namespace qxreadings {

QString percentText(float share) {
    const float percent = share * 100.0f;
    // Converting a NaN or infinity to int is undefined, so those show as 0%.
    return QStringLiteral("%1%").arg(std::isfinite(percent) ? int(percent) : 0);
}

TemperatureText temperatureText(const QVariantMap& reading, const QString& key, bool celsius) {
    const QVariant value = reading.value(key);
    bool ok = false;
    const int c = value.isValid() ? value.toInt(&ok) : 0;
    if (!ok) return {QStringLiteral("--"), QColor(), false};
    // For example, 37 gives 98.6 and shows as 98ºF; the colour below still uses the Celsius value.
    const int shown = celsius ? c : int(float(c) * 1.8f + 32.0f);
    return {QStringLiteral("%1%2").arg(shown).arg(celsius ? QStringLiteral("ºC") : QStringLiteral("ºF")),
            QxColorUtils::currentTempColor(c), true};
}

QColor darkened(const QColor& color) {
    return QColor::fromRgbF(color.redF() * 0.75f, color.greenF() * 0.75f, color.blueF() * 0.75f, color.alphaF());
}

QColor neutralColor() { return QColor(128, 128, 128); }

}  // namespace qxreadings
