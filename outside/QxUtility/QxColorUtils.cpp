/*
 * Turns a reading into a colour by finding the two stops of a three-stop table around it and
 * mixing their colours. The public functions differ only in the table they pass, and memory
 * borrows the processor's.
 */
#include "outside/QxUtility/QxColorUtils.h"

namespace {

struct Stop {
    double at;
    QColor colour;
};

const QColor kGreen(0x3c, 0xb3, 0x4a), kOrange(0xf5, 0x9b, 0x23), kRed(0xe0, 0x3c, 0x31);

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The stops must rise strictly, since the distance between neighbours is the divisor. 50 on the
// temperature table lies between 40 and 60, so t is 0.5, halfway from green to orange.
QColor along(double value, const Stop (&stops)[3]) {
    if (!(value > stops[0].at)) return stops[0].colour;  // NaN too
    for (size_t i = 1; i < std::size(stops); ++i)
        if (value <= stops[i].at)
            return blend(stops[i - 1].colour, stops[i].colour,
                         (value - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops[std::size(stops) - 1].colour;
}

}  // namespace

QColor QxColorUtils::currentTempColor(int celsius) {
    static const Stop stops[] = {{40, kGreen}, {60, kOrange}, {80, kRed}};
    return along(celsius, stops);
}

QColor QxColorUtils::currentCPUColor(double fraction) {
    static const Stop stops[] = {{0.5, kGreen}, {0.7, kOrange}, {0.9, kRed}};
    return along(fraction, stops);
}

QColor QxColorUtils::currentMemoryColor(double fraction) { return currentCPUColor(fraction); }
