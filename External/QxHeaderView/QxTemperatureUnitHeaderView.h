#pragma once
// QxTemperatureUnitHeaderView: the one-time question "which temperature unit?"
// with a pair of buttons, °C and °F, that act as a choice of one, and the OK
// button (hidden until the bar gives it its action).

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxDialogHeaderView.h"

class QXHEADERVIEW_EXPORT QxTemperatureUnitHeaderView : public QxDialogHeaderView {
    Q_OBJECT
public:
    explicit QxTemperatureUnitHeaderView(QWidget* parent = nullptr);

    // 0 Celsius, 1 Fahrenheit.
    quint64 unitIdx() const { return unitIdx_; }
    // Acts as a click on °F for any value but 0, else on °C.
    void setUnitIdx(quint64 idx);
    // The pair's action: `sender` °C gives 0 (°C on, °F off), any other
    // sender 1 (°C off, °F on).
    void unitButtonClick(QObject* sender);

    QxHeaderButton* unitButton1() const { return unitButton1_; }
    QxHeaderButton* unitButton2() const { return unitButton2_; }

private:
    QxHeaderButton* unitButton1_;
    QxHeaderButton* unitButton2_;
    quint64 unitIdx_ = 0;
};
