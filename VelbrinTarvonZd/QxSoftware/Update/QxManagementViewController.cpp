/*
 * Builds and drives a page of downloaded updates: a bar with the folder, two buttons and a message
 * line above a six-column list. The widgets are made on the first call of view().
 * refreshListData() copies the manager's folder and records into the fields and listArray_, and
 * the cells look up their record there by row when they are about to be shown. A change notice
 * from the manager leads back to refreshListData(). Cell clicks arrive as a row or a point and are
 * turned into a record before anything is done with it. Paths stay Mac paths except where Qt
 * itself reads the disk.
 */
#include "VelbrinTarvonZd/QxSoftware/Update/QxManagementViewController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QThread>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxCell/QxImageTextCell.h"
#include "QxController/QxHandButton.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/queued.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/workspace/workspace.h"

namespace {

// Both the first geometry and the layout callback take this strip off the list, so a page 400 high
// leaves 356 for the rows.
constexpr qreal kBarHeight = 44;
// Must match the number of values in Column: it is the model's column count and the bound of the
// loop that sets the row height.
constexpr int kColumns = 6;

// A text column's cell: one line, grey.
std::unique_ptr<vb::cells::TextFieldCell> textCell(int alignment) {
    auto cell = std::make_unique<vb::cells::TextFieldCell>();
    cell->setFont(vb::ui::look::font(12));
    cell->setTextColor(QColor(90, 90, 90));
    cell->setAlignment(alignment);
    cell->setDrawsBackground(false);
    cell->setEditable(false);
    return cell;
}

// The Mac path of an existing host folder, every link resolved; empty when
// it does not exist or lies outside the system root.
QString macFolderOf(const QString& hostPath) {
    const QString real = QFileInfo(hostPath).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isDir()) return QString();
    const QString root = vb::root::systemRoot();
    // The root is resolved too; if it were reached through a link, it would not be a prefix of the
    // resolved folder. An empty root stands for the whole disk.
    const QString realRoot = QFileInfo(root.isEmpty() ? QStringLiteral("/") : root).canonicalFilePath();
    if (realRoot.isEmpty()) return QString();
    if (realRoot == QLatin1String("/")) return real;
    // Cutting the root off itself would leave an empty string, which the caller takes as a
    // refusal.
    if (real == realRoot) return QStringLiteral("/");
    // The added slash keeps neighbours out: with the root /srv/mac, /srv/mac/Users gives /Users,
    // while /srv/mac2/Users does not match and gives an empty string.
    return real.startsWith(realRoot + u'/') ? real.mid(realRoot.size()) : QString();
}

}  // namespace

QxManagementViewController::QxManagementViewController(QxDownFileManger* manager, QObject* parent)
    : QObject(parent), downFileManger_(manager ? manager : &QxDownFileManger::sharedManger()) {}

// The panel and the page may already have been deleted along with their parent widgets. The
// QPointers are null then, and deleting null does nothing, so neither is freed twice.
QxManagementViewController::~QxManagementViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    delete openPanel_.data();
    delete view_.data();
}

