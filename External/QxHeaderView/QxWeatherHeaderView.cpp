/*
 * Keeps the weather values it is given and rewrites the affected text whenever one of them or the
 * unit changes. The setters run even before the fields exist, as the constructor calls two of them
 * first, so the writers check for null fields. Weather codes are reduced to an integer, mapped to
 * a picture name and drawn as a background fitted to the view. A loading state swaps the value
 * fields for a spinner and a text without touching the stored values.
 */
#include "External/QxHeaderView/QxWeatherHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

#include "platform/ui/look.h"
#include "platform/values/typed_read.h"

#include <QRegularExpression>

namespace {

const QString kNoValue = QStringLiteral("--");

// A range side: the number the text starts with and the unit, or "--" when
// the text starts with no number ("--", empty, never given).
QString side(const QString& text, const QString& unit) {
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?(\\d+(\\.\\d*)?|\\.\\d+))"));
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch()) return kNoValue;
    // Rounded to a whole number, and the rest of the text is dropped: "12.6 deg" with °C gives
    // "13°C".
    return QString::asprintf("%.0f", m.captured(1).toDouble()) + unit;
}

// The integer a code object stands for: a number truncated, or the leading
// integer of a text (0 when it has none).
qint64 integerValue(const QVariant& code) {
    if (vb::read::isString(code)) {
        static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
        const QRegularExpressionMatch m = leading.match(code.toString());
        // "3 abc" gives 3. Text without a leading integer, or with one too large for 64 bits,
        // gives 0, which has no picture.
        return m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    bool ok = false;
    const double d = code.toDouble(&ok);
    // The cast cuts toward zero, so 3.9 becomes 3; a value that does not convert gives 0.
    return ok ? qint64(d) : 0;
}

QxHeaderTextField* label(const QRectF& frame, vb::ui::AttributedString::Alignment alignment, qreal size,
                         QWidget* parent) {
    auto* field = new QxHeaderTextField(frame, parent);
    field->setAlignment(alignment);
    field->setTextColor(Qt::white);
    // A size of 0 keeps the field's own font, as the city field does.
    if (size > 0) field->setFont(vb::ui::look::font(size));
    return field;
}

}  // namespace

QxWeatherHeaderView::QxWeatherHeaderView(QWidget* parent) : QxHeaderView(parent) {
    // Before any field exists these only name the unit.
    setTemperatureUnit(1);
    setWeatherType(QStringLiteral("1"));

    // Made first so that the fields, button and spinner created after it lie on top of the
    // picture.
    bgView_ = new QxHeaderImageView(bounds(), this);
    bgView_->setScaling(QxHeaderImageView::AxesIndependently);
    cityField_ = label(QRectF(4, 28, 250, 17), vb::ui::AttributedString::Left, 0, this);
    // Right-aligned up to x = 220, where the left-aligned range begins, so the two read as one
    // line.
    temperatureFiled_ = label(QRectF(100, 4, 120, 29), vb::ui::AttributedString::Right, 22, this);
    temperatureRangeFiled_ = label(QRectF(220, 12, 120, 17), vb::ui::AttributedString::Left, 11, this);

    button_ = new QxHeaderButton(QRectF(350, 15, 12, 12), this);
    button_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    button_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button_->setButtonType(vb::cells::ButtonCell::Toggle);
    button_->setBordered(false);
    button_->setImage(qxHeaderImage(QStringLiteral("headerInfo")));

    loadingView_ = new QxHeaderSpinner(QRectF(100, 10, 25, 25), this);
    loadingField_ = label(QRectF(130, 4, 200, 29), vb::ui::AttributedString::Left, 14, this);
    loadingField_->setStringValue(qxHeaderText(QStringLiteral("Home-1-9-7")));
    // Starts in the value state; the loading text spans 130 to 330 and would otherwise cover the
    // temperature and range.
    stopAnimation();
}

void QxWeatherHeaderView::addTarget(QObject* target, vb::cells::Action action) {
    button_->setTarget(target);
    button_->setAction(std::move(action));
}

