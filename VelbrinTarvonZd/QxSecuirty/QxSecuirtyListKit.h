#pragma once
// What the security pages' lists share: a flat list model over the page's own
// arrays, the sort indicators of the column headers, the small images of the
// hover buttons, and the texts with their one placeholder filled.
//
//   auto* model = new QxFlatListModel(titles, [this] { return int(items_.size()); },
//                                     [this](int row, int column, int role) { return cell(row, column, role); },
//                                     list);
//   list->setModel(model);
//   model->reload();                       // after the page's array changed

#include <QAbstractItemModel>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/ui/view.h"

// The sort indicator names the headers carry.
inline constexpr const char* kAscendingSortIndicator = "NSAscendingSortIndicator";
inline constexpr const char* kDescendingSortIndicator = "NSDescendingSortIndicator";

// Our own indicator images: a small grey triangle pointing up (ascending) or
// down (descending), 9 x 8 points.
QImage qxSortIndicatorImage(const QString& name);

// The hover buttons' faces, 16 x 16 points: an arrow back out of a tray
// (restore), a cross in a red disc (delete), a shield with a minus (take off
// the trust list), a bin (clear a log).
enum class QxHoverGlyph { Restore, Delete, Untrust, Clear };
QImage qxHoverButtonImage(QxHoverGlyph glyph);

// The text of `key` (the main bundle's tables, "QxSecuirty_Localizable" among them).
QString qxSecText(const char* key);
// `format` with its first placeholder ("%@", "%d", "%ld", "%lu" or "%u")
// replaced by `argument`.
QString qxFillFormat(const QString& format, const QString& argument);

// The locale of the language the suite shows (its first preferred language).
QLocale qxShownLocale();
// A date in that locale's short date and time; "" for none.
QString qxShortDateTime(const QDateTime& date);

// A flat list: rows and cells come from the page's own arrays through the
// two functions; reload() tells the views that everything changed.
class QxFlatListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using Rows = std::function<int()>;
    using Cell = std::function<QVariant(int row, int column, int role)>;

    QxFlatListModel(QStringList titles, Rows rows, Cell cell, QObject* parent = nullptr);

    void reload();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList titles_;
    Rows rows_;
    Cell cell_;
};

// The ground of the security pages' views: flipped (y down), white. Its
// owner lays the parts out again whenever its size changes (setLayout).
class QxSecuirtyPageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSecuirtyPageView(const QRectF& frame, QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }
    // Called with the new size after every change of size, and at once. It
    // runs after the subviews were autoresized, so that the frames it sets
    // are the ones that stay (run before, a subview it sizes would grow by
    // the change once more when it also has an autoresizing mask).
    void setLayout(std::function<void(QSizeF size)> layout);

protected:
    // Called after every change of size, once the subviews are resized.
    void updateTrackingAreas() override;

private:
    std::function<void(QSizeF)> layout_;
};

// The row number a hover button or a row control carries in its tag; -1 for
// a sender that carries none.
qint64 qxSenderTag(QObject* sender);
// The workspace icon of a Mac path at 16 x 16 points.
QImage qxFileIcon16(const QString& macPath);
// A type-1 button face of `size` carrying `title` (the pages' main buttons).
QImage qxButtonFace(QSizeF size, const QString& title);
