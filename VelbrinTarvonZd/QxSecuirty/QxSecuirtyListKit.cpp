/*
 * Supplies the shared pieces of the section's list pages: small painted images, text and date
 * helpers, a table model fed by callbacks, and a view that runs a layout function. The images are
 * drawn in points on a canvas of twice as many pixels. `QxFlatListModel` stores only its column
 * titles and asks its callbacks for row count and cells each time, so its owner changes its own
 * data first and then calls `reload`. `QxSecuirtyPageView` runs its layout function when it is set
 * and again on every `updateTrackingAreas`.
 */
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"

#include <QPainter>
#include <QPainterPath>

#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/ui/cells.h"
#include "platform/workspace/icons.h"

namespace {

constexpr qreal kScale = 2.0;

// A size of 9 x 8 points gives 18 x 16 pixels. With the pixel ratio set before a painter opens the
// image, drawing code can keep to points. The fill is needed because a new `QImage` holds
// undefined pixels.
QImage blankImage(QSizeF points) {
    QImage image(QSize(qRound(points.width() * kScale), qRound(points.height() * kScale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

// A name that is neither of the two indicators, an empty one included, gives a null image. The y
// axis points down, so the ascending triangle has its tip at y = 1.5 and its base at 6.5, and the
// descending one the reverse.
QImage qxSortIndicatorImage(const QString& name) {
    const bool ascending = name == QLatin1String(kAscendingSortIndicator);
    if (!ascending && name != QLatin1String(kDescendingSortIndicator)) return {};
    QImage image = blankImage(QSizeF(9, 8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    QPainterPath path;
    if (ascending) {
        path.moveTo(4.5, 1.5);
        path.lineTo(8, 6.5);
        path.lineTo(1, 6.5);
    } else {
        path.moveTo(1, 1.5);
        path.lineTo(8, 1.5);
        path.lineTo(4.5, 6.5);
    }
    path.closeSubpath();
    p.drawPath(path);
    return image;
}

// Each glyph is laid out on a 16 x 16 point canvas, with the filled shape painted before the
// strokes on top of it. The coordinates are fixed, so another canvas size would need new ones.
QImage qxHoverButtonImage(QxHoverGlyph glyph) {
    QImage image = blankImage(QSizeF(16, 16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case QxHoverGlyph::Restore: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 126, 218));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QPen pen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // `drawPath` also fills open paths. With the disc's brush still set, the arrow head would
        // be filled in blue over the end of the white arc.
        p.setBrush(Qt::NoBrush);
        // A curved arrow turning back to the left.
        QPainterPath arc;
        arc.moveTo(11.5, 11);
        arc.cubicTo(12.5, 6.5, 9.5, 4.8, 5.5, 5.5);
        p.drawPath(arc);
        QPainterPath head;
        head.moveTo(7.5, 3.2);
        head.lineTo(5, 5.5);
        head.lineTo(7.5, 7.8);
        p.drawPath(head);
        break;
    }
    case QxHoverGlyph::Delete: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 64, 54));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
        p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
        break;
    }
    case QxHoverGlyph::Untrust: {
        // The right and left halves mirror each other around x = 8, for example 14.5 with 1.5 and
        // 11.5 with 4.5. A point moved on one side needs its partner moved too.
        QPainterPath shield;
        shield.moveTo(8, 0.8);
        shield.lineTo(14.5, 3);
        shield.cubicTo(14.5, 9.5, 11.5, 13.3, 8, 15.2);
        shield.cubicTo(4.5, 13.3, 1.5, 9.5, 1.5, 3);
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(232, 142, 38));
        p.drawPath(shield);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 7.8), QPointF(11, 7.8));
        break;
    }
    case QxHoverGlyph::Clear: {
        const QColor grey(96, 104, 112);
        p.setPen(QPen(grey, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(2.5, 3.8), QPointF(13.5, 3.8));
        p.drawLine(QPointF(6.2, 3.8), QPointF(6.8, 1.8));
        p.drawLine(QPointF(6.8, 1.8), QPointF(9.2, 1.8));
        p.drawLine(QPointF(9.2, 1.8), QPointF(9.8, 3.8));
        // The path is left open at the top, so no line joins its upper corners; the lid is the
        // separate line at y = 3.8.
        QPainterPath bin;
        bin.moveTo(3.8, 5.2);
        bin.lineTo(4.8, 14.5);
        bin.lineTo(11.2, 14.5);
        bin.lineTo(12.2, 5.2);
        p.drawPath(bin);
        p.drawLine(QPointF(6.6, 7.2), QPointF(6.9, 12.4));
        p.drawLine(QPointF(9.4, 7.2), QPointF(9.1, 12.4));
        break;
    }
    }
    return image;
}