vb::ui::View* QxManagementViewController::view() {
    if (view_) return view_;
    auto* page = new QxSoftwareLayoutView(QRectF(0, 0, 760, 400));
    page->setBackgroundColor(Qt::white);
    view_ = page;

    auto* caption = new QxStaticTextField(QRectF(16, 6, 110, 18), page);
    caption->cell()->setFont(vb::ui::look::font(12));
    caption->cell()->setAlignment(vb::cells::TextAlignmentRight);
    caption->setStringValue(QXLOCALESTRING(QStringLiteral("Software-2-3-1")));
    downTextField_ = new QxStaticTextField(QRectF(126, 6, 400, 18), page);
    downTextField_->cell()->setFont(vb::ui::look::font(12));
    downTextField_->setTextColor(QColor(60, 60, 60));
    messageField_ = new QxStaticTextField(QRectF(30, 25, 560, 16), page);
    messageField_->cell()->setFont(vb::ui::look::font(11));
    messageField_->setTextColor(QColor(196, 58, 48));
    // Stays hidden until a folder is refused or a move or deletion fails.
    messageField_->setHidden(true);
    openButton_ = new QxHandButton(QRectF(560, 10, 80, 24), page);
    openButton_->setTitle(QXLOCALESTRING(QStringLiteral("Software-2-3-3")));
    openButton_->setAction([this](QxButtonBase*) { openDownFilePathLocationAction(); });
    changeButton_ = new QxHandButton(QRectF(650, 10, 96, 24), page);
    changeButton_->setTitle(QXLOCALESTRING(QStringLiteral("Software-2-3-2")));
    changeButton_->setAction([this](QxButtonBase*) { changeAction(); });

    listView_ = new QxHandListOutView(page);
    listView_->setGeometry(0, int(kBarHeight), 760, 400 - int(kBarHeight));
    // The model gets a function for its row count, not a number, so it has to be reset whenever
    // listArray_ is replaced.
    model_ = new QxSoftRowsModel(
        kColumns, [this] { return int(listArray_.size()); }, {}, this);
    listView_->setModel(model_);
    auto name = std::make_unique<QxImageTextCell>();
    name->awakeFromNib();
    listView_->setColumnCell(AppNameColumn, std::move(name))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            auto& cell = static_cast<QxImageTextCell&>(c);
            // One cell serves the whole column, so icon and name are set on each call, even
            // without a record; otherwise values of the row shown before would remain.
            const QxInstallSoftRef soft = record(index.row());
            cell.setIconAlpha(1.0);
            cell.setIsOffsetX(true);
            QImage icon = soft ? soft->icon() : QImage();
            if (!icon.isNull()) {
                const qreal scale = 2.0;
                // Scaled to 36 by 36 pixels and marked with ratio 2, the icon still takes up 18
                // points but stays sharp on a dense display.
                icon = icon.scaled(QSize(18, 18) * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                icon.setDevicePixelRatio(scale);
            }
            cell.setImage(icon);
            cell.setStringValue(soft ? soft->appName() : QString());
        });
    // Ties a text column to one function of the record. The inner lambda keeps its own copy of
    // `text`, because it is called long after this scope has ended.
    const auto textColumn = [this](int column, int alignment, std::function<QString(const QxInstallSoft&)> text) {
        listView_->setColumnCell(column, textCell(alignment))
            ->setWillDisplayCell([this, text](vb::cells::Cell& c, const QModelIndex& index) {
                const QxInstallSoftRef soft = record(index.row());
                c.setStringValue(soft ? text(*soft) : QString());
            });
    };
    textColumn(VersionColumn, vb::cells::TextAlignmentLeft, [](const QxInstallSoft& s) { return s.version(); });
    textColumn(SizeColumn, vb::cells::TextAlignmentRight,
               [](const QxInstallSoft& s) { return stringFromFileSize(s.downFileSize()); });
    textColumn(TimeColumn, vb::cells::TextAlignmentCenter, [](const QxInstallSoft& s) {
        return s.downDate().isValid() ? s.downDate().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QString();
    });
    auto install = std::make_unique<vb::cells::ButtonCell>();
    install->setBordered(false);
    // The label is drawn into the image below, so the cell shows the image alone, at its own size.
    install->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    install->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    install->setImage(
        QxBaseImageUtil::baseButtonImage(2, QSizeF(64, 18), QXLOCALESTRING(QStringLiteral("Software-2-3-5")), 2.0));
    listView_->setColumnCell(InstallColumn, std::move(install))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            c.setTarget(this);
            const int row = index.row();
            // The shared cell gets a new action for each row it shows. The row is captured by
            // value, as the index is only a reference for the length of this call.
            c.setAction([this, row](QObject*) { installButtonClieckd(row); });
        });
    auto operate = std::make_unique<QxDownloadOperateCell>();
    operate->awakeFromNib();
    listView_->setColumnCell(OperatingColumn, std::move(operate))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex&) {
            static_cast<QxDownloadOperateCell&>(c).setDelegate(this);
        });
    // Each column has its own delegate and a tree view takes the height of a row from its tallest
    // cell, so all of them get the same value.
    for (int column = 0; column < kColumns; ++column) listView_->cellDelegate(column)->setRowHeight(22);
    QHeaderView* header = listView_->header();
    // Only the name column takes up spare width. The others need 90 + 90 + 140 + 90 + 70 = 480,
    // which leaves the name about 280 of 760.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(AppNameColumn, QHeaderView::Stretch);
    const struct {
        Column column;
        int width;
    } widths[] = {{VersionColumn, 90}, {SizeColumn, 90}, {TimeColumn, 140}, {InstallColumn, 90}, {OperatingColumn, 70}};
    for (const auto& w : widths) listView_->setColumnWidth(w.column, w.width);
    listView_->setStyleSheet(QStringLiteral("QTreeView { background: rgb(245, 245, 245); }"));

    // Keeps the buttons at the right edge. At a width of 760 they stand at x 560 and 650, and the
    // path field is 424 wide, ending at 550, just before them. The lower bound of 0 avoids
    // negative sizes in a narrow window.
    page->layout = [this](QSizeF size) {
        const qreal w = size.width();
        changeButton_->setFrameOrigin(QPointF(w - 110, 10));
        openButton_->setFrameOrigin(QPointF(w - 200, 10));
        downTextField_->setFrameSize(QSizeF(std::max<qreal>(0, w - 336), 18));
        messageField_->setFrameSize(QSizeF(std::max<qreal>(0, w - 250), 16));
        listView_->setGeometry(0, int(kBarHeight), int(w), std::max(0, int(size.height() - kBarHeight)));
    };
    // Has to come after the buttons have their titles and frames, since it draws their images from
    // both.
    awakeFromNib();
    return view_;
}

