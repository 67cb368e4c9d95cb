// What the monitor's weather server sends the main application: a place, a
// list of places, a weather record and a search error, each a keyed archive.
// Whatever the bytes, each reader answers a value or nothing; never a crash.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "outside/QxUtility/QxLocationInfo.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/log/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto place = QxLocationInfo::fromArchive(bytes)) (void)QxLocationInfo::fromArchive(place->archive());
    for (const QxLocationInfoRef& place : QxLocationInfo::listFromArchive(bytes)) (void)place->archive();
    (void)QxWeatherMonitorClient::readingFromArchive(bytes);
    return 0;
}
