/*
 * Holds one display group, a header text, its icon and its detail lines in the order they were
 * added, and on request splits the header into a label part and a value part with their styling.
 */
#include "QxSystem/QxSystemData.h"

QxSystemData::QxSystemData(const QString& name, const QImage& iconImage) : displayName_(name), iconImage_(iconImage) {}

void QxSystemData::addObject(const QString& line) { subItems_.append(line); }

void QxSystemData::addObjectFromArray(const QStringList& lines) { subItems_.append(lines); }

QxSystemAttributedName QxSystemData::dipslayAttributeName() const {
    QxSystemAttributedName name;
    name.text = displayName_;
    const qsizetype colon = displayName_.indexOf(QLatin1Char(':'));
    // "CPU :  Intel" has its colon at index 4, which gives a labelLength of 5.
    name.labelLength = colon < 0 ? displayName_.size() : colon + 1;
    // The controls' content face: Liberation Sans (Helvetica's metrics), one
    // point per pixel as the views measure.
    name.font = QFont(QStringLiteral("Liberation Sans"));
    name.font.setPixelSize(14);
    name.font.setStyleHint(QFont::SansSerif);
    name.labelColor = QColor(0, 0, 0);
    name.valueColor = QColor(127, 127, 127);
    return name;
}
