#pragma once
// The big and old file finder's criteria, without widgets: the values its two
// combo boxes offer per unit, what a typed value means, and the query settings
// a search starts with.
//
//   QxFindFilesSettings s = qxFindFilesSettings(0, "10", QxSizeMegabytes, "1", QxAgeMonths);
//   // s.minSize == 10,485,760, s.latestTime == 0
//
// A value is read as a number in the C locale, the whole text; anything that
// is not a positive finite number counts as 0, which the finder's query
// refuses (the page then shows its failure title).

#include <QList>
#include <QString>

#include <cstdint>

// The size unit pop-up's items and the age unit pop-up's items.
enum QxSizeUnit : int { QxSizeMegabytes = 0, QxSizeGigabytes = 1 };
enum QxAgeUnit : int { QxAgeMonths = 0, QxAgeDays = 1 };

// Bytes per size unit and seconds per age unit (a month is 30 days).
inline constexpr double kQxBytesPerMegabyte = 1048576.0;
inline constexpr double kQxBytesPerGigabyte = 1073741824.0;
inline constexpr double kQxSecondsPerMonth = 2592000.0;
inline constexpr double kQxSecondsPerDay = 86400.0;

// The five numbers a combo box offers for a unit.
QList<int> qxSizeComboItems(int sizeUnit);
QList<int> qxAgeComboItems(int ageUnit);
double qxBytesPerSizeUnit(int sizeUnit);
double qxSecondsPerAgeUnit(int ageUnit);

// The typed value, or 0 when it is not a positive finite number.
double qxCriterionValue(const QString& text);
// value × unit, truncated; capped at the largest unsigned 64-bit number.
std::uint64_t qxSizeInBytes(const QString& text, int sizeUnit);
double qxAgeInSeconds(const QString& text, int ageUnit);

// What a search sets on the finder: the folder alone, and the criterion of the
// kind searched (the other one 0).
struct QxFindFilesSettings {
    std::uint64_t minSize = 0;
    double latestTime = 0;
};
// findType 0 big files, 1 old files.
QxFindFilesSettings qxFindFilesSettings(std::int64_t findType, const QString& sizeText, int sizeUnit,
                                        const QString& ageText, int ageUnit);

// The text of a combo box after its unit changed: the typed text kept, or the
// unit's first value when it was empty.
QString qxComboTextAfterUnitChange(const QString& typed, const QList<int>& items);

// The number as "%g" writes it.
QString qxFormatG(double value);
