#pragma once
// The big and old file result list: one flat list with name, size or age and a
// check box per file, the count of each kind with a bar and a button that
// brings the kind's files to the top, a filter by name, a preview of the
// selected file, and the back and remove buttons. Its rows and their rules are
// QxOversizeFileList's; this controller draws them and passes the user's
// clicks on. The finder (QxFindFilesViewController) creates it, is its
// delegate and runs the removal.

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>

#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileList.h"
#include "platform/ui/animation.h"
#include "platform/ui/view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QxBackgroundView;
class QxSpinnerView;

// The list's view: a table of fixed-height rows without row headers or grid,
// so that a reset of a hundred thousand rows lays out nothing per row (a tree
// view builds an item per row at each reset).
class QxOversizeListView : public QTableView {
public:
    explicit QxOversizeListView(QWidget* parent = nullptr);
    // The column headers.
    QHeaderView* header() const { return horizontalHeader(); }
};

class QxOversizeFileDelegate {
public:
    virtual ~QxOversizeFileDelegate() = default;
    // Remove the ticked files.
    virtual void deleteBigOrOldFileAction() {}
    // Go back to the criteria; true when it did.
    virtual bool returnOriginalView() { return false; }
};

// The list's rows as Qt's item views read them: check box, name, size, age.
class QxOversizeFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckColumn = 0, NameColumn = 1, SizeColumn = 2, AgeColumn = 3 };
    explicit QxOversizeFileModel(QxOversizeFileList& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The list changed: a reset, or one layout change for a new order.
    void listChanged(bool reset);
    // Every check box of the shown rows redrawn.
    void ticksChanged();
    // The row's check box was clicked.
    std::function<void()> onTicked;
    // "now" of the ages (tests fix it).
    QDateTime now;

private:
    QxOversizeFileList& list_;
    mutable QHash<QString, QIcon> icons_;
};

class QxOversizeFileViewController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::optional<QxOversizeFileList::Runner> runner;  // the default sorts on a queue of its own
        // Preview picture of a file off the main thread (null: none).
        std::function<QImage(const QString& macPath, const QSize& size)> thumbnail;
        // The file viewer's reveal.
        std::function<void(const QString& macPath)> reveal;
    };
    explicit QxOversizeFileViewController(QObject* parent = nullptr);
    QxOversizeFileViewController(Services services, QObject* parent);
    ~QxOversizeFileViewController() override;

    vb::ui::View* view();
    QxOversizeFileDelegate* delegate() const { return delegate_; }
    void setDelegate(QxOversizeFileDelegate* delegate) { delegate_ = delegate; }

    // --- the finder's calls ---
    // A new result set; unit 1 ages in months, 0 days.
    void reloadData(const QList<QxFindItemPtr>& items, bool big, std::int64_t unit);
    // The same for the rows the list made ahead (QxOversizeFileList::reloadPreparedData).
    void reloadPreparedData(bool big, std::int64_t unit);
    // The shown rows that are ticked and may be deleted, in order.
    QList<QxOversizeRowPtr> removeOversizeFiles() const { return list_.tickedDeletableRows(); }
    // After the removal: removed and missing rows leave the lists.
    void removalEnded(const QList<QxOversizeRowPtr>& rows, const QList<QxOversizeFileList::Outcome>& outcomes);
    // Remove and back buttons off while a removal runs.
    void setRemoving(bool removing);
    void reloadDataAction();

    // --- actions ---
    void buttonAction(int kind);
    void clickedAllAction();
    void cleanAction();
    void cancelAction();
    void searchAction(const QString& text);
    void realInFinder(int row);
    void sortByHeader(int section);
    void selectRow(int row);

    // --- what it shows ---
    QxOversizeFileList& list() { return list_; }
    QxOversizeFileModel* model() const { return model_; }
    QxOversizeListView* listView() const { return listView_; }
    QCheckBox* selectAllButton() const { return selectAllButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QPushButton* cleanButton() const { return cleanButton_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* kindButton(int kind) const;
    QLabel* kindTextField(int kind) const;
    QxBackgroundView* kindProgressBar(int kind) const;
    QLabel* oversizeTitleTextView() const { return oversizeTitleTextView_; }
    QString headlineText() const { return headline_; }
    QImage previewImage() const;
    bool isPreviewing() const { return !threadStop_; }
    // The row a preview was last asked for and the one shown.
    int previewRow() const { return previewRow_; }
    QString previewPath() const { return previewPath_; }

signals:
    void previewShown();

private:
    void buildView();
    void displayBigOrOldFile(bool big);
    void displayTitleValues(std::int64_t count);
    void categoriesShowData();
    void refreshCheckAll();
    void refreshIndicators();
    void threadLoadQuickLook(int row);
    int selectedRow() const;
    void listChanged(bool reset);

    Services services_;
    QxOversizeFileList list_;
    QxOversizeFileModel* model_ = nullptr;
    QPointer<vb::ui::View> view_;
    QxOversizeListView* listView_ = nullptr;
    QCheckBox* selectAllButton_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QPushButton *cleanButton_ = nullptr, *backButton_ = nullptr;
    QPushButton* kindButtons_[5] = {};
    QLabel* kindTexts_[5] = {};
    QxBackgroundView* kindBars_[5] = {};
    QLabel* oversizeTitleTextView_ = nullptr;
    QLabel* iconView_ = nullptr;
    QxSpinnerView* quickLookIndicator_ = nullptr;
    QString headline_;
    bool threadStop_ = true;
    bool removing_ = false;
    bool reloadPending_ = false;
    int previewRow_ = -1;
    QString previewPath_;
    QxOversizeFileDelegate* delegate_ = nullptr;
};

// A small spinning indicator that turns on the kit's clock.
class QxSpinnerView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSpinnerView(const QRectF& frame, QWidget* parent = nullptr);
    ~QxSpinnerView() override;
    void startAnimation();
    void stopAnimation();
    bool isSpinning() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    std::shared_ptr<vb::ui::Animation> spin_;
    double phase_ = 0;
};
