#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateController.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxCell/QxImageTextCell.h"
#include "QxCell/QxOutlineCursor.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/Controller/QxDuplicateFileChoosedCell.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/thumbnail.h"
#include "platform/ui/window.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QString fillFormat(QString format, const QString& argument) {
    const qsizetype at = format.indexOf(QLatin1String("%@"));
    if (at >= 0) format.replace(at, 2, argument);
    return format;
}

// Groups above this count are filtered and sorted on a global queue.
constexpr qsizetype kAsyncReload = 2000;
// The group list is ordered in parts side by side: one for every this many
// groups, at most one a processor and eight.
constexpr qsizetype kGroupsAPart = 8192;
// Room made for a search's groups and their keys at its first report. A list
// that outgrows its room moves all it holds to new memory in one step, and the
// first writes to those fresh pages cost the main thread about a millisecond
// per 100 pages here; the room's pages are first written only as the groups
// come, a few pages a report (address space alone until then).
constexpr qsizetype kGroupsRoom = 1 << 18;
// The group list keeps a record per listed row, made again at each change of
// the rows; the first time it reaches a number of rows, its new records land
// on fresh memory, whose first writes cost the main thread about a
// millisecond per 100 pages (a hundred thousand rows: some 1,000 pages). A
// list longer than any before is listed this many rows more a turn of the
// main queue, each listing laid out at once.
constexpr int kRowsATurn = 8192;
constexpr qreal kWaitingHeight = 40;
// The scan view's area (drop zone, spinner, background).
constexpr QSizeF kScanAreaSize(560, 300);
// The buttons wear type-1 faces: as tall as its art, so the title sits in the art's middle.
constexpr qreal kFaceHeight = QxBaseImageUtil::kType1Height;
// The faces the page's buttons wear: their titles' keys and widths.
constexpr std::pair<const char*, qreal> kFaces[] = {
    {"Cleaner-1-17", 160}, {"Cleaner-1-19", 160}, {"Cleaner-2-46", 160},
    {"Cleaner-2-47", 160}, {"Cleaner-2-48", 90},  {"Cleaner-2-51", 130},
};
constexpr double kSlideSeconds = 0.4;
constexpr double kWaitingSeconds = 0.3;

// The primary screen's device pixels per point, which the pictures are drawn at.
qreal screenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// A button face (type 1) of this title and size, kept for the process: the
// page's picture thread draws them ahead, so that making the view takes them
// ready rather than laying out and drawing their titles first. Never
// destroyed: the picture thread may still be drawing when the process ends.
QImage buttonFace(const QString& title, QSizeF size, qreal scale) {
    struct Faces {
        QMutex lock;
        QHash<QString, QImage> kept;
    };
    static auto* const faces = new Faces;
    const QString key = QStringLiteral("%1|%2x%3@%4").arg(title).arg(size.width()).arg(size.height()).arg(scale);
    {
        QMutexLocker locked(&faces->lock);
        if (const auto found = faces->kept.constFind(key); found != faces->kept.cend()) return *found;
    }
    QImage face = QxBaseImageUtil::baseButtonImage(1, size, title, scale);
    QMutexLocker locked(&faces->lock);
    faces->kept.insert(key, face);
    return face;
}

// A flipped view that lays its children out again when its size changes.
class QxPanelView : public vb::ui::View {
public:
    explicit QxPanelView(const QRectF& frame, QWidget* parent = nullptr) : View(frame, parent) {}
    bool isFlipped() const override { return true; }
    std::function<void()> layout;
    QColor fill;

protected:
    void resizeEvent(QResizeEvent* event) override {
        View::resizeEvent(event);
        if (layout) layout();
    }
    void drawRect(QPainter& painter, const QRectF&) override {
        if (fill.isValid()) painter.fillRect(QRectF(QPointF(0, 0), bounds().size()), fill);
    }
};

QxPanelView* panel(const QRectF& frame, QWidget* parent) { return new QxPanelView(frame, parent); }

std::uint64_t totalSize(const QxDuplicateItemPtr& group) {
    std::uint64_t total = 0;
    for (const QxCleanDataItemPtr& copy : group->subItems()) total += copy->fileSize();
    return total;
}

int chosenCount(const QxDuplicateItemPtr& group) {
    int n = 0;
    for (const QxCleanDataItemPtr& copy : group->subItems())
        if (copy->checkStat() == 1) ++n;
    return n;
}

QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// A list of groups that may be their last hold is let go of off the main
// thread when long (each group frees its copies).
void letGo(QList<QxDuplicateItemPtr>&& groups) {
    if (groups.size() > kAsyncReload)
        vb::dispatch::asyncGlobal([gone = std::move(groups)]() mutable { gone.clear(); });
    else
        groups.clear();
}

// How long one slice of a pass over every group may keep the main thread.
std::atomic<std::chrono::microseconds::rep> sliceBudget{4000};

// Calls step(i) for i from `next` on until `end`, or (unless toEnd) until the
// slice's time is spent, looked at every 16 steps (a step of the removal's
// gathering may ask the file system); true when the pass is through.
template <typename Step>
bool runSlice(qsizetype& next, qsizetype end, bool toEnd, Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::microseconds budget(sliceBudget.load());
    while (next < end) {
        step(next++);
        if (!toEnd && (next & 15) == 0 && std::chrono::steady_clock::now() - start >= budget) break;
    }
    return next >= end;
}

// Check-all on a group: on chooses every copy but the first of a group it
// has not chosen yet (and marks the group), off clears the groups it marked.
// Done twice it changes nothing more.
void checkAllGroup(const QxDuplicateItemPtr& group, bool on) {
    if (on && group->checkStat() == 0) {
        const QList<QxCleanDataItemPtr> copies = group->subItems();
        for (const QxCleanDataItemPtr& c : copies) c->setCheckStat(1);
        if (!copies.isEmpty()) copies.first()->setCheckStat(0);
        group->setCheckStat(-1);
    } else if (!on && group->checkStat() != 0) {
        const QList<QxCleanDataItemPtr> copies = group->subItems();
        for (const QxCleanDataItemPtr& c : copies) c->setCheckStat(0);
        group->setCheckStat(0);
    }
}

// Whether the clean Mac path lies in a folder that is never searched.
bool inRefusedFolder(const QString& macPath) {
    const QString userLibrary = vb::root::macHome() + QStringLiteral("/Library");
    for (const QString& folder :
         {QStringLiteral("/System"), QStringLiteral("/Library"), userLibrary, QStringLiteral("/Applications")})
        if (vb::root::liesInside(macPath, folder)) return true;
    return false;
}

// The places a path stands for: as written (cleaned) and as it really leads,
// through ".." and symbolic links, inside the system root.
QStringList realPlaces(const QString& path) {
    QStringList places{QDir::cleanPath(path)};
    if (const auto canonical = vb::root::canonicalPath(path)) {
        places << canonical->macPath;
        if (canonical->isSymLink || canonical->exists) {
            const QString real = QFileInfo(canonical->hostPath).canonicalFilePath();
            if (!real.isEmpty()) {
                const QString mac = vb::ui::macPathInsideRoot(real);
                if (!mac.isEmpty()) places << mac;
            }
        }
    }
    return places;
}

}  // namespace

// --- the list models ----------------------------------------------------------------------------

class QxDuplicateGroupModel : public QAbstractItemModel {
public:
    explicit QxDuplicateGroupModel(QxDuplicateController* page) : QAbstractItemModel(page), page_(page) {}
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 3) return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    // The rows listed: the shown groups, or the first of them while a long
    // list is listed turn by turn.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    // Asked of every row when the list lays out its rows (a hundred thousand).
    bool hasChildren(const QModelIndex& parent = {}) const override { return !parent.isValid() && rowCount() > 0; }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const QxDuplicateItemPtr& group = page_->duplicateArray()[index.row()];
        if (role == Qt::DisplayRole) {
            if (index.column() == QxDuplicateController::TitleColumn) return group->itemName();
            if (index.column() == QxDuplicateController::SizeColumn) return stringFromFileSize(totalSize(group));
        }
        if (role == Qt::DecorationRole && index.column() == QxDuplicateController::TitleColumn)
            return group->itemImage();
        if (role == Qt::ToolTipRole) return QString();
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case QxDuplicateController::TitleColumn: return text("Cleaner-2-41");
        case QxDuplicateController::SizeColumn: return text("Cleaner-2-42");
        default: return text("Cleaner-2-43");
        }
    }
    void reset(const std::function<void()>& change, int rows = 0) {
        beginResetModel();
        change();
        rows_ = rows;
        endResetModel();
    }
    void listUpTo(int rows) {
        if (rows <= rows_) return;
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }
    void rowChanged(int row) {
        if (row < rows_) emit dataChanged(index(row, 0), index(row, 2));
    }

