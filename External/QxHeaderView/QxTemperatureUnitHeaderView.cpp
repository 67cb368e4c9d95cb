/*
 * Offers two unit buttons that behave as one choice and remembers the chosen index until the owner
 * reads it. Clicks and setUnitIdx both go through unitButtonClick, which keeps the index and the
 * two button states in step. Nothing is stored or announced from here.
 */
#include "External/QxHeaderView/QxTemperatureUnitHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

namespace {

vb::ui::AttributedString questionText() {
    const QString text = qxFormatObject(QStringLiteral("%@"), qxHeaderText(QStringLiteral("Home-1-9-6")));
    vb::ui::TextAttributes attributes;
    attributes.foregroundColor = QColor::fromRgbF(30 / 255.0, 30 / 255.0, 30 / 255.0, 1.0);
    return vb::ui::AttributedString(text, attributes);
}

// Makes one button of the pair, with its border showing only while the pointer is over it.
QxHeaderButton* unitButton(const QRectF& frame, const QString& title, int state, QWidget* parent) {
    auto* button = new QxHeaderButton(frame, parent);
    QxHeaderButtonCell* cell = button->headerCell();
    cell->setBezelStyle(QxHeaderButtonCell::RecessedBezelStyle);
    cell->setShowsBorderOnlyWhileMouseInside(true);
    cell->setAlignment(vb::cells::TextAlignmentCenter);
    button->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
    button->setBordered(true);
    button->setImagePosition(vb::cells::ButtonCell::NoImage);
    button->setTitle(title);
    button->setState(state);
    button->updateTrackingAreas();
    return button;
}

}  // namespace

QxTemperatureUnitHeaderView::QxTemperatureUnitHeaderView(QWidget* parent) : QxDialogHeaderView(questionText(), parent) {
    dialogField()->setFrame(QRectF(75, 10, 180, 20));
    // Celsius starts on, which matches the initial unitIdx_ of 0.
    unitButton1_ = unitButton(QRectF(260, 11, 30, 20), QStringLiteral("\u00B0C"), vb::cells::OnState, this);
    unitButton2_ = unitButton(QRectF(300, 11, 30, 20), QStringLiteral("\u00B0F"), vb::cells::OffState, this);
    for (QxHeaderButton* b : {unitButton1_, unitButton2_}) {
        b->setTarget(this);
        b->setAction([this](QObject* sender) { unitButtonClick(sender); });
    }
    button()->setImage(qxHeaderImage(QStringLiteral("headerTemUnitOK")));
}

void QxTemperatureUnitHeaderView::unitButtonClick(QObject* sender) {
    // The sender is compared by address, so a null or foreign sender counts as Fahrenheit.
    const bool celsius = sender == unitButton1_;
    unitIdx_ = celsius ? 0 : 1;
    // A push-on-push-off button flips itself when clicked. Setting both states here keeps a second
    // click on the chosen unit from leaving neither one on.
    unitButton1_->setState(celsius ? vb::cells::OnState : vb::cells::OffState);
    unitButton2_->setState(celsius ? vb::cells::OffState : vb::cells::OnState);
}

void QxTemperatureUnitHeaderView::setUnitIdx(quint64 idx) {
    unitIdx_ = idx;
    // The click settles the final index, so setUnitIdx(5) ends with unitIdx_ at 1.
    unitButtonClick(idx != 0 ? unitButton2_ : unitButton1_);
}
