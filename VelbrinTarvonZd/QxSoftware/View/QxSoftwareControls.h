#pragma once
// Small controls of the software centre's pages: the spinning indicator of a
// running search or scan, and the text formats of sizes and counts.

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/ui/view.h"

namespace vb {
class Timer;
namespace cells {
class Button;
}
}  // namespace vb

// The rows of a software list: as many as `rows` answers, `columns` wide,
// with no texts (cells draw them) and the tool tips `toolTip` gives (an
// invalid value for none).
class QxSoftRowsModel : public QAbstractTableModel {
public:
    QxSoftRowsModel(int columns, std::function<int()> rows, std::function<QVariant(int row, int column)> toolTip,
                    QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(columns), rows_(std::move(rows)), toolTip_(std::move(toolTip)) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The list changed as a whole; one row changed.
    void reset();
    void rowChanged(int row);
    // Rows first..last come (go) while `apply` changes the list the row
    // count reads: the views keep their other rows, selection and scroll.
    void insertWith(int first, int last, const std::function<void()>& apply);
    void removeWith(int first, int last, const std::function<void()>& apply);

private:
    int columns_;
    std::function<int()> rows_;
    std::function<QVariant(int, int)> toolTip_;
};

// An indeterminate progress indicator: twelve spokes turning while animating.
class QxSoftwareSpinner : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSoftwareSpinner(const QRectF& frame = QRectF(0, 0, 24, 24), QWidget* parent = nullptr);
    ~QxSoftwareSpinner() override;
    bool isFlipped() const override { return true; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_ != nullptr; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    std::shared_ptr<vb::Timer> timer_;
    int step_ = 0;
};

namespace qxsoftware {
// "%d Byte" below 1000 bytes, else "%1.1f KB", "%1.1f MB" or "%1.1f GB",
// dividing by 1024 while the value is 1000 or more.
QString stringFromFileSize(quint64 bytes);
// A localised format with its placeholders ("%@", "%ld", "%lu", "%d", "%u")
// filled in order from `arguments`.
QString formatText(const QString& format, const QStringList& arguments);
// A borderless button that shows its image only, unscaled.
vb::cells::Button* imageButton(const QRectF& frame, QWidget* parent);
// A push-on/push-off button titled by the localised text of `titleKey`.
vb::cells::Button* toggleButton(const QRectF& frame, const QString& titleKey, QWidget* parent);
// One button of a group chosen: every button enabled (and off, with
// `othersOff`), `chosen` on and disabled.
void chooseOne(std::initializer_list<vb::cells::Button*> group, QObject* chosen, bool othersOff);
}  // namespace qxsoftware