private:
    QxDuplicateController* page_;
    int rows_ = 0;
};

class QxDuplicateCopyModel : public QAbstractItemModel {
public:
    explicit QxDuplicateCopyModel(QxDuplicateController* page) : QAbstractItemModel(page), page_(page) {}
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 3) return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(copies.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractItemModel::flags(index);
        if (index.column() == QxDuplicateController::SelectedColumn) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const QxCleanDataItemPtr& copy = copies[index.row()];
        if (role == Qt::CheckStateRole && index.column() == QxDuplicateController::SelectedColumn) {
            const qint64 state = copy->checkStat();
            return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
        }
        if (role == Qt::DisplayRole && index.column() == QxDuplicateController::PathColumn)
            return copy->file().displayPath();
        if (role == Qt::ToolTipRole && index.column() == QxDuplicateController::RevealColumn)
            return text("Cleaner-3-4");
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        // The page decides what a click on a box means (the alert, the group's row).
        if (role == Qt::CheckStateRole && index.column() == QxDuplicateController::SelectedColumn)
            page_->detailOutlineViewSelected(index.row());
        return false;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == QxDuplicateController::PathColumn ? text("Cleaner-2-44") : QString();
    }
    void reset(QList<QxCleanDataItemPtr> list) {
        beginResetModel();
        copies = std::move(list);
        endResetModel();
    }
    void refresh() {
        if (!copies.isEmpty()) emit dataChanged(index(0, 0), index(int(copies.size()) - 1, 2));
    }

    QList<QxCleanDataItemPtr> copies;

private:
    QxDuplicateController* page_;
};

namespace {

// The divider between the group list and the copies: dragged, it hands the
// pointer's place in its parent to `moved`.
class QxSplitDivider : public QWidget {
public:
    QxSplitDivider(QWidget* parent, std::function<void(int)> moved) : QWidget(parent), moved_(std::move(moved)) {
        setCursor(Qt::SplitHCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf4, 0xf6, 0xf8));
        painter.fillRect(QRect(width() / 2, 0, 1, height()), QColor(0xd6, 0xda, 0xdf));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) moved_(mapToParent(event->position().toPoint()).x());
    }

private:
    std::function<void(int)> moved_;
};

}  // namespace

// The removal's delegate: lives as long as the removal's thread needs it. The
// increments the removal reports add up to the waiting bar's value, which the
// page shows on the main queue in the order they came.
class QxDuplicateController::Remover : public QxCleanDelegate {
public:
    explicit Remover(QPointer<QxDuplicateController> page) : page_(std::move(page)) {}
    bool cleanProgressRate(float increment) override {
        done_ += increment;
        QPointer<QxDuplicateController> page = page_;
        vb::dispatch::asyncMain([page, done = done_] {
            if (page) page->refreshProgress(done);
        });
        return false;
    }
    void cleanEnd(const QxCleanReport& report) override {
        QPointer<QxDuplicateController> page = page_;
        vb::dispatch::asyncMain([page, report] {
            if (page) page->cleanEnd(report);
        });
    }

private:
    QPointer<QxDuplicateController> page_;
    float done_ = 0;  // only the removal's thread adds to it
};

// --- construction ---------------------------------------------------------------------------------

QxDuplicateController::QxDuplicateController(vb::UserDefaults& defaults, QxDuplicateServices services, QObject* parent)
    : QxPageController(QStringLiteral("Cleaner-2-1"), parent), defaults_(defaults), services_(std::move(services)) {
    finder_ = std::make_unique<QxFindFilesHelper>();
    finder_->setFindType(QxFindFilesHelper::kFindDuplicates);
    finder_->setDelegate(this);
    if (!services_.findStart)
        services_.findStart = [this](const QStringList& folders) {
            finder_->setFilePaths(folders);
            finder_->findStart();
        };
    if (!services_.findStop) services_.findStop = [this] { finder_->findStop(2); };
    if (!services_.startClean)
        services_.startClean = [](const QList<QByteArray>& paths, const QList<vb::removal::Identity>& found,
                                  std::shared_ptr<QxCleanDelegate> delegate, int mode) {
            // The delegate lives as long as the removal's thread needs it.
            vb::dispatch::asyncGlobal([paths, found, delegate, mode] {
                QxCoreFunction::shareCoreFuction()->startCleanHostPaths(paths, delegate.get(), mode, found);
            });
        };
    if (!services_.isDeletable)
        services_.isDeletable = [](const QByteArray& hostPath) {
            const qsizetype slash = hostPath.lastIndexOf('/');
            // Asked by the bytes (a name that is not valid UTF-8 stays exact).
            const QByteArray folder = slash > 0 ? hostPath.left(slash) : QByteArray("/");
            struct stat st {};
            return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                   ::access(folder.constData(), W_OK) == 0;
        };
    if (!services_.sendUserAction)
        services_.sendUserAction = [] {
            QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
        };
    // The page is made with the cleaner section, its view when the user first
    // opens it. Meanwhile a thread of its own loads and draws what the view
    // shows into the process's caches (pictures, the folders' theme icons,
    // the fonts' faces), so that making the view takes them ready.
    const qreal scale = screenScale();
    const QList<QFont> fonts{QApplication::font(), vb::ui::look::font(13), vb::ui::look::font(15)};
    picturesThread_ = vb::dispatch::startThread(QStringLiteral("velbrin-pictures"),
                                                [scale, fonts] { preparePictures(scale, fonts); });
    if (!services_.chooseFolder)
        services_.chooseFolder = [](vb::ui::Window* window, std::function<void(const QString&)> done) {
            auto* openPanel = vb::ui::OpenPanel::openPanel();
            openPanel->setCanChooseDirectories(true);
            openPanel->setCanChooseFiles(false);
            openPanel->setCanCreateDirectories(false);
            openPanel->setPrompt(text("Cleaner-2-4-1"));
            openPanel->beginSheetModalForWindow(window, [openPanel, done](int result) {
                done(result == vb::ui::ModalResponseOK && !openPanel->paths().isEmpty() ? openPanel->paths().first()
                                                                                        : QString());
            });
        };
}

void QxDuplicateController::preparePictures(qreal scale, const QList<QFont>& fonts) {
    QxDuplicateView::preparePictures(kScanAreaSize, scale);
    QxSystemFilePathView::preparePictures();
    for (const char* name : {"dv_check_off", "dv_check_on", "dv_reveal"})
        vb::ui::imageNamed(vb::mainBundleIdentifier(), QLatin1String(name), 2.0);
    for (const auto& [title, width] : kFaces) buttonFace(text(title), QSizeF(width, kFaceHeight), scale);
    // Reading a font's measures finds and opens its face.
    for (const QFont& font : fonts) QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag 0.9"));
}

QxDuplicateController::~QxDuplicateController() {
    // The drawing ends by itself; past its deadline the wait is logged and goes
    // on, since a drawing thread left running would use the fonts and pictures
    // the application is taking down.
    vb::dispatch::joinLogged(picturesThread_, "the duplicate page's pictures");
    finder_->setDelegate(nullptr);
    if (slide_) slide_->stopAnimation();
    delete alert_;
    // The lists show nothing from here on, and every hold on the groups (up to
    // a hundred thousand, each with its copies) is let go of off the main
    // thread.
    QList<QxDuplicateItemPtr> shown;
    if (const ResultWidgets* widgets = builtResult()) {
        widgets->groupModel->reset([&] { shown = std::exchange(shownArray_, {}); });
        widgets->copyModel->reset({});
    }
    pending_.clear();
    alertCopy_.reset();
    alertGroup_.reset();
    vb::dispatch::asyncGlobal([shown = std::move(shown)]() mutable { shown.clear(); });
    clearResult();
}

