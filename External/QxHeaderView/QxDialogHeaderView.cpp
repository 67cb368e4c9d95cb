/*
 * Lays out a message strip on the common bar background: a logo at the left, a truncating label,
 * and a borderless image button that starts hidden. The two text constructors delegate to the
 * plain one, so the child views exist before the text is set, and addTarget() later reveals the
 * button and wires its action.
 */
#include "External/QxHeaderView/QxDialogHeaderView.h"

#include "External/QxHeaderView/QxHeaderParts.h"

#include <cmath>

QxDialogHeaderView::QxDialogHeaderView(QWidget* parent) : QxHeaderView(parent) {
    const double h = bounds().height();
    // With the bar 45 points high the logo is a 45 x 45 square starting at x = 22, so it ends at
    // 67, just short of the label at 75.
    dialogLogoView_ = new QxHeaderImageView(QRectF(std::trunc(h / 2), 0, h, h), this);
    dialogLogoView_->setScaling(QxHeaderImageView::ProportionallyDown);
    dialogLogoView_->setImage(qxHeaderImage(QStringLiteral("headerDialog")));

    dialogField_ = new QxHeaderTextField(QRectF(75, 10, 280, 20), this);
    dialogField_->setAlignment(vb::ui::AttributedString::Left);
    dialogField_->setTruncatesLastVisibleLine(true);
    dialogField_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin);

    button_ = new QxHeaderButton(QRectF(340, 14, 32, 15), this);
    button_->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    button_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button_->setButtonType(vb::cells::ButtonCell::Toggle);
    button_->setBordered(false);
    button_->setImage(qxHeaderImage(QStringLiteral("headerInfo")));
    button_->setHidden(true);
}

QxDialogHeaderView::QxDialogHeaderView(const QString& text, QWidget* parent) : QxDialogHeaderView(parent) {
    dialogField_->setStringValue(text);
}

QxDialogHeaderView::QxDialogHeaderView(const vb::ui::AttributedString& text, QWidget* parent)
    : QxDialogHeaderView(parent) {
    dialogField_->setAttributedStringValue(text);
}

void QxDialogHeaderView::addTarget(QObject* target, vb::cells::Action action) {
    button_->setHidden(false);
    button_->setTarget(target);
    button_->setAction(std::move(action));
}
