#pragma once
// The Mac's textual forms of points, sizes and rectangles:
//   point "{x, y}", size "{w, h}", rectangle "{{x, y}, {w, h}}".
// Parsing is lenient about spaces and accepts integers or decimals; anything
// else answers std::nullopt.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace vb {

QString stringFromPoint(QPointF p);
QString stringFromSize(QSizeF s);
QString stringFromRect(const QRectF& r);

std::optional<QPointF> pointFromString(QStringView text);
std::optional<QSizeF> sizeFromString(QStringView text);
std::optional<QRectF> rectFromString(QStringView text);

}  // namespace vb