void QxDuplicateController::clearResult() {
    // Passes over the old groups end here.
    if (choicePass_) letGo(std::move(choicePass_->groups));
    choicePass_.reset();
    if (gathering_) letGo(std::move(gathering_->groups));
    gathering_.reset();
    if (resultArray_.isEmpty() && groupKeys_.isEmpty()) return;
    vb::dispatch::asyncGlobal(
        [groups = std::exchange(resultArray_, {}), keys = std::exchange(groupKeys_, {})]() mutable {
            groups.clear();
            keys.clear();
        });
}

void QxDuplicateController::setButtonFace(vb::cells::Button* button, const QString& title) {
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleAxesIndependently);
    button->setImage(buttonFace(title, button->bounds().size(), screenScale()));
    button->setTitle(QString());
}

void QxDuplicateController::loadView() {
    auto* page = panel(QRectF(0, 0, 750, 500), nullptr);
    setView(page);
    scanView_ = panel(page->bounds(), page);
    resultView_ = panel(page->bounds(), page);
    buildScanView(page);
    // The result view's widgets come in the next turn of the main queue: a
    // first showing draws the scan view alone, and the first lists, field and
    // labels of the process take the main thread a few milliseconds.
    std::weak_ptr<int> alive = alive_;
    vb::dispatch::asyncMain([this, alive] {
        if (alive.lock()) result();
    });
    page->layout = [this, page] {
        for (vb::ui::View* v : {scanView_, resultView_})
            if (v->parentWidget() == page && v == currentView_ && !isSliding()) v->setFrame(page->bounds());
    };
    currentView_ = scanView_;
    showScanView();
    // The start: the add-folder panel, no search button, the hint.
    showPanel(AddFolderPanel);
    scanButton_->setHidden(true);
    setInfoText(text("Cleaner-2-3"));
    picker_->setDelegate(this);
    scanButton_->setBordered(false);
    scanButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    scanButton_->setImageScaling(vb::cells::ButtonCell::ScaleAxesIndependently);
    startImage_ = buttonFace(text("Cleaner-1-17"), scanButton_->bounds().size(), screenScale());
    stopImage_ = buttonFace(text("Cleaner-1-19"), scanButton_->bounds().size(), screenScale());
    scanButton_->setImage(startImage_);
    scanButton_->setTitle(QString());
    duplicateViewChanged(duplicateView_);
}

void QxDuplicateController::buildScanView(vb::ui::View* page) {
    auto* scan = static_cast<QxPanelView*>(scanView_);
    duplicateView_ = new QxDuplicateView(QRectF(QPointF(0, 0), kScanAreaSize), scan);
    duplicateView_->setDelegate(this);
    infoTextField_ = new QLabel(scan);
    infoTextField_->setAlignment(Qt::AlignCenter);
    infoTextField_->setStyleSheet(QStringLiteral("color: #3a4653;"));
    picker_ = new QxSystemFilePathView(QRectF(0, 0, 720, 56), scan);
    bottomView_ = panel(QRectF(0, 0, 750, 60), scan);

    addFileView_ = panel(QRectF(0, 0, 750, 60), bottomView_);
    helpView_ = new QLabel(text("Cleaner-2-45"), addFileView_);
    helpView_->setAlignment(Qt::AlignCenter);
    helpView_->setWordWrap(true);
    helpView_->setStyleSheet(QStringLiteral("color: #6b7b8c;"));

    noDuplicateView_ = panel(QRectF(0, 0, 750, 60), bottomView_);
    newScanButton1_ = new vb::cells::Button(QRectF(0, 0, 160, kFaceHeight), noDuplicateView_);
    duplicateResultView_ = panel(QRectF(0, 0, 750, 60), bottomView_);
    showResultButton_ = new vb::cells::Button(QRectF(0, 0, 160, kFaceHeight), duplicateResultView_);
    newScanButton2_ = new vb::cells::Button(QRectF(0, 0, 160, kFaceHeight), duplicateResultView_);
    scanButton_ = new vb::cells::Button(QRectF(0, 0, 160, kFaceHeight), scan);
    setButtonFace(newScanButton1_, text("Cleaner-2-46"));
    setButtonFace(newScanButton2_, text("Cleaner-2-46"));
    setButtonFace(showResultButton_, text("Cleaner-2-47"));

    connect(scanButton_, &vb::cells::Button::clicked, this, [this] { duplicateScan(); });
    connect(newScanButton1_, &vb::cells::Button::clicked, this, [this] { backScanStateAction(); });
    connect(newScanButton2_, &vb::cells::Button::clicked, this, [this] { backScanStateAction(); });
    connect(showResultButton_, &vb::cells::Button::clicked, this, [this] { showResultAction(); });

    scan->layout = [this, scan] {
        const qreal w = scan->bounds().width(), h = scan->bounds().height();
        duplicateView_->setFrame(QRectF(QPointF((w - kScanAreaSize.width()) / 2, 10), kScanAreaSize));
        infoTextField_->setGeometry(QRect(0, 316, int(w), 24));
        picker_->setFrame(QRectF((w - 720) / 2, 342, 720, 56));
        bottomView_->setFrame(QRectF(0, h - 70, w, 60));
        for (vb::ui::View* p : {addFileView_, noDuplicateView_, duplicateResultView_})
            p->setFrame(bottomView_->bounds());
        helpView_->setGeometry(QRect(20, 0, int(w) - 40, 60));
        scanButton_->setFrame(QRectF((w - 160) / 2, h - 70 + 15, 160, kFaceHeight));
        newScanButton1_->setFrame(QRectF((w - 160) / 2, 15, 160, kFaceHeight));
        showResultButton_->setFrame(QRectF(w / 2 - 170, 15, 160, kFaceHeight));
        newScanButton2_->setFrame(QRectF(w / 2 + 10, 15, 160, kFaceHeight));
    };
    scan->layout();
    (void)page;
}

QxDuplicateController::ResultWidgets& QxDuplicateController::result() {
    if (!result_) {
        view();  // the result view comes with the page's view
        result_ = std::make_unique<ResultWidgets>();
        buildResultView(*result_);
    }
    return *result_;
}

