/*
 * Shows and edits the list of folders left out of cleaning, as a three-column tree above an add
 * and a finished button. Folders come in by a drop on the list or through the open panel; both
 * routes reduce each item to its real path inside the root before the editor hands it to the
 * manager. The model holds a copy of the manager's list and is not altered by the edits
 * themselves: a change shows once the manager posts its notification and the queued reload reads
 * the whole list again. The widgets are built on the first call of view(), so code that can run
 * earlier checks list_ for null.
 */
#include "VelbrinTarvonZd/QxCleaner/QxCleanerExcludeViewController.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include "QxCleaner/QxExcludeManager.h"
#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxUICommon/QxCell/QxImageTextCell.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageView.h"
#include "platform/bundles/resources.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/window.h"
#include "platform/workspace/icons.h"

namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// The canonical Mac path of a folder inside the root (links followed), or
// nothing for anything else.
QString folderInsideRoot(const QString& macPath) {
    if (macPath.isEmpty()) return {};
    const QFileInfo info(vb::root::hostPath(macPath));
    if (!info.isDir()) return {};
    const QString real = info.canonicalFilePath();
    // The root is resolved in the same way as the folder, since a link in the root's own path
    // would otherwise make the prefix test below fail for folders that do lie inside.
    const QString rootReal = QFileInfo(vb::root::hostPath(QStringLiteral("/"))).canonicalFilePath();
    if (real.isEmpty() || rootReal.isEmpty()) return {};
    if (real == rootReal) return QStringLiteral("/");
    // The slash added to the root keeps out siblings with a longer name. With the root at /r, /r/a
    // passes and comes back as /a, while /rb is refused.
    if (rootReal != QLatin1String("/") && !real.startsWith(rootReal + u'/')) return {};
    return rootReal == QLatin1String("/") ? real : real.mid(rootReal.size());
}

}  // namespace

// --- the rows ---

void QxCleanerExcludeListModel::setPaths(const QStringList& paths) {
    // A full reset makes the view drop its selection and indexes, so no row number from the old
    // list lives on to point at another path in the new one.
    beginResetModel();
    paths_ = paths;
    endResetModel();
}

// Shared by the check during the drag and by the drop itself, so both accept the same items. Null
// data gives an empty list. Duplicates are compared after links are followed, so a folder dropped
// together with a link to it counts once.
QStringList QxCleanerExcludeListModel::droppedFolders(const QMimeData* data) {
    QStringList folders;
    if (!data) return folders;
    // Mac paths of local items inside the root, links followed.
    for (const QString& path : vb::ui::macPathsFromDrop(data)) {
        const QString folder = folderInsideRoot(path);
        if (!folder.isEmpty() && !folders.contains(folder)) folders << folder;
    }
    return folders;
}

int QxCleanerExcludeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(paths_.size());
}
// The count must match the Column enum, whose values are used as section numbers here and in the
// editor. Valid parents have no rows or columns, which keeps the model flat.
int QxCleanerExcludeListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant QxCleanerExcludeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= paths_.size()) return {};
    // A name that is not valid UTF-8 shows with its stray bytes written out.
    const QString path = vb::markHostName(paths_.at(index.row()));
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Empty sections are skipped, so /Users/a/Docs gives Docs here and /Users/a in the next
        // column. The root itself gives an empty name.
        case NameColumn: return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        case PathColumn: {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            // A slash at position 0 means the folder lies directly in the root: /Docs shows / and
            // not an empty text.
            return slash <= 0 ? QStringLiteral("/") : path.left(slash);
        }
        default: return text("Cleaner-60-1");
        }
    }
    if (role == Qt::ToolTipRole) return path;
    return {};
}

QVariant QxCleanerExcludeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NameColumn: return text("Cleaner-31-4");
    case PathColumn: return text("Cleaner-31-5");
    default: return QString();
    }
}

// The rows refuse drops and the invisible root takes them, so a drop belongs to the list as a
// whole. The row and column passed to the drop methods are ignored for the same reason.
Qt::ItemFlags QxCleanerExcludeListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QStringList QxCleanerExcludeListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

bool QxCleanerExcludeListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                                const QModelIndex&) const {
    return !droppedFolders(data).isEmpty();
}

