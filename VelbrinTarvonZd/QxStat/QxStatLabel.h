#pragma once
// The monitor pages' plain text fields: a label placed in its parent view's
// (y-up) coordinates, in a pixel size and colour.
//
//   QLabel* name = statLabel(view, QRectF(20, 366, 200, 22), 15, QColor(50, 50, 50), true);

#include <QColor>
#include <QLabel>

#include "platform/ui/view.h"

inline void setStatLabelColor(QLabel* field, const QColor& color) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, color);
    field->setPalette(palette);
}

inline QLabel* statLabel(vb::ui::View* parent, const QRectF& rect, qreal size, const QColor& color, bool bold = false,
                         Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* field = new QLabel(parent);
    field->setGeometry(parent->qtRect(rect).toRect());
    QFont font = field->font();
    font.setPixelSize(int(size));
    font.setBold(bold);
    field->setFont(font);
    setStatLabelColor(field, color);
    field->setAlignment(alignment);
    return field;
}