void QxDuplicateController::buildResultView(ResultWidgets& ui) {
    auto* pane = static_cast<QxPanelView*>(resultView_);
    pane->fill = Qt::white;
    ui.backButton = new vb::cells::Button(QRectF(10, 7, 90, kFaceHeight), pane);
    setButtonFace(ui.backButton, text("Cleaner-2-48"));
    ui.checkButton = new QCheckBox(text("Cleaner-2-49"), pane);
    ui.searchField = new QLineEdit(pane);
    ui.searchField->setPlaceholderText(text("Cleaner-2-50"));
    ui.searchField->setClearButtonEnabled(true);
    ui.removeButton = new vb::cells::Button(QRectF(0, 0, 130, kFaceHeight), pane);
    setButtonFace(ui.removeButton, text("Cleaner-2-51"));

    ui.waitingView = panel(QRectF(0, 0, 750, kWaitingHeight), pane);
    static_cast<QxPanelView*>(ui.waitingView)->fill = QColor(0xf4, 0xf6, 0xf8);
    auto* waitingText = new QLabel(text("Cleaner-2-52"), ui.waitingView);
    ui.progress = new QProgressBar(ui.waitingView);
    ui.progress->setRange(0, 1000);
    ui.progress->setTextVisible(false);
    ui.progress->setValue(0);
    ui.waitingView->setHidden(true);

    ui.splitView = panel(QRectF(0, 44, 750, 400), pane);
    static_cast<QxPanelView*>(ui.splitView)->fill = Qt::white;
    ui.groupList = new QTreeView(ui.splitView);
    ui.copyList = new QTreeView(ui.splitView);
    ui.detailImageView = new QLabel(ui.splitView);
    ui.detailImageView->setAlignment(Qt::AlignCenter);
    ui.divider = new QxSplitDivider(ui.splitView, [this, pane](int x) {
        dividerX_ = std::max(0, x);
        pane->layout();
    });
    ui.quickLookIndicator = new QLabel(QStringLiteral("…"), ui.detailImageView);
    ui.quickLookIndicator->setAlignment(Qt::AlignCenter);
    ui.quickLookIndicator->setHidden(true);

    ui.groupModel = new QxDuplicateGroupModel(this);
    ui.copyModel = new QxDuplicateCopyModel(this);
    for (QTreeView* list : {ui.groupList, ui.copyList}) {
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->header()->setSectionsMovable(false);
        list->header()->setSectionsClickable(true);
        list->header()->setSortIndicatorShown(true);
        list->header()->setSortIndicatorClearable(true);
        list->header()->setStretchLastSection(false);
    }
    ui.groupList->setModel(ui.groupModel);
    ui.copyList->setModel(ui.copyModel);

    auto titleCell = std::make_unique<QxImageTextCell>();
    titleCell->awakeFromNib();
    auto* titles = new vb::cells::CellDelegate(std::move(titleCell), ui.groupList);
    titles->setWillDisplayCell(
        [](vb::cells::Cell& cell, const QModelIndex&) { static_cast<QxImageTextCell&>(cell).setIsOffsetX(true); });
    ui.groupList->setItemDelegateForColumn(TitleColumn, titles);
    ui.groupList->setItemDelegateForColumn(
        SizeColumn, new vb::cells::CellDelegate(std::make_unique<vb::cells::TextFieldCell>(), ui.groupList));
    auto* pills = new vb::cells::CellDelegate(std::make_unique<QxDuplicateFileChoosedCell>(), ui.groupList);
    pills->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
        auto& pill = static_cast<QxDuplicateFileChoosedCell&>(cell);
        if (index.row() >= shownArray_.size()) return;
        const QxDuplicateItemPtr& group = shownArray_[index.row()];
        pill.setAllCount(std::uint64_t(group->subItems().size()));
        pill.setChoosedCount(std::uint64_t(chosenCount(group)));
        const int row = index.row();
        pill.setTarget(this);
        pill.setAction([this, row](QObject*) {
            selectGroupRow(row);
            stateAction();
        });
    });
    ui.groupList->setItemDelegateForColumn(ChoosedColumn, pills);

    auto box = std::make_unique<vb::cells::ButtonCell>();
    box->setButtonType(vb::cells::ButtonCell::Switch);
    box->setTitle(QString());
    box->setBordered(false);
    box->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    box->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("dv_check_off"), 2.0));
    box->setAlternateImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("dv_check_on"), 2.0));
    ui.copyList->setItemDelegateForColumn(SelectedColumn, new vb::cells::CellDelegate(std::move(box), ui.copyList));
    ui.copyList->setItemDelegateForColumn(
        PathColumn, new vb::cells::CellDelegate(std::make_unique<vb::cells::TextFieldCell>(), ui.copyList));
    auto reveal = std::make_unique<vb::cells::ButtonCell>();
    reveal->setBordered(false);
    reveal->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    reveal->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("dv_reveal"), 2.0));
    auto* reveals = new vb::cells::CellDelegate(std::move(reveal), ui.copyList);
    reveals->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
        const int row = index.row();
        cell.setTarget(this);
        cell.setAction([this, row](QObject*) { realInFinder(row); });
    });
    ui.copyList->setItemDelegateForColumn(RevealColumn, reveals);
    QxOutlineCursor::install(ui.groupList);
    QxOutlineCursor::install(ui.copyList);

    ui.groupList->header()->setSortIndicator(TitleColumn, Qt::DescendingOrder);
    ui.copyList->header()->setSortIndicator(-1, Qt::DescendingOrder);
    connect(ui.groupList->header(), &QHeaderView::sectionClicked, this, [this](int c) { groupHeaderClicked(c); });
    connect(ui.copyList->header(), &QHeaderView::sectionClicked, this, [this](int c) { detailHeaderClicked(c); });
    connect(ui.groupList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, groups = ui.groupList] {
                const int row = groups->currentIndex().isValid() && groups->selectionModel()->hasSelection()
                                    ? groups->selectionModel()->selectedRows().value(0).row()
                                    : -1;
                reloadDetailDataView(row);
                if (row >= 0) threadLoadQuickLook(row);
            });
    connect(ui.copyList, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { detailOutlineViewDoubleAction(index.row(), index.column()); });
    connect(ui.searchField, &QLineEdit::textChanged, this, [this] { searchTextAction(); });
    connect(ui.checkButton, &QCheckBox::clicked, this, [this] { totalCheckAction(); });
    connect(ui.removeButton, &vb::cells::Button::clicked, this, [this] { removeResult(); });
    connect(ui.backButton, &vb::cells::Button::clicked, this, [this] { backScanViewAction(); });

    pane->layout = [this, pane, waitingText, widgets = &ui] {
        const qreal w = pane->bounds().width(), h = pane->bounds().height();
        widgets->checkButton->setGeometry(QRect(112, 10, 200, 24));
        widgets->searchField->setGeometry(QRect(int(w) - 230, 9, 220, 26));
        const QRectF split(0, 44, w, h - 44 - 60);
        if (widgets->waitingView->isHidden()) widgets->splitView->setFrame(split);
        widgets->waitingView->setFrame(QRectF(0, split.bottom() - kWaitingHeight, w, kWaitingHeight));
        waitingText->setGeometry(QRect(14, 10, 220, 20));
        widgets->progress->setGeometry(QRect(240, 12, int(w) - 260, 16));
        widgets->removeButton->setFrame(QRectF(w - 142, h - 47, 130, kFaceHeight));
        // The divider goes at most to the middle; until it is moved, the
        // group list takes 45 % of the width.
        const qreal half = std::min(dividerX_ < 0 ? std::floor(w * 0.45) : qreal(dividerX_), std::floor(w / 2));
        const qreal sh = widgets->splitView->bounds().height();
        widgets->groupList->setGeometry(QRect(0, 0, int(half), int(sh)));
        widgets->divider->setGeometry(QRect(int(half), 0, 4, int(sh)));
        widgets->copyList->setGeometry(QRect(int(half) + 4, 0, int(w - half - 4), int(sh * 0.55)));
        widgets->detailImageView->setGeometry(
            QRect(int(half) + 4, int(sh * 0.55) + 4, int(w - half - 4), int(sh * 0.45) - 4));
        widgets->quickLookIndicator->setGeometry(widgets->detailImageView->rect());
        widgets->groupList->setColumnWidth(TitleColumn, std::max(0, int(half) - 150));
        widgets->groupList->setColumnWidth(SizeColumn, 86);
        widgets->groupList->setColumnWidth(ChoosedColumn, 60);
        widgets->copyList->setColumnWidth(SelectedColumn, 28);
        widgets->copyList->setColumnWidth(PathColumn, int(w - half - 4) - 64);
        widgets->copyList->setColumnWidth(RevealColumn, 30);
    };
    static_cast<QxPanelView*>(ui.splitView)->layout = [pane] {
        if (pane->layout) pane->layout();
    };
    pane->layout();
}

// --- scan view -----------------------------------------------------------------------------------

QString QxDuplicateController::infoText() const { return infoTextField_ ? infoTextField_->text() : QString(); }
void QxDuplicateController::setInfoText(const QString& value) { infoTextField_->setText(value); }
bool QxDuplicateController::helpShown() const { return helpView_ && !helpView_->isHidden(); }
bool QxDuplicateController::isAlertShown() const { return alert_ && alert_->isVisible(); }

void QxDuplicateController::showPanel(Panel which) {
    panel_ = which;
    addFileView_->setHidden(which != AddFolderPanel);
    noDuplicateView_->setHidden(which != NotFoundPanel);
    duplicateResultView_->setHidden(which != FoundPanel);
}

bool QxDuplicateController::duplicateViewAllowFilePaths(QxDuplicateView*, const QStringList& paths) {
    setInfoText(QString());
    for (const QString& path : paths) {
        bool refused = false;
        for (const QString& place : realPlaces(path)) refused = refused || inRefusedFolder(place);
        if (refused) {
            setInfoText(text(paths.size() == 1 ? "Cleaner-50-25" : "Cleaner-50-26"));
            return false;
        }
        setInfoText(text("Cleaner-2-3"));
    }
    return true;
}

bool QxDuplicateController::duplicateViewChanged(QxDuplicateView*) {
    const bool none = duplicateView_->filePaths().isEmpty();
    helpView_->setHidden(!none);
    // The search button shows with folders, in the start state.
    scanButton_->setHidden(none || panel_ != AddFolderPanel);
    return true;
}

