#pragma once
// The reading texts both places show (the mini window and the tray): a share
// as a whole percentage, a sensor temperature in the chosen unit, and the
// colours, darkened a quarter towards black for the tray's small type.

#include <QColor>
#include <QString>
#include <QVariantMap>

namespace qxreadings {

// "%d%%" of share x 100 in single precision, truncated (0.999 -> "99%").
QString percentText(float share);

struct TemperatureText {
    QString text;  // "140ºF", "60ºC", or "--" without a sensor
    QColor color;  // the temperature's colour (Celsius); invalid without a sensor
    bool hasSensor = false;
};
// The reading under `key` ("CpuTemp", "NorthbgTemp": integer degrees
// Celsius) in Celsius or in Fahrenheit (value x 1.8 + 32 in single precision,
// truncated). A reading without the key, or with a value that is no number,
// has no sensor.
TemperatureText temperatureText(const QVariantMap& reading, const QString& key, bool celsius);

// 25 % of the way to black.
QColor darkened(const QColor& color);
// The colour of a reading with no sensor.
QColor neutralColor();

}  // namespace qxreadings
