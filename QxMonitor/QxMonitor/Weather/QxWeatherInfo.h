#pragma once
// The weather records: a place (QxLocationInfo, of the utility library, which
// the main application reads too) and its weather (QxWeatherInfo), both
// archivable, as the weather server stores the place in the settings and hands
// both to the main application.
//
// Temperatures are degrees Celsius. The weather code is a text (also the name
// of the weather's picture). The forecast holds up to the next days, each a
// label ("Tue") with a code and the day's lowest and highest temperature.

#include "qxmonitor_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "outside/QxUtility/QxLocationInfo.h"
#include "platform/values/archive.h"

struct QXMONITOR_EXPORT QxWeatherDay {
    QString label;
    QString weatherCode;
    double temperatureMin = 0;
    double temperatureMax = 0;
    bool operator==(const QxWeatherDay&) const = default;
};

class QXMONITOR_EXPORT QxWeatherInfo : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxWeatherInfo";

    QString weatherCode;
    double temperature = 0;
    double temperatureMin = 0;
    double temperatureMax = 0;
    QList<QxWeatherDay> forecast;
    int source = 0;  // which weather source answered (2 the forecast, 1 the basic one)

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxWeatherInfo> initWithCoder(vb::ArchiveDecoder& coder);
};

// Registers both classes with the archive reader (idempotent).
QXMONITOR_EXPORT void qxRegisterWeatherClasses();
