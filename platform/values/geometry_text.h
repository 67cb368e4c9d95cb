#pragma once
// The Mac's textual forms of points, sizes and rectangles:
//   point "{x, y}", size "{w, h}", rectangle "{{x, y}, {w, h}}".
// Parsing is lenient about spaces and accepts integers or decimals; anything
// else answers std::nullopt.

#include "platform_values_export.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace vb {

PLATFORM_VALUES_EXPORT QString stringFromPoint(QPointF p);
PLATFORM_VALUES_EXPORT QString stringFromSize(QSizeF s);
PLATFORM_VALUES_EXPORT QString stringFromRect(const QRectF& r);

PLATFORM_VALUES_EXPORT std::optional<QPointF> pointFromString(QStringView text);
PLATFORM_VALUES_EXPORT std::optional<QSizeF> sizeFromString(QStringView text);
PLATFORM_VALUES_EXPORT std::optional<QRectF> rectFromString(QStringView text);

}  // namespace vb
