// The weather services' answers (JSON): the input as a place, a weather and a
// list of places. Whatever comes out lies on the globe, has sane
// temperatures, and survives its archive unchanged.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "QxMonitor/QxMonitor/Weather/QxWeatherHelper.h"

namespace {

void checkPlace(const std::shared_ptr<QxLocationInfo>& place) {
    if (!QxLocationInfo::isPlace(place->latitude, place->longitude)) __builtin_trap();
    const auto copy = vb::unarchiveObject<QxLocationInfo>(
        vb::archivedData(std::static_pointer_cast<vb::Archivable>(place)), {QxLocationInfo::ClassName});
    if (!copy || copy->city != place->city || copy->latitude != place->latitude) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    qxRegisterWeatherClasses();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto place = QxWeatherHelper::locationFromJson(bytes)) checkPlace(place);
    if (auto weather = QxWeatherHelper::weatherFromJson(bytes)) {
        if (weather->weatherCode.isEmpty() || weather->temperature <= -150 || weather->temperature >= 150)
            __builtin_trap();
        const auto copy = vb::unarchiveObject<QxWeatherInfo>(
            vb::archivedData(std::static_pointer_cast<vb::Archivable>(weather)), {QxWeatherInfo::ClassName});
        if (!copy || copy->forecast != weather->forecast || copy->weatherCode != weather->weatherCode) __builtin_trap();
    }
    if (auto cities = QxWeatherHelper::citiesFromJson(bytes))
        for (const auto& place : *cities) checkPlace(place);
    return 0;
}
