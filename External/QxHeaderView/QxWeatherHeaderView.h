#pragma once
// QxWeatherHeaderView: the current weather on the bar: city, temperature, the
// day's range and a weather picture as the background, with a loading state
// (spinner and text) while the weather is fetched.
//
// Values arrive in the unit chosen (setTemperatureUnit: 1 Celsius, any other
// value Fahrenheit); the view converts nothing. The day's range is written
// from both stored sides whenever either changes; a side without a number
// ("--", or never given) shows as "--".

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxHeaderView.h"

#include "platform/ui/cells.h"

#include <QVariant>

class QxHeaderTextField;
class QxHeaderSpinner;
class QxHeaderButton;

class QXHEADERVIEW_EXPORT QxWeatherHeaderView : public QxHeaderView {
    Q_OBJECT
public:
    explicit QxWeatherHeaderView(QWidget* parent = nullptr);

    // The info button (always shown) sends `action` to `target`.
    void addTarget(QObject* target, vb::cells::Action action);

    // Loading: hides city, temperature and range, shows the loading text and
    // the running spinner; stopAnimation turns it back.
    void startAnimation();
    void stopAnimation();

    QString city() const { return city_; }
    void setCity(const QString& city);
    double temperature() const { return temperature_; }
    void setTemperature(double temperature);
    QString temperatureMin() const { return temperatureMin_; }
    void setTemperatureMin(const QString& text);
    QString temperatureMax() const { return temperatureMax_; }
    void setTemperatureMax(const QString& text);
    qint64 temperatureUnit() const { return temperatureUnit_; }
    void setTemperatureUnit(qint64 unit);
    QString unitName() const { return unitName_; }
    // Shows the picture of a weather code (a number, or a text starting with
    // one); codes without a picture leave the picture as it is.
    void setWeatherType(const QVariant& code);

    // The picture name of a weather code ("weather<name>"), empty for none.
    static QString weatherPictureName(qint64 code);

    QxHeaderImageView* bgView() const { return bgView_; }
    QxHeaderTextField* cityField() const { return cityField_; }
    QxHeaderTextField* temperatureField() const { return temperatureFiled_; }
    QxHeaderTextField* temperatureRangeField() const { return temperatureRangeFiled_; }
    QxHeaderTextField* loadingField() const { return loadingField_; }
    QxHeaderButton* button() const { return button_; }
    QxHeaderSpinner* loadingView() const { return loadingView_; }

private:
    void writeTemperature();
    void writeRange();

    QxHeaderImageView* bgView_ = nullptr;
    QxHeaderTextField* cityField_ = nullptr;
    QxHeaderTextField* temperatureFiled_ = nullptr;
    QxHeaderTextField* temperatureRangeFiled_ = nullptr;
    QxHeaderTextField* loadingField_ = nullptr;
    QxHeaderButton* button_ = nullptr;
    QxHeaderSpinner* loadingView_ = nullptr;
    QString unitName_;
    QString city_;
    double temperature_ = 0;
    QString temperatureMin_, temperatureMax_;
    qint64 temperatureUnit_ = 0;
};