void QxDuplicateController::getDefaultFilePath(const QString& path) {
    const int state = duplicateView_->state();
    if (state == 1 || state == 2) return;
    setInfoText(text("Cleaner-2-3"));
    duplicateView_->addFilePath(path);
}

void QxDuplicateController::addFolderAction() { addFilePath(); }

void QxDuplicateController::addFilePath() {
    auto* window = view() ? dynamic_cast<vb::ui::Window*>(view()->window()) : nullptr;
    std::weak_ptr<int> alive = alive_;
    services_.chooseFolder(window, [this, alive](const QString& path) {
        if (!alive.lock() || path.isEmpty()) return;
        if (duplicateViewAllowFilePaths(duplicateView_, {path})) duplicateView_->addFilePath(path);
    });
}

void QxDuplicateController::duplicateScan() {
    if (scanButton_->tag() == 1) return cancelScan();
    const QStringList folders = duplicateView_->filePaths();
    if (!duplicateViewAllowFilePaths(duplicateView_, folders)) return;
    if (folders.isEmpty()) return;
    clearResult();
    userCancel_ = false;
    scaningState();
    services_.findStart(folders);
    services_.sendUserAction();
}

void QxDuplicateController::cancelScan() {
    userCancel_ = true;
    services_.findStop();
}

void QxDuplicateController::startScanState() {
    showPanel(AddFolderPanel);
    duplicateView_->stopScanAnimation();
    duplicateView_->setState(0);
    scanButton_->setTag(0);
    scanButton_->setImage(startImage_);
    picker_->setHidden(false);
    setInfoText(text("Cleaner-2-3"));
    duplicateViewChanged(duplicateView_);
}

void QxDuplicateController::scaningState() {
    showPanel(AddFolderPanel);
    previousAnimationView(false);
    scanButton_->setTag(1);
    scanButton_->setImage(stopImage_);
    scanButton_->setHidden(false);
    helpView_->setHidden(true);
    picker_->setHidden(true);
    setInfoText(text("Cleaner-2-7"));
    // A check box made later starts unchecked.
    if (const ResultWidgets* widgets = builtResult()) widgets->checkButton->setChecked(false);
}

void QxDuplicateController::scanEndState() {
    duplicateView_->stopScanAnimation();
    if (!resultArray_.isEmpty()) {
        ensureKeys();
        std::uint64_t reclaimable = 0;
        for (const GroupKey& key : std::as_const(groupKeys_)) reclaimable += key.reclaimable;
        showPanel(FoundPanel);
        duplicateView_->setState(1);
        setInfoText(fillFormat(text("Cleaner-2-9"), stringFromFileSize(reclaimable)));
        scanButton_->setHidden(true);
    } else if (userCancel_) {
        startScanState();
    } else {
        showPanel(NotFoundPanel);
        duplicateView_->setState(2);
        setInfoText(text("Cleaner-2-8"));
        scanButton_->setHidden(true);
    }
    userCancel_ = false;
}

void QxDuplicateController::backScanStateAction() {
    showPanel(AddFolderPanel);
    duplicateView_->setState(0);
    startScanState();
}

void QxDuplicateController::showResultAction() {
    reloadDataView();
    nextAnimationView();
    showResultView();
}

// --- the search's reports ---------------------------------------------------------------------

void QxDuplicateController::findFilesDidStart(QxFindFilesHelper*) {
    clearResult();  // the search's reports bring its groups from the first on
    duplicateView_->startScanAnimation();
    scaningState();
}

void QxDuplicateController::findFilesProgress(QxFindFilesHelper*, const QList<QxDuplicateItemPtr>& items,
                                              float progress) {
    duplicateView_->setProgress(double(progress));
    // Each report brings the groups found since the one before: the list grows
    // by them alone, not by a copy of what is already held, and so do the keys.
    if (resultArray_.capacity() == 0) {
        resultArray_.reserve(kGroupsRoom);
        groupKeys_.reserve(kGroupsRoom);
    }
    resultArray_.append(items);
    for (const QxDuplicateItemPtr& group : items) groupKeys_.append(keyOf(group));
}

void QxDuplicateController::findFilesDidEnd(QxFindFilesHelper*) { scanEndState(); }
void QxDuplicateController::findFilesDidFail(QxFindFilesHelper*) { scanEndState(); }

// --- display states and progress ---------------------------------------------------------------

void QxDuplicateController::setCurrentDisplayStat(int stat) {
    currentStat_ = stat;
    switch (stat) {
    case 0: startScanState(); break;
    case 1:
        duplicateView_->startScanAnimation();
        scaningState();
        break;
    case 3: scanEndState(); break;
    case 4:
        if (currentView_ == resultView_ && isViewInWindow()) animationWaitingView();
        result().removeButton->setEnabled(false);
        result().backButton->setEnabled(false);
        break;
    case 5:
        if (currentView_ != resultView_) break;
        if (isViewInWindow()) resetWaitingView(true);
        result().removeButton->setEnabled(true);
        result().backButton->setEnabled(true);
        resetWaitingView(true);
        if (resultArray_.isEmpty()) {
            showPanel(AddFolderPanel);
            startScanState();
            previousAnimationView(true);
            duplicateView_->setState(0);
        }
        break;
    default: break;
    }
}

void QxDuplicateController::refreshProgress(float value) {
    if (currentStat_ == 1)
        duplicateView_->setProgress(double(value));
    else if (currentView_ == resultView_ && isViewInWindow())
        result().progress->setValue(int(std::clamp(value, 0.0f, 1.0f) * 1000));
}

// --- view switching ---------------------------------------------------------------------------------

bool QxDuplicateController::isSliding() const { return slide_ && slide_->isAnimating(); }

void QxDuplicateController::setInputEnabled(vb::ui::View* v, bool enabled) {
    v->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void QxDuplicateController::replaceCurrentView(vb::ui::View* next) {
    if (slide_) slide_->stopAnimation();
    vb::ui::View* old = currentView_;
    const QRectF target = old->frame();
    const QRectF start = next->frame();
    QRectF away = target;
    away.moveLeft(-start.x());
    setInputEnabled(old, false);
    setInputEnabled(next, false);
    next->setHidden(false);
    next->raise();
    auto animation = vb::ui::ViewAnimation::create(
        {vb::ui::ViewAnimationTarget{next, start, target}, vb::ui::ViewAnimationTarget{old, target, away}},
        kSlideSeconds, vb::ui::AnimationCurve::EaseIn);
    QPointer<vb::ui::View> gone(old), come(next);
    animation->setCompletion([gone, come](bool) {
        if (gone) gone->setHidden(true);
        if (gone) gone->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (come) come->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    });
    currentView_ = next;
    slide_ = animation;
    animation->startAnimation();
}

void QxDuplicateController::nextAnimationView() {
    if (currentView_ == resultView_) return;
    QRectF frame = currentView_->frame();
    frame.moveLeft(frame.x() + frame.width());
    resultView_->setFrame(frame);
    replaceCurrentView(resultView_);
}

void QxDuplicateController::previousAnimationView(bool animate) {
    if (currentView_ == scanView_) return;
    if (animate) {
        QRectF frame = currentView_->frame();
        frame.moveLeft(frame.x() - frame.width());
        scanView_->setFrame(frame);
        replaceCurrentView(scanView_);
        return;
    }
    if (slide_) slide_->stopAnimation();
    currentView_->setHidden(true);
    scanView_->setFrame(currentView_->frame());
    scanView_->setHidden(false);
    setInputEnabled(scanView_, true);
    currentView_ = scanView_;
}

void QxDuplicateController::showScanView() {
    if (isSliding()) return;
    resultView_->setHidden(true);
    scanView_->setHidden(false);
    scanView_->setFrame(view()->bounds());
}

void QxDuplicateController::showResultView() {
    if (isSliding()) return;
    scanView_->setHidden(true);
    resultView_->setHidden(false);
    resultView_->setFrame(view()->bounds());
}

// --- result view: lists -------------------------------------------------------------------------

QxDuplicateItemPtr QxDuplicateController::selectedGroup() const {
    const ResultWidgets* widgets = builtResult();
    if (!widgets) return nullptr;  // nothing listed, nothing selected
    const QModelIndexList rows = widgets->groupList->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= shownArray_.size()) return nullptr;
    return shownArray_[rows.first().row()];
}

