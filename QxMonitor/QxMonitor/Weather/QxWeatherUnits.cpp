/*
 * Turns Celsius temperatures into display text and keeps the chosen unit in the user defaults,
 * which the setter writes and the getter reads.
 */
#include "QxMonitor/QxMonitor/Weather/QxWeatherUnits.h"

#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include "platform/defaults/keys.h"
namespace {}

QString qxWeatherTemperatureText(double celsius, bool inCelsius) {
    const double value = inCelsius ? celsius : celsius * 1.8 + 32;
    // Pads on the right to three characters: 5 gives "5  °C", while -10 fills the width and gives
    // "-10°C".
    return QString::asprintf("%-3.0f", value) + (inCelsius ? QStringLiteral("°C") : QStringLiteral("°F"));
}

QString qxWeatherRangeText(double lowest, double highest, bool inCelsius) {
    return qxWeatherTemperatureText(lowest, inCelsius) + QStringLiteral(" ~ ") +
           qxWeatherTemperatureText(highest, inCelsius);
}

bool qxWeatherUsesCelsius() { return vb::UserDefaults::standard().boolForKey(QxKey::tempSelectedType); }

bool qxSetWeatherTemperatureUnit(bool inCelsius) {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(QxKey::tempSelectedType);
    // A missing key counts as a change, so a first choice of Fahrenheit is still stored and
    // posted.
    if (stored.isValid() && stored.toBool() == inCelsius) return false;
    defaults.setBool(inCelsius, QxKey::tempSelectedType);
    defaults.synchronize();
    const QVariantMap info{{QString::fromLatin1(QxNotificationObjectKey), inCelsius}};
    auto& center = vb::NotificationCenter::defaultCenter();
    // Posted after storing, so an observer calling qxWeatherUsesCelsius reads the new unit.
    center.postNotificationName(QxKey::tempSelectedType, nullptr, info);
    center.postNotificationName(QStringLiteral("TempChangedNotification"), nullptr, info);
    return true;
}