void QxManagementViewController::awakeFromNib() {
    const QString title = changeButton_->title();
    changeButton_->setImage(QxBaseImageUtil::baseButtonImage(2, changeButton_->frame().size(), title));
    changeButton_->setTitle(QString());  // the image carries it
    const QString open = openButton_->title();
    openButton_->setImage(QxBaseImageUtil::baseButtonImage(3, openButton_->frame().size(), open));
    openButton_->setTitle(QString());
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QxDownFileMangerChangedNotification), nullptr,
        [this](const vb::Notification&) { downFileMangerChangedNotification(); });
}

QString QxManagementViewController::stringFromFileSize(quint64 bytes) { return qxsoftware::stringFromFileSize(bytes); }

// The range check lets callers pass the -1 of rowAt() or a row from a list that has since shrunk.
// Both give null, which each caller tests.
QxInstallSoftRef QxManagementViewController::record(int row) const {
    return row >= 0 && row < listArray_.size() ? listArray_.at(row) : nullptr;
}

// The point must be in the coordinates of the list's viewport, as indexAt() expects; a point below
// the last row gives -1.
int QxManagementViewController::rowAt(QPointF point) const {
    if (!listView_) return -1;
    const QModelIndex index = listView_->indexAt(point.toPoint());
    return index.isValid() ? index.row() : -1;
}

void QxManagementViewController::refreshListData() {
    // Creates the fields if the page was never shown; the lines below would otherwise use null
    // pointers.
    view();
    downTextField_->setStringValue(qxsoftware::formatText(QStringLiteral(":%@"), {downFileManger_->downPath()}));
    // Must be replaced before the reset, because the model counts its rows from this list.
    listArray_ = downFileManger_->downItemArray();
    model_->reset();
    listView_->reloadData();
    listView_->selectionModel()->clear();
    listView_->scrollToTop();
    listView_->horizontalScrollBar()->setValue(0);
}

void QxManagementViewController::downFileMangerChangedNotification() {
    if (QThread::currentThread() == thread())
        refreshListData();
    else
        vb::dispatch::asyncOn(this, [this] { refreshListData(); });
}

