#pragma once
// The temperature and battery gauges of the statistics pages.
//
// QxTempView: one temperature column, 45 x 150: a bar (16 wide, from y 15,
// temperature + 20 points high, at most 120 so that the value stays inside the
// column), the value above it and the column's name at its foot. A column
// without a value (a sensor the machine lacks) shows "--" and no bar.
//
// QxTempColumnChartView: the four columns, processor, graphics, disk and
// battery, side by side 50 points apart; temperatures in whole degrees
// Celsius, shown in the unit set ("ºC" or "ºF"); the battery column hides on a
// machine without a battery.
//
//   auto* chart = new QxTempColumnChartView({0, 0, 195, 150}, page);
//   chart->setDisplayUnit(QStringLiteral("ºF"));
//   chart->setNCpuTemp(37);            // "98ºF"
//   chart->setCpuTempAbsent();         // "--", no bar
//
// QxStatBatteryView: the battery picture of eleven charge levels
// ("battery_0" ... "battery_10"), with "battery_charging" centred on it while
// charging on external power, or "battery_plug" over it on external power.
//
// Geometry is in the views' (y-up) coordinates. Main thread only.

#include "qxstat_export.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <optional>

#include "platform/ui/view.h"

class QXSTAT_EXPORT QxTempView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kMaxBar = 120;
    explicit QxTempView(const QRectF& frame, QWidget* parent = nullptr);

    double temp() const { return temp_; }
    void setTemp(double temp);
    bool hasTemp() const { return hasTemp_; }
    void setHasTemp(bool has);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString text() const { return text_; }
    void setText(const QString& text);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // The bar's rectangle for a column drawn whole (empty without a value).
    QRectF barRect() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    double temp_ = 0;
    bool hasTemp_ = true;
    QString title_, text_;
    QColor color_ = Qt::gray;
};

class QXSTAT_EXPORT QxTempColumnChartView : public vb::ui::View {
    Q_OBJECT
public:
    enum Column { Cpu = 0, Gpu = 1, Disk = 2, Battery = 3 };
    explicit QxTempColumnChartView(const QRectF& frame, QWidget* parent = nullptr);

    void setNCpuTemp(int celsius) { setTemp(Cpu, celsius); }
    void setNGpuTemp(int celsius) { setTemp(Gpu, celsius); }
    void setNHddTemp(int celsius) { setTemp(Disk, celsius); }
    void setNBatteryTemp(int celsius) { setTemp(Battery, celsius); }
    int nCpuTemp() const { return temps_[Cpu].value_or(0); }
    int nGpuTemp() const { return temps_[Gpu].value_or(0); }
    int nHddTemp() const { return temps_[Disk].value_or(0); }
    int nBatteryTemp() const { return temps_[Battery].value_or(0); }
    // A column's temperature, nothing for an absent sensor.
    void setTemp(Column column, std::optional<int> celsius);
    std::optional<int> tempOf(Column column) const { return temps_[column]; }
    void setCpuTempAbsent() { setTemp(Cpu, std::nullopt); }

    QString displayUnit() const { return displayUnit_; }
    // Stores the unit and rewrites the four titles.
    void setDisplayUnit(const QString& unit);
    // The shown whole value of `celsius` in `unit` ("ºF": truncated t × 1.8 + 32).
    static int shownValue(int celsius, const QString& unit);

    QColor columnColor(Column column) const { return views_[column]->color(); }
    void setColumnColor(Column column, const QColor& color) { views_[column]->setColor(color); }

    bool isExistBattery() const { return isExistBattery_; }
    void setIsExistBattery(bool exists);

    QxTempView* view(Column column) const { return views_[column]; }

private:
    std::optional<int> temps_[4];
    QString displayUnit_;
    bool isExistBattery_ = false;
    QPointer<QxTempView> views_[4];
};

class QXSTAT_EXPORT QxStatBatteryView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxStatBatteryView(const QRectF& frame, QWidget* parent = nullptr);

    // Plain setters: the owner redraws.
    float percentage() const { return percentage_; }
    void setPercentage(float percentage) { percentage_ = percentage; }
    bool isCharging() const { return isCharging_; }
    void setIsCharging(bool charging) { isCharging_ = charging; }
    bool externalPlug() const { return externalPlug_; }
    void setExternalPlug(bool plugged) { externalPlug_ = plugged; }

    // The level image's name for a fraction, and the overlay's ("" for none).
    static QString levelImageName(float percentage);
    QString overlayImageName() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    float percentage_ = 0.64f;
    bool isCharging_ = false;
    bool externalPlug_ = true;
};
