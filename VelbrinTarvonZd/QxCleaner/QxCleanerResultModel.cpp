/*
 * Presents the engine's junk items to a tree view through nodes that are built only where the user
 * looks. An index carries the node of its parent in its internal pointer, and the row's item is
 * that node's child at the index's row, so a row needs no node of its own until its children are
 * asked for. At that point nodeOf makes the node and load copies the child list once. The copied
 * rows then stay put until reset, which drops all nodes and takes the top rows again. Names, sizes
 * and ticks are read from the item at each data call, so a changed value needs itemsChanged while
 * a changed list needs reset.
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"

#include "QxCleaner/QxCleanItem/QxBinaryItem.h"
#include "QxCleaner/QxCleanItem/QxCleanGroupItem.h"
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

// A node fills one list at most: top for the root, groups for a browser, leaves for a group. That
// is why count() can add the three sizes and why the last return needs no test.
QxCleanBaseItem* QxCleanerResultModel::Node::child(qsizetype at) const {
    if (at < 0 || at >= count()) return nullptr;
    if (!top.isEmpty()) return top.at(at).get();
    if (!groups.isEmpty()) return groups.at(at).get();
    return leaves.at(at).get();
}

QxCleanBaseItemPtr QxCleanerResultModel::Node::childPtr(qsizetype at) const {
    if (at < 0 || at >= count()) return nullptr;
    if (!top.isEmpty()) return top.at(at);
    if (!groups.isEmpty()) return groups.at(at);
    return leaves.at(at);
}

// The root's rows come from reset, so it counts as loaded from the start.
QxCleanerResultModel::QxCleanerResultModel(QObject* parent) : QAbstractItemModel(parent) { root_.loaded = true; }
QxCleanerResultModel::~QxCleanerResultModel() = default;

void QxCleanerResultModel::reset(std::shared_ptr<QxCleanerResultArray> array) {
    beginResetModel();
    array_ = std::move(array);
    // Clearing the nodes frees memory that existing indexes point at, so it has to stay between
    // beginResetModel and endResetModel. A caller that wants to keep the selection or the open
    // groups must remember items, since no index outlives this.
    root_.nodes.clear();
    root_.top.clear();
    if (array_) {
        const qsizetype n = array_->count();
        root_.top.reserve(n);
        for (qsizetype i = 0; i < n; ++i) root_.top << array_->at(i);
    }
    endResetModel();
}

bool QxCleanerResultModel::isGroup(const QxCleanBaseItem& item) {
    return dynamic_cast<const QxCleanGroupItem*>(&item) || dynamic_cast<const QxWebCachesItem*>(&item);
}

qsizetype QxCleanerResultModel::shownChildCount(const QxCleanBaseItem& item) {
    if (auto* group = dynamic_cast<const QxCleanGroupItem*>(&item)) return group->subItems().size();
    if (auto* browser = dynamic_cast<const QxWebCachesItem*>(&item)) return browser->subItems().size();
    return 0;
}

bool QxCleanerResultModel::isExpandable(const QxCleanBaseItem& item) { return shownChildCount(item) > 0; }

// Copies the filtered children at first use only. A later change of the search text therefore does
// not shift rows under the view until the next reset.
void QxCleanerResultModel::load(Node& node) const {
    if (node.loaded) return;
    node.loaded = true;
    if (!node.item) return;
    if (auto* group = dynamic_cast<const QxCleanGroupItem*>(node.item.get()))
        node.leaves = group->subItems();
    else if (auto* browser = dynamic_cast<const QxWebCachesItem*>(node.item.get()))
        node.groups = browser->subItems();
}

// Each node is held by its own pointer in the map, so adding one never moves another and the
// addresses inside indexes stay good until reset. For the group in row 1 it makes root_.nodes[1]
// with row 1 and the root as parent, which is what parent() later reads back.
QxCleanerResultModel::Node* QxCleanerResultModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid()) return &root_;
    auto* parent = static_cast<Node*>(index.internalPointer());
    load(*parent);
    auto& slot = parent->nodes[index.row()];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->item = parent->childPtr(index.row());
        slot->parent = parent;
        slot->row = index.row();
    }
    return slot.get();
}

QxCleanBaseItem* QxCleanerResultModel::itemAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    auto* parent = static_cast<Node*>(index.internalPointer());
    load(*parent);
    return parent->child(index.row());
}

QModelIndex QxCleanerResultModel::indexOfChild(const QxCleanBaseItem* item, const QModelIndex& parent) const {
    if (!item) return {};
    const int n = rowCount(parent);
    Node* node = nodeOf(parent);
    // Items are compared by address, so an equal name is no match. The rowCount call above has
    // already loaded the node, which child() relies on.
    for (int r = 0; r < n; ++r)
        if (node->child(r) == item) return index(r, 0, parent);
    return {};
}

void QxCleanerResultModel::itemsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    emit dataChanged(topLeft.siblingAtColumn(0), bottomRight.siblingAtColumn(columnCount() - 1));
}

QModelIndex QxCleanerResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    Node* node = nodeOf(parent);
    load(*node);
    if (row >= node->count()) return {};
    return createIndex(row, column, node);
}

// The internal pointer is the parent's node, so the parent's own index needs the grandparent's
// node. For the file in row 2 of the group in row 1 the pointer is the group's node, and the
// answer is row 1, column 0 under the root. A top-level row points at the root itself and has no
// parent index.
QModelIndex QxCleanerResultModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    auto* node = static_cast<Node*>(child.internalPointer());
    if (node == &root_ || !node->parent) return {};
    return createIndex(node->row, 0, node->parent);
}

int QxCleanerResultModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    if (parent.isValid()) {
        const QxCleanBaseItem* item = itemAt(parent);
        // The live filtered list is asked before the copy: a group whose children have all been
        // filtered out answers 0 even when its node still holds older rows.
        if (!item || !isExpandable(*item)) return 0;
    }
    Node* node = nodeOf(parent);
    load(*node);
    return int(node->count());
}

int QxCleanerResultModel::columnCount(const QModelIndex&) const { return 4; }

bool QxCleanerResultModel::hasChildren(const QModelIndex& parent) const {
    // Answers from the live items without loading a node, so drawing the expand arrows copies no
    // child lists.
    if (!parent.isValid()) return !root_.top.isEmpty();
    if (parent.column() > 0) return false;
    const QxCleanBaseItem* item = itemAt(parent);
    return item && isExpandable(*item);
}

QVariant QxCleanerResultModel::data(const QModelIndex& index, int role) const {
    const QxCleanBaseItem* item = itemAt(index);
    if (!item) return {};
    const bool topLevel = !index.parent().isValid();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case QxCleanerResultController::TitleColumn: return item->itemName();
        case QxCleanerResultController::CountColumn: {
            const qsizetype n = shownChildCount(*item);
            return n > 0 ? QString::number(n) : QString();
        }
        case QxCleanerResultController::SizeColumn: return stringFromFileSize(item->fileSize());
        default: return {};
        }
    case Qt::CheckStateRole:
        if (index.column() != QxCleanerResultController::CheckColumn) return {};
        switch (item->checkStat()) {
        // 1 is ticked and 0 is not; every other state is drawn as mixed.
        case 1: return Qt::Checked;
        case 0: return Qt::Unchecked;
        default: return Qt::PartiallyChecked;
        }
    case Qt::FontRole: return vb::ui::look::font(topLevel ? 13 : 11);
    case Qt::TextAlignmentRole:
        if (index.column() == QxCleanerResultController::SizeColumn ||
            index.column() == QxCleanerResultController::CountColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::SizeHintRole: return QSize(-1, topLevel ? 22 : 16);
    default: return {};
    }
}

// The value the view offers is ignored, because the callback decides the new tick from the item.
// Nothing is announced here either, so the callback's side has to call itemsChanged for the rows
// it alters.
bool QxCleanerResultModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != QxCleanerResultController::CheckColumn || !itemAt(index))
        return false;
    if (checkClicked_) checkClicked_(index);
    return true;
}

Qt::ItemFlags QxCleanerResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == QxCleanerResultController::CheckColumn) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant QxCleanerResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case QxCleanerResultController::TitleColumn: return QXLOCALESTRING(QStringLiteral("Cleaner-30-1"));
    case QxCleanerResultController::CountColumn: return QXLOCALESTRING(QStringLiteral("Cleaner-30-2"));
    case QxCleanerResultController::SizeColumn: return QXLOCALESTRING(QStringLiteral("Cleaner-30-3"));
    default: return QString();
    }
}