QList<QxCleanDataItemPtr> QxDuplicateController::shownCopies() const {
    const ResultWidgets* widgets = builtResult();
    return widgets ? widgets->copyModel->copies : QList<QxCleanDataItemPtr>();
}

void QxDuplicateController::selectGroupRow(int row) {
    ResultWidgets& ui = result();
    if (row < 0 || row >= shownArray_.size()) {
        ui.groupList->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = ui.groupModel->index(row, 0);
    ui.groupList->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QxDuplicateController::copyListSelectRow(int row) {
    ResultWidgets& ui = result();
    ui.copyList->selectionModel()->setCurrentIndex(ui.copyModel->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool QxDuplicateController::isReloaded() const {
    // Without the lists nothing was reloaded yet and nothing is shown.
    const ResultWidgets* widgets = builtResult();
    const int listed = widgets ? widgets->groupModel->rowCount() : 0;
    return appliedGeneration_ == reloadGeneration_ && listed == shownArray_.size();
}

void QxDuplicateController::listRows(quint64 generation, int rows) {
    ResultWidgets& ui = result();
    ui.groupModel->listUpTo(rows);
    ui.groupList->doItemsLayout();  // the new rows' records made in this turn
    listedHigh_ = std::max(listedHigh_, rows);
    if (rows >= shownArray_.size()) return;
    QPointer<QxDuplicateController> self(this);
    vb::dispatch::asyncMain([self, generation, rows] {
        if (self && self->appliedGeneration_ == generation && self->reloadGeneration_ == generation)
            self->listRows(generation, int(std::min<qsizetype>(rows + kRowsATurn, self->shownArray_.size())));
    });
}

QxDuplicateController::GroupKey QxDuplicateController::keyOf(const QxDuplicateItemPtr& group) {
    GroupKey key{group->itemName(), group->filePath(), 0, 0, group->fileSize()};
    const QList<QxCleanDataItemPtr> copies = group->subItems();
    for (const QxCleanDataItemPtr& c : copies) key.total += c->fileSize();
    key.count = copies.size();
    return key;
}

void QxDuplicateController::ensureKeys() {
    if (groupKeys_.size() == resultArray_.size()) return;
    // Never expected: the keys follow every change of the groups.
    groupKeys_.clear();
    for (const QxDuplicateItemPtr& group : std::as_const(resultArray_)) groupKeys_.append(keyOf(group));
}

void QxDuplicateController::reloadDataView() {
    const quint64 generation = ++reloadGeneration_;
    const QString filter = result().searchField->text().remove(QLatin1Char(' '));
    const int column = duplicateOrderColumn_;
    const bool ascending = isDuplicatAsc_;
    ensureKeys();
    // Snapshots (shared, not copied) of the groups and their keys; neither is
    // changed on the main thread while the queue reads them (a change detaches).
    auto work = [groups = resultArray_, keys = groupKeys_, filter, column, ascending] {
        std::vector<int> shown;
        shown.reserve(size_t(keys.size()));
        for (int i = 0; i < keys.size(); ++i)
            if (filter.isEmpty() || lastComponent(keys[i].path).contains(filter, Qt::CaseSensitive)) shown.push_back(i);
        // The shown groups in parts side by side (a search's whole list comes
        // once its threads are gone): their name keys, then each part sorted,
        // then the sorted parts merged two by two, each merge keeping the
        // order of equal groups as one sort of the whole would.
        const auto size = qsizetype(shown.size());
        const int parts =
            int(std::clamp<qsizetype>(std::min<qsizetype>(size / kGroupsAPart + 1, QThread::idealThreadCount()), 1, 8));
        const auto bound = [&](int part) { return shown.begin() + size * part / parts; };
        // Names by their collation keys, made once per shown group.
        std::vector<std::optional<QCollatorSortKey>> nameKeys(
            column == QxDuplicateController::TitleColumn ? size_t(keys.size()) : 0);
        if (!nameKeys.empty())
            vb::dispatch::parallelFor(parts, [&](int part) {
                QCollator collator;
                collator.setNumericMode(true);
                for (auto i = bound(part); i != bound(part + 1); ++i)
                    nameKeys[size_t(*i)].emplace(collator.sortKey(keys[*i].name));
            });
        const auto before = [&](int ia, int ib) {
            const GroupKey& a = keys[ia];
            const GroupKey& b = keys[ib];
            int c = 0;
            switch (column) {
            case QxDuplicateController::SizeColumn: c = a.total < b.total ? -1 : a.total > b.total ? 1 : 0; break;
            case QxDuplicateController::ChoosedColumn: c = a.count < b.count ? -1 : a.count > b.count ? 1 : 0; break;
            default: c = nameKeys[size_t(ia)]->compare(*nameKeys[size_t(ib)]); break;
            }
            if (!ascending) c = -c;
            if (c == 0) return a.path < b.path;
            return c < 0;
        };
        vb::dispatch::parallelFor(parts, [&](int part) { std::stable_sort(bound(part), bound(part + 1), before); });
        for (int width = 1; width < parts; width *= 2)
            vb::dispatch::parallelFor((parts + 2 * width - 1) / (2 * width), [&](int merge) {
                const int first = merge * 2 * width;
                if (first + width < parts)
                    std::inplace_merge(bound(first), bound(first + width), bound(std::min(first + 2 * width, parts)),
                                       before);
            });
        QList<QxDuplicateItemPtr> out;
        out.reserve(qsizetype(shown.size()));
        for (int i : shown) out << groups[i];
        return out;
    };
    if (resultArray_.size() <= kAsyncReload) return applyReload(generation, work());
    QPointer<QxDuplicateController> self(this);
    vb::dispatch::asyncGlobal([self, generation, work = std::move(work)]() mutable {
        QList<QxDuplicateItemPtr> shown = work();
        vb::dispatch::asyncMain([self, generation, shown = std::move(shown)]() mutable {
            // With the page gone (or a new search begun) this list may be the
            // last hold on its groups.
            if (self)
                self->applyReload(generation, std::move(shown));
            else
                letGo(std::move(shown));
        });
    });
}

void QxDuplicateController::applyReload(quint64 generation, QList<QxDuplicateItemPtr> shown) {
    if (generation != reloadGeneration_) return letGo(std::move(shown));  // a newer request is on its way
    appliedGeneration_ = generation;
    const QxDuplicateItemPtr remembered = selectedGroup();
    const int count = int(shown.size());
    int row = -1;
    if (remembered) row = int(shown.indexOf(remembered));
    // Up to as many rows as the list has had at once before (or a turn's
    // more) now, with the selected group's; the others turn by turn.
    const int listed = std::min(count, std::max({listedHigh_, kRowsATurn, row + 1}));
    QList<QxDuplicateItemPtr> previous;
    ResultWidgets& ui = result();
    ui.groupModel->reset([&] { previous = std::exchange(shownArray_, std::move(shown)); }, listed);
    // Groups a new search or a removal replaced may be held by this list last.
    letGo(std::move(previous));
    listRows(generation, listed);
    {
        const QSignalBlocker quiet(ui.groupList->selectionModel());
        if (row >= 0) selectGroupRow(row);
    }
    reloadDetailDataView(row);
}

void QxDuplicateController::reloadDetailDataView(int row) {
    reloadCopies(row);
    threadLoadQuickLook(row >= 0 && row < shownArray_.size() ? row : -1);
}

void QxDuplicateController::reloadCopies(int row) {
    settleChoices();  // the copies show (and may be ordered by) their choice
    QxDuplicateCopyModel* copyModel = result().copyModel;
    if (row < 0 || row >= shownArray_.size()) {
        copyModel->reset({});
        return;
    }
    const QxDuplicateItemPtr& group = shownArray_[row];
    QList<QxCleanDataItemPtr> copies = group->subItems();
    if (detailOrderColumn_ >= 0) {
        const int column = detailOrderColumn_;
        const bool ascending = isDetailSortAsc_;
        QCollator collator;
        collator.setNumericMode(true);
        std::stable_sort(copies.begin(), copies.end(), [&](const QxCleanDataItemPtr& a, const QxCleanDataItemPtr& b) {
            int c = 0;
            if (column == SelectedColumn)
                c = a->checkStat() > b->checkStat() ? -1 : a->checkStat() < b->checkStat() ? 1 : 0;
            else
                c = collator.compare(a->filePath(), b->filePath());
            if (!ascending) c = -c;
            if (c == 0) return a->filePath() < b->filePath();
            return c < 0;
        });
        group->setSubItems(copies);
    }
    copyModel->reset(copies);
}

void QxDuplicateController::reloadGroupRow(const QxDuplicateItemPtr& group) {
    ResultWidgets& ui = result();
    const qsizetype row = shownArray_.indexOf(group);
    if (row >= 0) ui.groupModel->rowChanged(int(row));
    ui.groupList->viewport()->update();
}

void QxDuplicateController::invalidateCopies() {
    ResultWidgets& ui = result();
    ui.copyModel->refresh();
    ui.copyList->viewport()->update();
}

void QxDuplicateController::groupHeaderClicked(int column) {
    isDuplicatAsc_ = !isDuplicatAsc_;
    duplicateOrderColumn_ = column;
    result().groupList->header()->setSortIndicator(column, isDuplicatAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    reloadDataView();
}

void QxDuplicateController::detailHeaderClicked(int column) {
    ResultWidgets& ui = result();
    if (column == RevealColumn) return;
    isDetailSortAsc_ = !isDetailSortAsc_;
    detailOrderColumn_ = column;
    ui.copyList->header()->setSortIndicator(column, isDetailSortAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    const qsizetype row = shownArray_.indexOf(selectedGroup());
    reloadDetailDataView(int(row));
}

void QxDuplicateController::searchTextAction() {
    reloadDataView();
    if (!selectedGroup()) {
        previewImage_ = QImage();
        previewPath_.clear();
        result().detailImageView->clear();
    }
}

// --- preview --------------------------------------------------------------------------------------

void QxDuplicateController::threadLoadQuickLook(int row) {
    if (!threadStop_) return;  // the running load catches up when it ends
    const QxDuplicateItemPtr group = row >= 0 && row < shownArray_.size() ? shownArray_[row] : nullptr;
    ResultWidgets& ui = result();
    previewImage_ = QImage();
    previewPath_.clear();
    ui.detailImageView->clear();
    if (!group) return;
    ui.quickLookIndicator->setHidden(false);
    threadStop_ = false;
    const QString path = group->filePath();
    const QSize size = ui.detailImageView->size().isEmpty() ? QSize(200, 150) : ui.detailImageView->size();
    const QByteArray host = group->file().hostBytes();
    QPointer<QxDuplicateController> self(this);
    vb::dispatch::asyncGlobal([self, path, host, size, group] {
        QImage picture = vb::ui::thumbnailForFile(path, size, true);
        // Without a thumbnail an existing file shows its icon, drawn here too
        // (from the theme's files: the first would load the icon theme).
        if (picture.isNull() && ::access(host.constData(), F_OK) == 0)
            picture = vb::workspace::iconImageForFile(path, 128);
        vb::dispatch::asyncMain([self, path, group, picture] {
            if (!self) return;
            self->threadStop_ = true;
            const QxDuplicateItemPtr now = self->selectedGroup();
            if (now != group) {
                self->threadLoadQuickLook(now ? int(self->shownArray_.indexOf(now)) : -1);
                return;
            }
            ResultWidgets& shown = self->result();
            shown.quickLookIndicator->setHidden(true);
            self->previewImage_ = picture;
            self->previewPath_ = path;
            shown.detailImageView->setPixmap(QPixmap::fromImage(picture));
        });
    });
}

// --- choosing ------------------------------------------------------------------------------------------

void QxDuplicateController::detailOutlineViewSelected(int row) {
    const QxDuplicateCopyModel* copyModel = result().copyModel;
    settleChoices();
    if (row < 0 || row >= copyModel->copies.size()) return;
    const QxDuplicateItemPtr group = selectedGroup();
    if (!group) return;
    const QxCleanDataItemPtr copy = copyModel->copies[row];
    if (copy->checkStat() != 0) {
        copy->setCheckStat(0);
    } else if (chosenCount(group) == group->subItems().size() - 1) {
        // The last copy left: only through the alert.
        alertCopy_ = copy;
        alertGroup_ = group;
        if (!alert_) {
            alert_ = new vb::ui::Window(QRectF(0, 0, 420, 150), vb::ui::TitledWindowMask);
            alertText_ = new QLabel(alert_->contentView());
            alertText_->setWordWrap(true);
            alertText_->setGeometry(20, 16, 380, 70);
            auto* close = new QPushButton(text("Cleaner-2-53"), alert_->contentView());
            close->setGeometry(200, 104, 100, 28);
            auto* sure = new QPushButton(text("Cleaner-2-54"), alert_->contentView());
            sure->setGeometry(306, 104, 100, 28);
            connect(close, &QPushButton::clicked, this, [this] { closeAlertWindow(); });
            connect(sure, &QPushButton::clicked, this, [this] { sureAlertWindow(); });
        }
        alertText_->setText(text("Cleaner-2-55"));
        auto* window = view() ? dynamic_cast<vb::ui::Window*>(view()->window()) : nullptr;
        if (window)
            window->beginSheet(alert_);
        else
            alert_->orderFront();
        invalidateCopies();
        return;
    } else {
        copy->setCheckStat(1);
    }
    reloadGroupRow(group);
    invalidateCopies();
}

void QxDuplicateController::sureAlertWindow() {
    settleChoices();
    if (!alertCopy_) return;
    alertCopy_->setCheckStat(1);
    const QxDuplicateItemPtr group = alertGroup_;
    closeAlertWindow();
    reloadGroupRow(group);
    invalidateCopies();
}

void QxDuplicateController::closeAlertWindow() {
    alertCopy_.reset();
    alertGroup_.reset();
    if (!alert_) return;
    if (alert_->sheetParent())
        alert_->sheetParent()->endSheet(alert_);
    else
        alert_->orderOut();
}

void QxDuplicateController::stateAction() {
    settleChoices();
    const QxDuplicateItemPtr group = selectedGroup();
    if (!group) return;
    const QList<QxCleanDataItemPtr> copies = group->subItems();
    if (chosenCount(group) != 0) {
        for (const QxCleanDataItemPtr& c : copies) c->setCheckStat(0);
    } else {
        for (const QxCleanDataItemPtr& c : copies) c->setCheckStat(1);
        if (!copies.isEmpty()) copies.first()->setCheckStat(0);
    }
    reloadGroupRow(group);
    invalidateCopies();
}

void QxDuplicateController::totalCheckAction() {
    ResultWidgets& ui = result();
    settleChoices();
    const bool on = ui.checkButton->isChecked();
    // The rows in sight and the selected group at once; then every shown group
    // in slices (a hundred thousand groups take longer than a frame).
    const auto [first, last] = rowsInSight();
    for (int r = first; r <= last; ++r) checkAllGroup(shownArray_[r], on);
    const QxDuplicateItemPtr selected = selectedGroup();
    if (selected) checkAllGroup(selected, on);
    // Neither the group order nor the filter reads the choice: the shown rows
    // stay as they are and only their chosen counts change. The copies of the
    // selected group are listed again, as their order may read the choice.
    choicesInSightChanged();
    if (selected) {
        const QModelIndexList chosenRows = ui.groupList->selectionModel()->selectedRows();
        reloadCopies(chosenRows.isEmpty() ? -1 : chosenRows.first().row());
    } else {
        reloadCopies(-1);
    }
    choicePass_ = std::make_unique<ChoicePass>();
    choicePass_->groups = shownArray_;
    choicePass_->on = on;
    choicePass_->id = ++passIds_;
    runChoicePass(false);
}

void QxDuplicateController::setSliceBudget(std::chrono::microseconds budget) { sliceBudget = budget.count(); }

void QxDuplicateController::settleChoices() {
    if (choicePass_) runChoicePass(true);
    if (gathering_) runGathering(true);
}

void QxDuplicateController::runChoicePass(bool toEnd) {
    if (!choicePass_) return;
    ChoicePass& pass = *choicePass_;
    const QxDuplicateItemPtr* groups = pass.groups.constData();
    const bool on = pass.on;
    if (!runSlice(pass.next, pass.groups.size(), toEnd, [&](qsizetype i) { checkAllGroup(groups[i], on); })) {
        QPointer<QxDuplicateController> self(this);
        vb::dispatch::asyncMain([self, id = pass.id] {
            if (self && self->choicePass_ && self->choicePass_->id == id) self->runChoicePass(false);
        });
        return;
    }
    letGo(std::move(pass.groups));
    choicePass_.reset();
    choicesInSightChanged();
    invalidateCopies();
}

std::pair<int, int> QxDuplicateController::rowsInSight() {
    const QTreeView* groups = result().groupList;
    const int rows = int(shownArray_.size());
    const int height = groups->viewport()->height();
    const QModelIndex top = groups->indexAt(QPoint(1, 1));
    const QModelIndex bottom = groups->indexAt(QPoint(1, std::max(1, height - 2)));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : first + 100;
    return {first, std::min(last, rows - 1)};
}

void QxDuplicateController::choicesInSightChanged() {
    // The chosen counts are no data of the model: the pill cell reads them as
    // it draws a row, so the rows in sight are drawn again and that is all (a
    // change of the model's data would have the list measure its top row
    // again).
    result().groupList->viewport()->update();
}

void QxDuplicateController::realInFinder(int row) {
    const QList<QxCleanDataItemPtr> copies = shownCopies();  // none before the lists are made
    if (row < 0 || row >= copies.size()) return;
    vb::workspace::revealPath(copies[row]->filePath());
}

void QxDuplicateController::detailOutlineViewDoubleAction(int row, int column) {
    const QList<QxCleanDataItemPtr> copies = shownCopies();  // none before the lists are made
    if (column != PathColumn || row < 0 || row >= copies.size()) return;
    vb::workspace::openFile(copies[row]->filePath());
}

// --- removal ----------------------------------------------------------------------------------------

void QxDuplicateController::runGathering(bool toEnd) {
    if (!gathering_) return;
    Gathering& gather = *gathering_;
    const QxDuplicateItemPtr* groups = gather.groups.constData();
    // Whether a copy may go depends on its folder alone: each folder is asked
    // once, however many chosen copies it holds.
    const auto step = [&](qsizetype i) {
        const QxDuplicateItemPtr& group = groups[i];
        const QList<QxCleanDataItemPtr> copies = group->subItems();
        for (const QxCleanDataItemPtr& copy : copies) {
            if (copy->checkStat() != 1) continue;
            QByteArray host = copy->hostPathBytes();
            const QByteArray folder = host.left(std::max<qsizetype>(host.lastIndexOf('/'), 0));
            auto known = gather.deletable.constFind(folder);
            if (known == gather.deletable.constEnd())
                known = gather.deletable.insert(folder, services_.isDeletable(host));
            if (!*known) continue;
            gather.paths << std::move(host);
            gather.found << copy->file().found;
            pending_ << Pending{group, copy, i};
        }
        if (group->checkStat() != 0) group->setCheckStat(0);
    };
    if (!runSlice(gather.next, gather.groups.size(), toEnd, step)) {
        QPointer<QxDuplicateController> self(this);
        vb::dispatch::asyncMain([self, id = gather.id] {
            if (self && self->gathering_ && self->gathering_->id == id) self->runGathering(false);
        });
        return;
    }
    gatheringEnded();
}

void QxDuplicateController::gatheringEnded() {
    const QList<QByteArray> paths = std::move(gathering_->paths);
    const QList<vb::removal::Identity> found = std::move(gathering_->found);
    letGo(std::move(gathering_->groups));
    gathering_.reset();
    if (paths.isEmpty()) {
        result().checkButton->setChecked(false);
        reloadDataView();
        return;
    }
    const int mode = defaults_.integerForKey(QxKey::SettingCleanupLocationFlag) == 1 ? 0 : 2;
    services_.startClean(paths, found, std::make_shared<Remover>(QPointer<QxDuplicateController>(this)), mode);
    setCurrentDisplayStat(4);
}

void QxDuplicateController::removeResult() {
    std::weak_ptr<int> alive = alive_;
    services_.showRemoveFilesWnd([this, alive](bool sure) {
        if (!alive.lock() || !sure) return;
        settleChoices();
        // The chosen copies of every group (also those the search hides) are
        // gathered in slices; the removal starts when they are.
        pending_.clear();
        gathering_ = std::make_unique<Gathering>();
        gathering_->groups = resultArray_;
        gathering_->id = ++passIds_;
        runGathering(false);
    });
}

void QxDuplicateController::cleanEnd(const QxCleanReport& report) {
    // Copies leave their groups as the removal reports them: removed or
    // missing ones go, failed ones stay chosen, untouched ones stay. The
    // copies were gathered group after group in the list's order, each with
    // its group's place: only those groups are looked at, not the whole list.
    struct Touched {
        qsizetype index;
        QxDuplicateItem* group;
        QList<QxCleanDataItemPtr> gone;
    };
    std::vector<Touched> touched;
    for (qsizetype i = 0; i < report.results.size() && i < pending_.size(); ++i) {
        if (report.results[i].state == QxCleanPathResult::State::Failed) continue;
        const Pending& p = pending_[i];
        if (touched.empty() || touched.back().group != p.group.get()) touched.push_back({p.index, p.group.get(), {}});
        touched.back().gone << p.copy;
    }
    // The list only grows while a removal runs (a late report of the search
    // appends): each group is still at its place.
    const qsizetype count = resultArray_.size();
    std::erase_if(touched, [&](const Touched& t) {
        const bool there = t.index < count && resultArray_.at(t.index).get() == t.group;
        Q_ASSERT(there);
        return !there;
    });
    // Only the groups the removal changed get new keys. The lists are
    // compacted in place by moves: the groups and keys that stay are not
    // copied (a copy would touch every group's and every name's count).
    ensureKeys();
    QList<QxDuplicateItemPtr> left;
    std::vector<qsizetype> leaving;  // ascending
    if (!touched.empty()) {
        QxDuplicateItemPtr* groups = resultArray_.data();
        GroupKey* keys = groupKeys_.data();
        for (const Touched& t : touched) {
            const QxDuplicateItemPtr& group = groups[t.index];
            QList<QxCleanDataItemPtr> copies = group->subItems();
            copies.removeIf([&](const QxCleanDataItemPtr& c) { return t.gone.contains(c); });
            group->setSubItems(copies);
            if (copies.size() > 1)
                keys[t.index] = keyOf(group);
            else
                leaving.push_back(t.index);
        }
        if (!leaving.empty()) {
            qsizetype kept = leaving.front();
            auto next = leaving.begin();
            for (qsizetype i = kept; i < count; ++i) {
                if (next != leaving.end() && *next == i) {
                    left << std::move(groups[i]);
                    ++next;
                    continue;
                }
                groups[kept] = std::move(groups[i]);
                keys[kept] = std::move(keys[i]);
                ++kept;
            }
            resultArray_.resize(kept);
            groupKeys_.resize(kept);
        }
    }
    pending_.clear();
    // The groups that left are let go of off the main thread.
    if (!left.isEmpty()) vb::dispatch::asyncGlobal([left = std::move(left)]() mutable { left.clear(); });
    result().checkButton->setChecked(false);
    reloadDataView();
    setCurrentDisplayStat(5);
}

void QxDuplicateController::animationWaitingView() {
    ResultWidgets& ui = result();
    if (!ui.waitingView->isHidden()) return;
    ui.waitingView->setHidden(false);
    QRectF frame = ui.splitView->frame();
    frame.setHeight(frame.height() - kWaitingHeight);
    vb::ui::animateFrame(ui.splitView, frame, kWaitingSeconds, vb::ui::AnimationCurve::EaseIn);
}

void QxDuplicateController::resetWaitingView(bool animate) {
    ResultWidgets& ui = result();
    if (ui.waitingView->isHidden()) return;
    ui.waitingView->setHidden(true);
    ui.progress->setValue(0);
    QRectF frame = ui.splitView->frame();
    frame.setHeight(frame.height() + kWaitingHeight);
    if (animate)
        vb::ui::animateFrame(ui.splitView, frame, kWaitingSeconds, vb::ui::AnimationCurve::EaseIn);
    else
        ui.splitView->setFrame(frame);
}

void QxDuplicateController::backScanViewAction() {
    resetWaitingView(false);
    previousAnimationView(true);
    showScanView();
}
