#pragma once
// QxDialogHeaderView: an icon, one line of text and a small button on the bar.
// The button stays hidden until someone gives it a target; the one-time
// questions use it as their OK button.

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxHeaderView.h"

#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"

class QxHeaderTextField;
class QxHeaderButton;

class QXHEADERVIEW_EXPORT QxDialogHeaderView : public QxHeaderView {
    Q_OBJECT
public:
    // No text.
    explicit QxDialogHeaderView(QWidget* parent = nullptr);
    // The text as plain text, or as the styled text it is.
    explicit QxDialogHeaderView(const QString& text, QWidget* parent = nullptr);
    explicit QxDialogHeaderView(const vb::ui::AttributedString& text, QWidget* parent = nullptr);

    // Shows the button and makes it send `action` to `target`.
    void addTarget(QObject* target, vb::cells::Action action);

    QxHeaderImageView* dialogLogoView() const { return dialogLogoView_; }
    QxHeaderTextField* dialogField() const { return dialogField_; }
    QxHeaderButton* button() const { return button_; }

private:
    QxHeaderImageView* dialogLogoView_;
    QxHeaderTextField* dialogField_;
    QxHeaderButton* button_;
};
