/*
 * Paints temperature columns and a battery gauge, and keeps the columns' readings in step with the
 * chosen unit. The chart stores Celsius readings and pushes each into a child column as a bar
 * value, a presence flag and a ready-made title; changing the unit replays the stored readings
 * through the same path. The columns repaint themselves when a value is set, whereas the battery
 * gauge's setters leave that to its owner.
 */
#include "QxStat/QxTempColumnChartView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

namespace {

// U+00BA is the ordinal sign, not the degree sign U+00B0. A unit spelled with the other character
// does not match, and the values stay in Celsius.
const QString kFahrenheit = QStringLiteral("\u00BAF");

QImage bundleImage(const QString& name) { return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, 2.0); }

}  // namespace

// --- one column ------------------------------------------------------------------

QxTempView::QxTempView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void QxTempView::setTemp(double temp) {
    temp_ = temp;
    update();
}

void QxTempView::setHasTemp(bool has) {
    hasTemp_ = has;
    update();
}

void QxTempView::setTitle(const QString& title) {
    title_ = title;
    update();
}

void QxTempView::setText(const QString& text) {
    text_ = text;
    update();
}

void QxTempView::setColor(const QColor& color) {
    color_ = color;
    update();
}

QRectF QxTempView::barRect() const {
    if (!hasTemp_) return {};
    const double w = bounds().width();
    // 37 degrees gives a bar 57 high; from 100 degrees up it stays at 120, and at -20 or below the
    // height is 0.
    const double h = std::clamp(temp_ / 100 * 100 + 20, 0.0, kMaxBar);
    return QRectF(bounds().x() + (w - 16) / 2, 15, 16, h);
}

void QxTempView::drawRect(QPainter& painter, const QRectF&) {
    const double x = bounds().x(), w = bounds().width();
    const QRectF bar = barRect();
    if (!bar.isEmpty()) {
        QColor fill = color_.toRgb();
        fill.setAlphaF(0.7f);
        painter.fillRect(qtRect(bar), fill);
    }
    // The value sits 5 above the bar, at 77 for a bar 57 high; without a reading it drops to 20.
    const double top = hasTemp_ ? 15 + bar.height() + 5 : 20;
    QFont small = painter.font();
    small.setPixelSize(9);
    painter.setFont(small);
    painter.setPen(Qt::black);
    painter.drawText(qtRect(QRectF(x + (w - 40) / 2, top, 40, 10)), Qt::AlignCenter,
                     hasTemp_ ? title_ : QStringLiteral("--"));
    // The name with a white halo.
    QFont font = painter.font();
    font.setPixelSize(12);
    const QRectF name = qtRect(QRectF(x + (w - 50) / 2, 0, 50, 15));
    QPainterPath path;
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text_);
    path.addText(QPointF(name.center().x() - textWidth / 2, name.center().y() + metrics.ascent() / 2 - 1), font, text_);
    // The halo goes first: the 3 wide stroke straddles the outline and would cover the letters if
    // drawn after the fill.
    painter.strokePath(path, QPen(Qt::white, 3));
    painter.fillPath(path, Qt::black);
}

// --- the four columns ---------------------------------------------------------------

QxTempColumnChartView::QxTempColumnChartView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    static const char* const names[] = {"Stats-3-8-1", "Stats-3-8-2", "Stats-3-8-3", "Stats-3-8-4"};
    for (int i = 0; i < 4; ++i) {
        // The index is the Column value, so the order of names must follow that enum. Columns 45
        // wide at steps of 50 end at 195.
        views_[i] = new QxTempView(QRectF(50.0 * i, 0, 45, 150), this);
        views_[i]->setText(QXLOCALESTRING(QString::fromLatin1(names[i])));
        temps_[i] = 0;
    }
    setIsExistBattery(false);
}

int QxTempColumnChartView::shownValue(int celsius, const QString& unit) {
    // The cast cuts toward zero: 37 gives 98.6, shown as 98.
    if (unit == kFahrenheit) return int(float(celsius) * 1.8f + 32.0f);
    return celsius;
}

void QxTempColumnChartView::setTemp(Column column, std::optional<int> celsius) {
    temps_[column] = celsius;
    QxTempView* view = views_[column];
    view->setHasTemp(celsius.has_value());
    // The bar height follows the Celsius value whatever unit the title shows.
    view->setTemp(celsius.value_or(0));
    view->setTitle(celsius ? QStringLiteral("%1%2").arg(shownValue(*celsius, displayUnit_)).arg(displayUnit_)
                           : QStringLiteral("--"));
}

void QxTempColumnChartView::setDisplayUnit(const QString& unit) {
    displayUnit_ = unit;
    // Readings are kept in Celsius, so switching units back and forth loses nothing to rounding.
    for (int i = 0; i < 4; ++i) setTemp(Column(i), temps_[i]);
}

void QxTempColumnChartView::setIsExistBattery(bool exists) {
    isExistBattery_ = exists;
    views_[Battery]->setVisible(exists);
}

// --- the battery gauge ----------------------------------------------------------------

QxStatBatteryView::QxStatBatteryView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

QString QxStatBatteryView::levelImageName(float percentage) {
    const double p = double(percentage);
    // Limits lie midway between levels and the comparison is strict: 0.64 first exceeds 0.55, the
    // fifth entry, and gives battery_6. At 0.05 or less the loop finds nothing.
    static const double steps[] = {0.95, 0.85, 0.75, 0.65, 0.55, 0.45, 0.35, 0.25, 0.15, 0.05};
    for (int i = 0; i < 10; ++i)
        if (p > steps[i]) return QStringLiteral("battery_%1").arg(10 - i);
    return QStringLiteral("battery_0");
}

QString QxStatBatteryView::overlayImageName() const {
    // Without external power the charging flag has no effect.
    if (!externalPlug_) return {};
    return isCharging_ ? QStringLiteral("battery_charging") : QStringLiteral("battery_plug");
}

void QxStatBatteryView::drawRect(QPainter& painter, const QRectF&) {
    const QRectF b = qtRect(bounds());
    painter.drawImage(b, bundleImage(levelImageName(percentage_)));
    const QString overlay = overlayImageName();
    if (overlay.isEmpty()) return;
    // Every image is sized to the bounds: the charging mark, centred at that
    // size, and the plug both cover the gauge.
    painter.drawImage(b, bundleImage(overlay));
}