void QxManagementViewController::installButtonClieckd(int row) {
    const QxInstallSoftRef soft = record(row);
    if (!soft) return;
    soft->install();
    // Repaints just this row. The rectangle of column 0 is widened by 10000 pixels on both sides
    // so that it reaches across the other columns.
    listView_->viewport()->update(listView_->visualRect(model_->index(row, 0)).adjusted(-10000, 0, 10000, 0));
}

bool QxManagementViewController::respondsTo(Call call) const { return call == OpenFilePath || call == DeleteFile; }

void QxManagementViewController::openFilePathButtonClicked(QxDownloadOperateCell*, QPointF point) {
    const QxInstallSoftRef soft = record(rowAt(point));
    if (!soft || soft->downFilePath().isEmpty()) return;
    // Qt needs the host path for this test, while the workspace call gets the Mac path. If the
    // file is gone, the click has no effect.
    if (!QFileInfo::exists(vb::root::hostPath(soft->downFilePath()))) return;
    vb::workspace::revealPath(soft->downFilePath());
}

// A successful removal does not touch the rows here; they change only when refreshListData() runs.
void QxManagementViewController::deleteFileClicked(QxDownloadOperateCell*, QPointF point) {
    const QxInstallSoftRef soft = record(rowAt(point));
    if (!soft) return;
    // A file that stays keeps its row; the reason is shown above the list.
    if (const auto removed = downFileManger_->removeSoft(soft); !removed) showFailure(removed.error());
}

// The message outlasts a refresh; it is hidden again only when a folder under the system root is
// chosen.
void QxManagementViewController::showFailure(const vb::Error& error) {
    messageField_->setStringValue(error.message);
    messageField_->setHidden(false);
}

void QxManagementViewController::openDownFilePathLocationAction() {
    const QString folder = downFileManger_->downPath();
    if (!folder.isEmpty()) vb::workspace::openFile(folder);
}

void QxManagementViewController::changeAction() {
    view();
    // The panel is kept for the next time. It belongs to the page's window, and if that window
    // deleted it, the QPointer is null and a new one is made.
    if (!openPanel_) {
        openPanel_ = new QFileDialog(view_->window());
        openPanel_->setOption(QFileDialog::DontUseNativeDialog);
        openPanel_->setOption(QFileDialog::ShowDirsOnly);
        openPanel_->setFileMode(QFileDialog::Directory);
        openPanel_->setAcceptMode(QFileDialog::AcceptOpen);
        openPanel_->setWindowModality(Qt::WindowModal);
        connect(openPanel_, &QFileDialog::finished, this, [this](int result) {
            // The signal comes for a cancelled panel too, and value(0) gives an empty string if
            // nothing is selected, so changePanelDidEnd() can sort out both cases.
            const QStringList chosen = openPanel_ ? openPanel_->selectedFiles() : QStringList();
            changePanelDidEnd(result == QDialog::Accepted, chosen.value(0));
        });
    }
    openPanel_->setDirectory(vb::root::hostPath(downFileManger_->downPath()));
    // At least 640 by 420, more if the panel asks for it: a hint of 700 by 400 gives 700 by 420.
    openPanel_->setFixedSize(openPanel_->sizeHint().expandedTo(QSize(640, 420)));
    openPanel_->open();
}

void QxManagementViewController::changePanelDidEnd(bool accepted, const QString& hostPath) {
    if (!accepted || hostPath.isEmpty()) return;
    // Queued, so the panel's finished handler returns before any files are moved.
    vb::dispatch::asyncOn(this, [this, hostPath] {
        const QString folder = macFolderOf(hostPath);
        if (folder.isEmpty()) {
            messageField_->setStringValue(QXLOCALESTRING(QStringLiteral("Software-2-3-4")));
            messageField_->setHidden(false);
            return;
        }
        // Hidden before the move, so that a failure of the move can show its own message
        // afterwards.
        messageField_->setHidden(true);
        if (folder == downFileManger_->downPath()) return;
        if (const auto moved = downFileManger_->setDownPath(folder); !moved) showFailure(moved.error());
        // Runs after a failed move as well, so the folder and rows match what the manager holds by
        // then.
        refreshListData();
    });
}
