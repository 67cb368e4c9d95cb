#pragma once
// QxStatusLabel: one short reading in the status item, drawn right-aligned in
// bold 9-point type with a faint light shadow below it. Redraws only when the
// text or colour changed; draws nothing for an empty text.

#include "platform/ui/view.h"

#include <QColor>
#include <QFont>
#include <QString>

class QxStatusLabel : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxStatusLabel(const QRectF& frame = QRectF(0, 0, 40, 11), QWidget* parent = nullptr);

    QString stringValue() const { return text_; }
    void setStringValue(const QString& text);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    // The font and alignment the text is drawn with.
    QFont textFont() const { return font_; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QString text_;
    QColor textColor_{0, 0, 0};
    QFont font_;
    Qt::Alignment alignment_ = Qt::AlignRight | Qt::AlignVCenter;
};
