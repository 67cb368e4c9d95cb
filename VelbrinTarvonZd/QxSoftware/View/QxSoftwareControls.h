#pragma once
// Small controls of the software centre's pages: the spinning indicator of a
// running search or scan, and the text formats of sizes and counts.

#include <QAbstractItemView>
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
// `othersOff`), `chosen` on and disabled. Its place in the group (0 when it
// is not in it).
int chooseOne(std::initializer_list<vb::cells::Button*> group, QObject* chosen, bool othersOff);
// A two-button switch: both off, `chosen` on (when it is a button). Whether
// `chosen` is `second`.
bool switchTo(vb::cells::Button* first, vb::cells::Button* second, QObject* chosen);
// The list scrolled to its top left corner, nothing selected.
void scrollToStart(QAbstractItemView* list);

// The actions of the list pages' controls (the installed-software and the
// discount page): each changes the page's manager, then shows the page's rows
// again and its loading state. `Page` has reloadViewData() and
// refreshLoadStatus(); `Manager` has setFilterFlag, setSortFlag and
// setFilterString.
template <class Page>
void showRows(Page& page) {
    page.reloadViewData();
    page.refreshLoadStatus();
}
// The all/part switch: filter 1 for `part`, else 0.
template <class Page, class Manager>
void filterAction(Page& page, Manager& manager, vb::cells::Button* all, vb::cells::Button* part, QObject* sender) {
    manager.setFilterFlag(switchTo(all, part, sender) ? 1 : 0);
    showRows(page);
}
// A sort button of `group`: the sort flag is its place in the group.
template <class Page, class Manager>
void sortAction(Page& page, Manager& manager, std::initializer_list<vb::cells::Button*> group, QObject* sender,
                bool othersOff) {
    manager.setSortFlag(chooseOne(group, sender, othersOff));
    showRows(page);
}
template <class Page, class Manager>
void searchAction(Page& page, Manager& manager, const QString& text) {
    manager.setFilterString(text);
    showRows(page);
}
// Another kind of rows chosen: the rows from the top, nothing selected.
template <class Page>
void showKind(Page& page, QAbstractItemView* list) {
    showRows(page);
    scrollToStart(list);
}
}  // namespace qxsoftware
