#pragma once
// QxCleanerExcludeViewController: the exclude-list editor, laid over the
// cleaner home page. It lists the folders the user keeps out of cleaning
// (the exclude manager's list: name with its icon, the folder it lies in, and
// a remove link) and asks the manager to add folders (through the open panel,
// several at once, or dropped on the list) or to take one off. It changes
// nothing itself: it redraws from the manager's "ExcludePathDidChange",
// whichever page made the change and on whichever thread it was posted.
//
//   auto* editor = new QxCleanerExcludeViewController();
//   editor->setDelegate(home);                 // excludeDidFinished(editor)
//   home->view()->addSubview(editor->view());
//
// A dropped or chosen item counts when it is a folder inside the system root
// (a link to a folder inside the root counts, one leading out of it does not);
// a drop without any such folder is refused.

#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include "platform/ui/view.h"

class QPushButton;
class QTreeView;
class QMimeData;
class QxExcludeManager;

namespace vb {
class NotificationCenter;
}

class QxCleanerExcludeViewController;

class QxCleanerExcludeViewControllerDelegate {
public:
    virtual ~QxCleanerExcludeViewControllerDelegate() = default;
    virtual void excludeDidFinished(QxCleanerExcludeViewController* editor) = 0;
};

// The rows: the excluded paths as last received, flat.
class QxCleanerExcludeListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, PathColumn = 1, OperateColumn = 2 };
    explicit QxCleanerExcludeListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setPaths(const QStringList& paths);
    const QStringList& paths() const { return paths_; }
    // The dropped Mac paths that are folders inside the root.
    static QStringList droppedFolders(const QMimeData* data);
    // Where a drop goes (the editor).
    void setDropHandler(std::function<void(const QStringList&)> fn) { dropped_ = std::move(fn); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    QStringList paths_;
    std::function<void(const QStringList&)> dropped_;
};

class QxCleanerExcludeViewController : public QObject {
    Q_OBJECT
public:
    // Over the process's exclude manager and the default centre unless given
    // (both must outlive the editor).
    explicit QxCleanerExcludeViewController(QxExcludeManager* manager = nullptr,
                                            vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    ~QxCleanerExcludeViewController() override;

    vb::ui::View* view();
    void setDelegate(QxCleanerExcludeViewControllerDelegate* delegate) { delegate_ = delegate; }
    QxCleanerExcludeViewControllerDelegate* delegate() const { return delegate_; }

    // Actions.
    void finishedClick();
    void addDirectoryClick();  // the open panel as a sheet of the editor's window
    void cancelExclusionClick();
    // Passes paths (or file URLs) to the manager.
    void addNewFilePath(const QVariantList& paths);

    const QStringList& excludeList() const { return model_->paths(); }
    QTreeView* listView() const { return list_; }
    QxCleanerExcludeListModel* listModel() const { return model_; }
    QPushButton* finishedButton() const { return finished_; }
    QPushButton* addButton() const { return add_; }
    // Times the list was redrawn from the manager's list.
    int reloadCount() const { return reloads_; }

private:
    void buildView();
    void layoutView();
    void reloadFromManager();
    QxExcludeManager& manager() const;

    QxExcludeManager* manager_;
    vb::NotificationCenter* center_;
    QxCleanerExcludeViewControllerDelegate* delegate_ = nullptr;
    QxCleanerExcludeListModel* model_;
    QPointer<vb::ui::View> view_;
    QTreeView* list_ = nullptr;
    QPushButton *finished_ = nullptr, *add_ = nullptr;
    int reloads_ = 0;
};