void QxWeatherHeaderView::startAnimation() {
    // The fields are only hidden. Setters called while loading still write to them, so
    // stopAnimation reveals the latest values.
    for (QWidget* w : {static_cast<QWidget*>(cityField_), static_cast<QWidget*>(temperatureFiled_),
                       static_cast<QWidget*>(temperatureRangeFiled_)})
        w->setHidden(true);
    loadingField_->setHidden(false);
    loadingView_->setHidden(false);
    loadingView_->startAnimation();
}

void QxWeatherHeaderView::stopAnimation() {
    for (QWidget* w : {static_cast<QWidget*>(cityField_), static_cast<QWidget*>(temperatureFiled_),
                       static_cast<QWidget*>(temperatureRangeFiled_)})
        w->setHidden(false);
    loadingField_->setHidden(true);
    loadingView_->setHidden(true);
    loadingView_->stopAnimation();
}

void QxWeatherHeaderView::setCity(const QString& city) {
    city_ = city;
    if (cityField_) cityField_->setStringValue(city);
}

void QxWeatherHeaderView::setTemperature(double temperature) {
    temperature_ = temperature;
    writeTemperature();
}

void QxWeatherHeaderView::setTemperatureMin(const QString& text) {
    temperatureMin_ = text;
    writeRange();
}

void QxWeatherHeaderView::setTemperatureMax(const QString& text) {
    temperatureMax_ = text;
    writeRange();
}

void QxWeatherHeaderView::setTemperatureUnit(qint64 unit) {
    // The stored unit starts at 0, so the constructor's call with 1 gets past this check and sets
    // the first unit name.
    if (unit == temperatureUnit_) return;
    temperatureUnit_ = unit;
    // Only the label changes: a stored 20 goes from "20.0°C" to "20.0°F", so the caller must also
    // supply the values in the new unit.
    unitName_ = unit == 1 ? QStringLiteral("\u00B0C") : QStringLiteral("\u00B0F");
    writeTemperature();
    writeRange();
}

void QxWeatherHeaderView::writeTemperature() {
    // One decimal is shown: 21.46 becomes "21.5" plus the unit name.
    if (temperatureFiled_) temperatureFiled_->setStringValue(QString::asprintf("%.1f", temperature_) + unitName_);
}

void QxWeatherHeaderView::writeRange() {
    // Each side is formatted by itself, so a minimum of "12" with no maximum reads "12°C~--".
    if (temperatureRangeFiled_)
        temperatureRangeFiled_->setStringValue(side(temperatureMin_, unitName_) + QLatin1Char('~') +
                                               side(temperatureMax_, unitName_));
}

QString QxWeatherHeaderView::weatherPictureName(qint64 code) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 10:
    case 11:
    case 16:
    case 17:
    case 18:
    case 19: return QString::number(code);
    // Several codes share a picture: 15 uses that of 3, while 5, 6, 7 and 9 use that of 4.
    case 15: return QStringLiteral("3");
    case 4:
    case 5:
    case 6:
    case 7:
    case 9: return QStringLiteral("4");
    case 8:
    case 12:
    case 13:
    case 14: return QStringLiteral("8");
    // The empty name tells setWeatherType to keep the present picture; 0, the result for
    // unreadable codes, ends here.
    default: return {};
    }
}

void QxWeatherHeaderView::setWeatherType(const QVariant& code) {
    const QString name = weatherPictureName(integerValue(code));
    if (name.isEmpty() || !bgView_) return;
    const QImage image = qxHeaderImage(QStringLiteral("weather") + name);
    // A picture that fails to load also leaves the previous background in place.
    if (image.isNull()) return;
    // Resized to the view's frame, at the image's own pixel density.
    const qreal scale = image.devicePixelRatio();
    // The size is worked out in device pixels: a 381 x 45 view with an image of density 2 gives
    // 762 x 90.
    QImage fitted = image.scaled((frame().size() * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Marks those pixels with their density again, so the 762 x 90 image counts as 381 x 45 when
    // laid out.
    fitted.setDevicePixelRatio(scale);
    bgView_->setImage(fitted);
}