// The handler gets all folders of one drop in a single call. No row is inserted here; the new rows
// arrive with the reload that follows the manager's notification.
bool QxCleanerExcludeListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) {
    const QStringList folders = droppedFolders(data);
    if (folders.isEmpty()) return false;
    if (dropped_) dropped_(folders);
    return true;
}

// --- the editor ---

QxCleanerExcludeViewController::QxCleanerExcludeViewController(QxExcludeManager* manager,
                                                               vb::NotificationCenter* center, QObject* parent)
    : QObject(parent),
      manager_(manager),
      center_(center ? center : &vb::NotificationCenter::defaultCenter()),
      model_(new QxCleanerExcludeListModel(this)) {
    model_->setPaths(this->manager().excludePaths());
    // The handler captures this without a guard, which holds because the model is a child of the
    // editor and goes with it.
    model_->setDropHandler([this](const QStringList& folders) {
        QVariantList paths;
        for (const QString& f : folders) paths << f;
        addNewFilePath(paths);
    });
    // The manager posts on the thread of the change; the list is redrawn on
    // the main thread, after the poster has finished its change.
    center_->addObserver(this, QString::fromLatin1(kQxExcludePathDidChangeNotification), nullptr,
                         [this](const vb::Notification&) {
                             QMetaObject::invokeMethod(
                                 this, [this] { reloadFromManager(); }, Qt::QueuedConnection);
                         });
}

// The observer's block holds a bare this, so it must be taken off before the editor goes. The view
// may already have been destroyed by its parent widget; the QPointer is then null and the delete
// does nothing.
QxCleanerExcludeViewController::~QxCleanerExcludeViewController() {
    center_->removeObserver(this);
    delete view_.data();
}

QxExcludeManager& QxCleanerExcludeViewController::manager() const {
    return manager_ ? *manager_ : *QxExcludeManager::sharedManager();
}

vb::ui::View* QxCleanerExcludeViewController::view() {
    if (!view_) buildView();
    return view_;
}

// The page gets its layout callback before any child exists, and layoutView returns early while
// list_ is null. The model must be set before the header is replaced, because resize modes are
// given per section and the sections come from the model.
void QxCleanerExcludeViewController::buildView() {
    auto* page = new QxCleanerPageView(QRectF(0, 0, 600, 440), [this] { layoutView(); });
    view_ = page;
    page->setBackgroundColor(Qt::white);
    page->setAutoresizingMask(0x12);  // width and height follow the page below

    auto* title = new QLabel(text("Cleaner-31-6"), page);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(vb::ui::look::boldFont(14));
    auto* hint = new QLabel(text("Cleaner-31-7"), page);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);

    list_ = new QTreeView(page);
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAcceptDrops(true);
    list_->setDragDropMode(QAbstractItemView::DropOnly);
    list_->setDropIndicatorShown(false);
    list_->setDragDropOverwriteMode(true);
    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, list_);
    list_->setHeader(header);
    header->setSectionsMovable(false);
    // With the last section left unstretched, the path column takes the spare width and the remove
    // link keeps its fixed 80.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QxCleanerExcludeListModel::PathColumn, QHeaderView::Stretch);
    header->setFixedHeight(24);

    // The folder's name with its icon, indented.
    auto* names = new vb::cells::CellDelegate(std::make_unique<QxImageTextCell>(), list_);
    names->setRowHeight(24);
    names->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
        // The cast relies on this delegate having been made with a QxImageTextCell just above;
        // change both together. The icon is looked up by the raw path from the model, not by the
        // displayed text, which markHostName may have altered.
        auto& c = static_cast<QxImageTextCell&>(cell);
        c.setIconAlpha(1.0);
        c.setIsOffsetX(true);
        c.setFont(vb::ui::look::font(13));
        c.setImage(vb::workspace::iconImage(vb::workspace::iconForFile(model_->paths().value(index.row())), 16));
    });
    list_->setItemDelegateForColumn(QxCleanerExcludeListModel::NameColumn, names);
    auto link = std::make_unique<vb::cells::TextFieldCell>();
    link->setTextColor(QColor(85, 160, 200));
    link->setFont(vb::ui::look::font(13));
    auto* links = new vb::cells::CellDelegate(std::move(link), list_);
    links->setRowHeight(24);
    list_->setItemDelegateForColumn(QxCleanerExcludeListModel::OperateColumn, links);
    // A click on a row's remove link: the press has selected that row.
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == QxCleanerExcludeListModel::OperateColumn) cancelExclusionClick();
    });
    list_->viewport()->setCursor(Qt::ArrowCursor);

    add_ = new QPushButton(text("Cleaner-31-2"), page);
    connect(add_, &QPushButton::clicked, this, [this] { addDirectoryClick(); });
    finished_ = new QPushButton(page);
    finished_->setDefault(true);
    finished_->setFlat(true);
    connect(finished_, &QPushButton::clicked, this, [this] { finishedClick(); });
    // The finished button wears the type-1 face with its title; the button
    // itself has none.
    const QSize finishedSize(110, int(QxBaseImageUtil::kType1Height));
    finished_->resize(finishedSize);
    finished_->setIcon(QPixmap::fromImage(QxBaseImageUtil::baseButtonImage(1, finishedSize, text("Cleaner-31-3"))));
    finished_->setIconSize(finishedSize);
    // Runs last because layoutView tests only view_ and list_ and then uses both buttons directly.
    layoutView();
}

