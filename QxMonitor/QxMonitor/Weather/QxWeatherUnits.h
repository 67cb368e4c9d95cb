#pragma once
// The temperature unit of the weather texts and its change.
//
// "tempSelectedType" holds the unit: true Celsius, false Fahrenheit (a missing
// key reads as Fahrenheit). The weather server's temperatures are Celsius; a
// text shows t, or t × 1.8 + 32, as "%-3.0f" followed by "°C" or "°F".

#include "qxmonitor_export.h"

#include <QString>

// "20 °C", "68 °F", "100°F".
QXMONITOR_EXPORT QString qxWeatherTemperatureText(double celsius, bool inCelsius);
// "<lowest> ~ <highest>", each as above.
QXMONITOR_EXPORT QString qxWeatherRangeText(double lowest, double highest, bool inCelsius);
// The unit the texts use now.
QXMONITOR_EXPORT bool qxWeatherUsesCelsius();
// Changes the unit when it differs: stores it, then posts "tempSelectedType"
// and "TempChangedNotification" with the new unit as user information
// "object" (the monitor's server relays the first to the main application).
// Answers whether it changed.
QXMONITOR_EXPORT bool qxSetWeatherTemperatureUnit(bool inCelsius);
