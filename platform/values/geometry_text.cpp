/*
 * Turns points, sizes and rectangles into brace-delimited text and back. The writers send each
 * coordinate through num(), while the readers match the whole text against an anchored pattern and
 * convert its captures, so a caller gets a complete value or std::nullopt.
 */
#include "platform/values/geometry_text.h"

#include <QList>
#include <QRegularExpression>

namespace vb {
namespace {

// Fifteen significant digits print 0.1 as "0.1", where seventeen would give "0.10000000000000001".
QString num(qreal v) { return QString::number(v, 'g', 15); }

// Reads all numbers of a text whose shape must match `pattern` (braces, commas).
std::optional<QList<qreal>> numbers(QStringView text, const QRegularExpression& pattern, int count) {
    const auto m = pattern.match(text.toString());
    if (!m.hasMatch()) return std::nullopt;
    QList<qreal> out;
    for (int i = 1; i <= count; ++i) {
        bool ok = false;
        // The pattern checks the shape alone, so the conversion itself can still refuse a number.
        const qreal v = m.capturedView(i).toDouble(&ok);
        if (!ok) return std::nullopt;
        out.append(v);
    }
    return out;
}

// Holds exactly one capturing group; another would shift the indexes that numbers() reads. Takes
// "-3", "1.", ".5" and "2e-4".
#define VB_NUM R"(\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*)"
const QRegularExpression pairPattern(QStringLiteral(R"(^\s*\{)" VB_NUM "," VB_NUM R"(\}\s*$)"));
const QRegularExpression rectPattern(QStringLiteral(R"(^\s*\{\s*\{)" VB_NUM "," VB_NUM R"(\}\s*,\s*\{)" VB_NUM
                                                    "," VB_NUM R"(\}\s*\}\s*$)"));
#undef VB_NUM

}  // namespace

QString stringFromPoint(QPointF p) { return QStringLiteral("{%1, %2}").arg(num(p.x()), num(p.y())); }
QString stringFromSize(QSizeF s) { return QStringLiteral("{%1, %2}").arg(num(s.width()), num(s.height())); }
QString stringFromRect(const QRectF& r) {
    return QStringLiteral("{%1, %2}").arg(stringFromPoint(r.topLeft()), stringFromSize(r.size()));
}

std::optional<QPointF> pointFromString(QStringView text) {
    const auto n = numbers(text, pairPattern, 2);
    if (!n) return std::nullopt;
    return QPointF((*n)[0], (*n)[1]);
}

std::optional<QSizeF> sizeFromString(QStringView text) {
    const auto n = numbers(text, pairPattern, 2);
    if (!n) return std::nullopt;
    return QSizeF((*n)[0], (*n)[1]);
}

// Captures arrive as written: "{{1, 2}, {3, 4}}" gives x 1, y 2, width 3, height 4.
std::optional<QRectF> rectFromString(QStringView text) {
    const auto n = numbers(text, rectPattern, 4);
    if (!n) return std::nullopt;
    return QRectF((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

}  // namespace vb
