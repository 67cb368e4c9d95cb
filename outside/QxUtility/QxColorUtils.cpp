#include "outside/QxUtility/QxColorUtils.h"

namespace {

struct Stop {
    int celsius;
    QColor colour;
};

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

QColor QxColorUtils::currentTempColor(int celsius) {
    static const Stop stops[] = {
        {40, QColor(0x3c, 0xb3, 0x4a)},  // green
        {60, QColor(0xf5, 0x9b, 0x23)},  // orange
        {80, QColor(0xe0, 0x3c, 0x31)},  // red
    };
    if (celsius <= stops[0].celsius) return stops[0].colour;
    for (size_t i = 1; i < std::size(stops); ++i)
        if (celsius <= stops[i].celsius)
            return blend(stops[i - 1].colour, stops[i].colour,
                         double(celsius - stops[i - 1].celsius) / double(stops[i].celsius - stops[i - 1].celsius));
    return stops[std::size(stops) - 1].colour;
}
