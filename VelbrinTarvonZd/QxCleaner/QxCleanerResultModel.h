#pragma once
// QxCleanerResultModel: the junk result list's outline over the engine's own
// items. It keeps the references of the rows it last laid out (so an item the
// engine drops stays alive while the view still names it) and reads every
// value (name, size, tick, children) from the live items. Children are read
// from a group's filtered list when the group is first opened.
//
// Levels: the kind's top-level items; the files of a group, or a browser's
// data-kind groups; a data-kind group's files.

#include <QAbstractItemModel>
#include <QFont>
#include <QList>

#include <functional>
#include <map>
#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxCleaner/QxCleanItem/QxCleanDataItem.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"

class QxCleanerResultArray;

class QxCleanerResultModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit QxCleanerResultModel(QObject* parent = nullptr);
    ~QxCleanerResultModel() override;

    // Lays the rows out again from the array (null: no rows).
    void reset(std::shared_ptr<QxCleanerResultArray> array);
    QxCleanerResultArray* array() const { return array_.get(); }

    // The item of a row (null for the root).
    QxCleanBaseItem* itemAt(const QModelIndex& index) const;
    // The row of a top-level item, or of a child inside `parent`.
    QModelIndex indexOfChild(const QxCleanBaseItem* item, const QModelIndex& parent = {}) const;

    // The item shows children: a group with at least one item that passed the search.
    static bool isExpandable(const QxCleanBaseItem& item);
    // Its children as the list shows them (the filtered list), counted.
    static qsizetype shownChildCount(const QxCleanBaseItem& item);
    // It is a group (answers the children lists).
    static bool isGroup(const QxCleanBaseItem& item);

    // A click on the check box of a row (the toggle itself is the page's).
    void setCheckClicked(std::function<void(const QModelIndex&)> fn) { checkClicked_ = std::move(fn); }

    // Tells the view that the values of these rows (and their children) changed.
    void itemsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        QxCleanBaseItemPtr item;  // null for the root
        Node* parent = nullptr;
        int row = 0;
        bool loaded = false;
        QList<QxCleanBaseItemPtr> top;     // the root's rows
        QList<QxLogCachesItemPtr> groups;  // a browser's rows
        QList<QxCleanDataItemPtr> leaves;  // a group's rows
        std::map<int, std::unique_ptr<Node>> nodes;
        qsizetype count() const { return top.size() + groups.size() + leaves.size(); }
        QxCleanBaseItem* child(qsizetype at) const;
        QxCleanBaseItemPtr childPtr(qsizetype at) const;
    };
    Node* nodeOf(const QModelIndex& index) const;  // the node of the row itself (made on demand)
    void load(Node& node) const;

    std::shared_ptr<QxCleanerResultArray> array_;
    mutable Node root_;
    std::function<void(const QModelIndex&)> checkClicked_;
};
