#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesCriteria.h"

#include <QLocale>

#include <cmath>
#include <limits>

QList<int> qxSizeComboItems(int sizeUnit) {
    if (sizeUnit == QxSizeGigabytes) return {1, 3, 5, 8, 10};
    return {10, 50, 100, 300, 500};
}

QList<int> qxAgeComboItems(int ageUnit) {
    if (ageUnit == QxAgeDays) return {5, 10, 15, 20, 25};
    return {1, 3, 6, 9, 12};
}

double qxBytesPerSizeUnit(int sizeUnit) {
    return sizeUnit == QxSizeGigabytes ? kQxBytesPerGigabyte : kQxBytesPerMegabyte;
}

double qxSecondsPerAgeUnit(int ageUnit) { return ageUnit == QxAgeDays ? kQxSecondsPerDay : kQxSecondsPerMonth; }

double qxCriterionValue(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value) || value <= 0) return 0;
    return value;
}

std::uint64_t qxSizeInBytes(const QString& text, int sizeUnit) {
    const double bytes = qxCriterionValue(text) * qxBytesPerSizeUnit(sizeUnit);
    // 2^64 as a double; anything at or above it does not fit.
    constexpr double kLimit = 18446744073709551616.0;
    if (!std::isfinite(bytes) || bytes >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

double qxAgeInSeconds(const QString& text, int ageUnit) {
    const double seconds = qxCriterionValue(text) * qxSecondsPerAgeUnit(ageUnit);
    return std::isfinite(seconds) ? seconds : std::numeric_limits<double>::max();
}

QxFindFilesSettings qxFindFilesSettings(std::int64_t findType, const QString& sizeText, int sizeUnit,
                                        const QString& ageText, int ageUnit) {
    QxFindFilesSettings settings;
    if (findType == 1)
        settings.latestTime = qxAgeInSeconds(ageText, ageUnit);
    else
        settings.minSize = qxSizeInBytes(sizeText, sizeUnit);
    return settings;
}

QString qxComboTextAfterUnitChange(const QString& typed, const QList<int>& items) {
    if (!typed.isEmpty() || items.isEmpty()) return typed;
    return QString::number(items.first());
}

QString qxFormatG(double value) { return QString::asprintf("%g", value); }