void QxCleanerExcludeViewController::layoutView() {
    if (!view_ || !list_) return;
    const QRectF b = view_->bounds();
    const int w = int(b.width()), h = int(b.height());
    if (auto* title = view_->findChild<QLabel*>(QStringLiteral("title"))) title->setGeometry(20, 14, w - 40, 22);
    if (auto* hint = view_->findChild<QLabel*>(QStringLiteral("hint"))) hint->setGeometry(20, 38, w - 40, 34);
    // The list keeps 78 above it for the texts and 56 below for the buttons. At 600 by 440 it is
    // 560 by 306, its name column is 560 / 3 = 186 wide, and the max with 0 avoids a negative
    // height on a very low page.
    list_->setGeometry(20, 78, w - 40, std::max(0, h - 78 - 56));
    list_->header()->resizeSection(QxCleanerExcludeListModel::NameColumn, std::max(120, (w - 40) / 3));
    list_->header()->resizeSection(QxCleanerExcludeListModel::OperateColumn, 80);
    add_->setGeometry(20, h - 44, 130, 30);
    finished_->move(w - 130, h - 44);
}

// Takes the manager's whole list instead of a difference, so several queued reloads in a row end
// in the same state. It also runs before the view is built, when only the model needs the new
// paths.
void QxCleanerExcludeViewController::reloadFromManager() {
    model_->setPaths(manager().excludePaths());
    ++reloads_;
    if (list_) list_->viewport()->update();
}

void QxCleanerExcludeViewController::addNewFilePath(const QVariantList& paths) { manager().addNewFilePath(paths); }

void QxCleanerExcludeViewController::finishedClick() {
    if (delegate_) delegate_->excludeDidFinished(this);
}

void QxCleanerExcludeViewController::addDirectoryClick() {
    auto* panel = vb::ui::OpenPanel::openPanel();
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setAllowsMultipleSelection(true);
    // The window is null when the view is not built yet or does not sit in a vb::ui::Window.
    auto* window = view_ ? qobject_cast<vb::ui::Window*>(view_->window()) : nullptr;
    QPointer<QxCleanerExcludeViewController> self(this);
    panel->beginSheetModalForWindow(window, [self, panel](int result) {
        // The sheet can outlive the editor, so the block checks the guarded pointer before it uses
        // it. Any answer but OK changes nothing, and so does a choice without a folder inside the
        // root.
        if (!self || result != vb::ui::ModalResponseOK) return;
        QVariantList folders;
        for (const QString& path : panel->paths()) {
            const QString folder = folderInsideRoot(path);
            if (!folder.isEmpty() && !folders.contains(folder)) folders << folder;
        }
        if (!folders.isEmpty()) self->addNewFilePath(folders);
    });
}

// Acts on the selected row and not on a clicked index, so it can be called without a click.
// Selection is limited to one row, which makes the first entry the only one; with nothing selected
// nothing is removed.
void QxCleanerExcludeViewController::cancelExclusionClick() {
    if (!list_) return;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int row = rows.first().row();
    if (row < 0 || row >= model_->paths().size()) return;
    manager().removeExcludePath(model_->paths().at(row));
}