QString qxSecText(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// Replaces the placeholder that stands earliest in the text, not the one listed first: in "%d of
// %@" it is "%d". So "%ld files" with "3" becomes "3 files". Later placeholders stay as they are,
// and a format without one comes back unchanged, without the argument.
QString qxFillFormat(const QString& format, const QString& argument) {
    static const char* const kPlaceholders[] = {"%@", "%ld", "%lu", "%d", "%u"};
    qsizetype best = -1, length = 0;
    for (const char* placeholder : kPlaceholders) {
        const qsizetype at = format.indexOf(QLatin1String(placeholder));
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            length = qsizetype(qstrlen(placeholder));
        }
    }
    if (best < 0) return format;
    QString out = format;
    out.replace(best, length, argument);
    return out;
}

// Follows the first preferred language, so dates match the language of the texts; with no
// preference listed it falls back to English.
QLocale qxShownLocale() {
    const QStringList languages = vb::preferredLanguages();
    return languages.isEmpty() ? QLocale(QLocale::English) : QLocale(languages.first());
}

// An invalid date gives an empty string, which leaves the cell blank. Others are converted to
// local time before formatting.
QString qxShortDateTime(const QDateTime& date) {
    if (!date.isValid()) return {};
    return qxShownLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

// --- QxFlatListModel -----------------------------------------------------------------------------

QxFlatListModel::QxFlatListModel(QStringList titles, Rows rows, Cell cell, QObject* parent)
    : QAbstractItemModel(parent), titles_(std::move(titles)), rows_(std::move(rows)), cell_(std::move(cell)) {}

// The row count comes from a callback, so the model cannot tell which rows came or went and
// announces a full reset. Views drop their indexes and selection and ask for everything again.
// Call it after the data behind the callbacks has changed.
void QxFlatListModel::reload() {
    beginResetModel();
    endResetModel();
}

// A valid parent gets no children, which keeps the model flat. The row is checked against the
// callback's current count.
QModelIndex QxFlatListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
    return createIndex(row, column);
}

QModelIndex QxFlatListModel::parent(const QModelIndex&) const { return {}; }

int QxFlatListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || !rows_ ? 0 : rows_(); }

int QxFlatListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(titles_.size()); }

// Checks the row again because the owner's list may have shrunk since the index was made: an index
// for row 4 gives an empty value once only three rows are left.
QVariant QxFlatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !cell_ || index.row() >= rowCount()) return {};
    return cell_(index.row(), index.column(), role);
}

QVariant QxFlatListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
    return titles_.at(section);
}

// `ItemNeverHasChildren` tells a tree view that it need not look for child rows.
Qt::ItemFlags QxFlatListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// --- views and small helpers -----------------------------------------------------------------------

QxSecuirtyPageView::QxSecuirtyPageView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    setBackgroundColor(Qt::white);
}

// Runs the function at once, so whatever it touches must exist before this call. It runs again
// later and should work each position out from the size it is given, not from the previous
// position.
void QxSecuirtyPageView::setLayout(std::function<void(QSizeF)> layout) {
    layout_ = std::move(layout);
    if (layout_) layout_(frame().size());
}

// The base class does its own work first, then the children are placed for the current frame size.
void QxSecuirtyPageView::updateTrackingAreas() {
    View::updateTrackingAreas();
    if (layout_) layout_(frame().size());
}

// A null sender or one that is not a `CellView` gives -1, so -1 should not be used as a real tag.
qint64 qxSenderTag(QObject* sender) {
    if (auto* control = qobject_cast<vb::cells::CellView*>(sender)) return control->tag();
    return -1;
}

QImage qxFileIcon16(const QString& macPath) {
    return vb::workspace::iconImage(vb::workspace::iconForFile(macPath), 16);
}

QImage qxButtonFace(QSizeF size, const QString& title) { return QxBaseImageUtil::baseButtonImage(1, size, title, 2.0); }
