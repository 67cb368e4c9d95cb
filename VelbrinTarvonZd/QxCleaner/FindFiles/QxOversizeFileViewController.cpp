/*
 * Draws a flat result list with its side panel and turns clicks into calls on list_, which holds
 * the rows, their order and the ticks. Widgets are built on the first call of view(), and the
 * model reads list_ directly, without a copy of its own. Changes come back through one callback,
 * listChanged, which updates the model first and then the widgets; reloadPending_, set before a
 * reload, header sort or search, tells it to start again at the first row. Previews are made one
 * at a time on a background queue and delivered on the main thread, where threadStop_ marks
 * whether one is running. Deletion and leaving the page are passed to the delegate.
 */
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileViewController.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

#include "QxCell/QxOutlineCursor.h"
#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxController/QxBackgroundView.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/thumbnail.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// The text of `format` with its first "%ld" (or "%d") replaced by the number.
QString withCount(const QString& format, std::int64_t count) {
    // The specifiers are tried in this order and the function returns after one replacement, so
    // "%d of %ld" with 7 gives "%d of 7". A format with none of them comes back unchanged.
    QString out = format;
    for (const char* spec : {"%ld", "%lld", "%d"}) {
        const qsizetype at = out.indexOf(QLatin1String(spec));
        if (at >= 0) return out.replace(at, qsizetype(std::strlen(spec)), QString::number(qlonglong(count)));
    }
    return out;
}

// Title keys of the kind buttons. Kinds count from 1 and arrays from 0, so kind 3 uses entry 2;
// the widget arrays of the controller follow the same rule.
const char* const kKindKeys[5] = {"Cleaner-10-13", "Cleaner-10-14", "Cleaner-10-15", "Cleaner-10-16", "Cleaner-10-17"};

// Root view of the page. It reports flipped coordinates, matching the layout in buildView, where y
// grows downwards from the top edge.
class FlippedView : public vb::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// The icon of the rows of a file type (an extension, lower case; none: plain
// data), drawn from the theme's files so that it may be drawn on any thread.
QImage typeIcon(const QString& ext) {
    return vb::workspace::iconImageForFileType(ext.isEmpty() ? QStringLiteral("public.data") : ext, 16);
}

}  // namespace

// --- spinner ---

QxSpinnerView::QxSpinnerView(const QRectF& frame, QWidget* parent) : View(frame, parent) { hide(); }

// The animation's callback holds a plain pointer to this view, so it has to be stopped before the
// view goes away.
QxSpinnerView::~QxSpinnerView() { stopAnimation(); }

// Shows the view even when it is already turning, but then keeps the running animation, so
// repeated starts neither restart the phase nor stack up animations.
void QxSpinnerView::startAnimation() {
    show();
    if (spin_ && spin_->isAnimating()) return;
    auto spin = vb::ui::RepeatingAnimation::create(1.0, [this](double phase) {
        phase_ = phase;
        setNeedsDisplay();
    });
    spin->setContext(this);
    spin_ = spin;
    spin_->startAnimation();
}

// May be called without a running animation. The phase goes back to 0, so the next start begins
// with the first spoke leading.
void QxSpinnerView::stopAnimation() {
    if (spin_) spin_->stopAnimation();
    spin_.reset();
    phase_ = 0;
    hide();
}

bool QxSpinnerView::isSpinning() const { return spin_ && spin_->isAnimating(); }

void QxSpinnerView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF r = qtRect(bounds());
    const qreal radius = std::min(r.width(), r.height()) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    const int spokes = 12;
    // Turns the phase into the number of the brightest spoke: 0.5 gives 6. The remainder brings a
    // phase of exactly 1.0 back to spoke 0 instead of 12.
    const int lead = int(std::floor(phase_ * spokes)) % spokes;
    for (int i = 0; i < spokes; ++i) {
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        // Steps this spoke lies behind the leading one, with 12 added to keep the value from going
        // negative. With lead 6, spoke 5 has age 1 and alpha 0.93, while spoke 7 has age 11 and
        // alpha 0.23, which makes the fading tail.
        const int age = (lead - i + spokes) % spokes;
        QColor c(0x50, 0x5a, 0x66);
        c.setAlphaF(1.0 - 0.07 * age);
        painter.setPen(QPen(c, std::max(1.5, radius / 5), Qt::SolidLine, Qt::RoundCap));
        const QPointF centre = r.center();
        painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.45,
                         centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.9);
    }
}

// --- model ---

QxOversizeFileModel::QxOversizeFileModel(QxOversizeFileList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

// A valid parent means a child level, which a flat table does not have, so the answer there is 0.
int QxOversizeFileModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(list_.count()); }

int QxOversizeFileModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

// Reads the row from list_ at each call, so nothing here needs refreshing when the list changes.
// An index past the present end, such as one kept from a longer list, gets an empty value instead
// of reading out of range.
QVariant QxOversizeFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.count()) return {};
    const QxOversizeRow& row = *list_.rows()[index.row()];
    switch (role) {
    case Qt::CheckStateRole:
        if (index.column() == CheckColumn) return row.item->isSelected() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return QStringLiteral("  %1").arg(row.name);
        case SizeColumn: return stringFromFileSize(row.item->fileSize());
        case AgeColumn: {
            // A set `now` fixes the reference time; otherwise the clock is read at each call, so
            // the ages move on with repaints.
            const QDateTime at = now.isValid() ? now : QDateTime::currentDateTime();
            const std::int64_t n = QxOversizeFileList::ageCount(row.item->contentChangeDate(), at, list_.dateUnit());
            return withCount(text(list_.dateUnit() == 1 ? "Cleaner-11-21" : "Cleaner-11-22"), n);
        }
        default: return {};
        }
    case Qt::DecorationRole: {
        if (index.column() != NameColumn) return {};
        // One icon per extension: the type decides it, and a list may hold
        // a hundred thousand rows. Drawn from the theme's files rather than
        // through Qt's icon theme, whose first use reads the whole theme
        // index on the main thread.
        const qsizetype dot = row.name.lastIndexOf(QLatin1Char('.'));
        // A leading dot does not start an extension: ".profile" has its dot at 0 and gets the
        // plain icon, as does a name with no dot. "a.tar.GZ" gives "gz", and a name ending in a
        // dot gives an empty extension, hence the plain icon too.
        const QString ext = dot > 0 ? row.name.mid(dot + 1).toLower() : QString();
        auto it = icons_.find(ext);
        // The cache is mutable because data() is const. It is keyed by the lower-case extension
        // and is not cleared when the list changes, since the icon depends on the extension alone.
        if (it == icons_.end()) it = icons_.insert(ext, QIcon(QPixmap::fromImage(typeIcon(ext))));
        return *it;
    }
    case Qt::ToolTipRole: return row.item->displayPath();
    default: return {};
    }
}

// Accepts a new check state in the check column and refuses other edits; an invalid index has
// column -1 and is refused by the same test. Any value other than Qt::Checked unticks the row.
bool QxOversizeFileModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != CheckColumn || index.row() >= list_.count()) return false;
    list_.setTicked(index.row(), value.toInt() == Qt::Checked);
    // The tick is already stored in list_, so views that read back now see the new state. onTicked
    // follows and lets the controller recompute the check-all box.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(3));
    if (onTicked) onTicked();
    return true;
}

Qt::ItemFlags QxOversizeFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without this flag the view would not turn clicks on the box into setData calls.
    if (index.column() == CheckColumn) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant QxOversizeFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NameColumn: return text("Cleaner-10-21");
    case SizeColumn: return text("Cleaner-10-22");
    case AgeColumn: return text("Cleaner-10-23");
    default: return QString();
    }
}

// Called after list_ has changed. A reset makes views drop all they know, while the other path
// announces a new layout only.
void QxOversizeFileModel::listChanged(bool reset) {
    if (reset) {
        beginResetModel();
        endResetModel();
        return;
    }
    emit layoutAboutToBeChanged();
    // The selection is taken again by the view's owner; no index survives.
    const QModelIndexList persistent = persistentIndexList();
    // Maps each persistent index to an invalid one. Left as they were, they would point at row
    // numbers that may now hold other files.
    changePersistentIndexList(persistent, QModelIndexList(persistent.size()));
    emit layoutChanged();
}

void QxOversizeFileModel::ticksChanged() {
    // With no rows the last index would be row -1, which is not a valid range to announce.
    if (list_.count() == 0) return;
    emit dataChanged(index(0, CheckColumn), index(int(list_.count()) - 1, CheckColumn), {Qt::CheckStateRole});
}

// --- the list's view ---

QxOversizeListView::QxOversizeListView(QWidget* parent) : QTableView(parent) {
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // The name column stretches to take the width the other columns leave, so there is nothing to
    // scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// --- controller ---

QxOversizeFileViewController::QxOversizeFileViewController(QObject* parent)
    : QxOversizeFileViewController(Services{}, parent) {}

// list_ is built from services_.runner, not from the parameter, which has been moved from by then.
// This relies on services_ being declared before list_ in the class. Empty thumbnail and reveal
// services are then replaced by the platform's.
QxOversizeFileViewController::QxOversizeFileViewController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), list_(services_.runner) {
    if (!services_.thumbnail)
        services_.thumbnail = [](const QString& path, const QSize& size) {
            return vb::ui::thumbnailForFile(path, size, true);
        };
    if (!services_.reveal) services_.reveal = [](const QString& path) { vb::workspace::revealPath(path); };
    model_ = new QxOversizeFileModel(list_, this);
    model_->onTicked = [this] { refreshCheckAll(); };
    list_.setChanged([this](bool reset) { listChanged(reset); });
    // The theme's folders and the type table are read on first use: here,
    // off the main thread, rather than by the list's first paint.
    vb::dispatch::asyncGlobal([] { typeIcon(QString()); });
}

QxOversizeFileViewController::~QxOversizeFileViewController() {
    // Cut first, so that the list cannot call into a controller that is being destroyed. The view
    // goes next, while list_ still exists; the model, a child object, is deleted only after list_
    // is gone and must have no view reading it by then.
    list_.setChanged({});
    delete view_.data();
}

vb::ui::View* QxOversizeFileViewController::view() {
    if (!view_) buildView();
    return view_;
}

// Kinds run from 1 to 5; any other number gives null. Before the view is built the answer is null
// for valid kinds as well.
QPushButton* QxOversizeFileViewController::kindButton(int kind) const {
    return kind >= 1 && kind <= 5 ? kindButtons_[kind - 1] : nullptr;
}
QLabel* QxOversizeFileViewController::kindTextField(int kind) const {
    return kind >= 1 && kind <= 5 ? kindTexts_[kind - 1] : nullptr;
}
QxBackgroundView* QxOversizeFileViewController::kindProgressBar(int kind) const {
    return kind >= 1 && kind <= 5 ? kindBars_[kind - 1] : nullptr;
}

// Creates the page and connects its widgets. The numbers are for a page of 600 by 368: the list
// spans x 16 to 396, and the side panel starts at 408.
void QxOversizeFileViewController::buildView() {
    const qreal W = 600, H = 368;
    auto* page = new FlippedView(QRectF(0, 0, W, H), nullptr);
    page->setBackgroundColor(Qt::white);
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    view_ = page;

    oversizeTitleTextView_ = new QLabel(page);
    oversizeTitleTextView_->setGeometry(16, 8, 380, 30);
    oversizeTitleTextView_->setTextFormat(Qt::RichText);
    oversizeTitleTextView_->setAttribute(Qt::WA_TranslucentBackground);

    searchField_ = new QLineEdit(page);
    searchField_->setGeometry(int(W) - 196, 11, 180, 24);
    searchField_->setPlaceholderText(text("Cleaner-10-20"));
    searchField_->setClearButtonEnabled(true);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& t) { searchAction(t); });

    listView_ = new QxOversizeListView(page);
    listView_->setGeometry(16, 44, int(W) - 220, int(H) - 96);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setIconSize(QSize(16, 16));
    listView_->setFont(vb::ui::look::font(12));
    {
        // Every row as high as a row of text with its icon.
        QStyleOptionViewItem option;
        option.initFrom(listView_);
        option.font = listView_->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.decorationSize = listView_->iconSize();
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        option.text = QStringLiteral("Xg");
        const int height =
            listView_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), listView_).height();
        // The minimum is lowered first so that the style's own minimum does not keep rows higher
        // than the measured text and icon.
        listView_->verticalHeader()->setMinimumSectionSize(1);
        listView_->verticalHeader()->setDefaultSectionSize(height);
    }
    // The model has to be set before the lines below: without it the header has no sections to
    // size, and there is no selection model to connect to.
    listView_->setModel(model_);
    listView_->header()->setSectionsMovable(false);
    listView_->header()->setSectionsClickable(true);
    listView_->header()->setSortIndicatorShown(true);
    listView_->header()->setStretchLastSection(false);
    listView_->header()->setSectionResizeMode(QxOversizeFileModel::CheckColumn, QHeaderView::Fixed);
    listView_->header()->setSectionResizeMode(QxOversizeFileModel::NameColumn, QHeaderView::Stretch);
    listView_->header()->resizeSection(QxOversizeFileModel::CheckColumn, 28);
    QxOutlineCursor::install(listView_);
    listView_->header()->resizeSection(QxOversizeFileModel::SizeColumn, 90);
    listView_->header()->resizeSection(QxOversizeFileModel::AgeColumn, 90);
    connect(listView_->header(), &QHeaderView::sectionClicked, this, [this](int s) { sortByHeader(s); });
    connect(listView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The current index becomes invalid when the list empties or is reset, and then
                // there is no row to preview.
                if (current.isValid()) threadLoadQuickLook(current.row());
            });
    connect(listView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { realInFinder(i.row()); });

    const qreal side = W - 192;
    iconView_ = new QLabel(page);
    iconView_->setGeometry(int(side) + 24, 44, 128, 128);
    iconView_->setAlignment(Qt::AlignCenter);
    // Centred on the preview: the icon spans 432 to 560 and 44 to 172, with its middle at (496,
    // 108), and this 24-point square starts at (484, 96).
    quickLookIndicator_ = new QxSpinnerView(QRectF(side + 76, 96, 24, 24), page);

    for (int kind = 1; kind <= 5; ++kind) {
        // Rows of the side panel are 26 apart: kind 1 at 184, kind 5 at 288. The bar sits 19 below
        // its button, so the last one ends at 312.
        const int y = 184 + (kind - 1) * 26;
        auto* button = new QPushButton(text(kKindKeys[kind - 1]), page);
        button->setFlat(true);
        button->setGeometry(int(side), y, 96, 18);
        button->setStyleSheet(QStringLiteral("text-align: left; color: #2a6f80;"));
        connect(button, &QPushButton::clicked, this, [this, kind] { buttonAction(kind); });
        kindButtons_[kind - 1] = button;
        auto* count = new QLabel(QStringLiteral("0"), page);
        count->setGeometry(int(side) + 100, y, 72, 18);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kindTexts_[kind - 1] = count;
        auto* bar = new QxBackgroundView(QRectF(side + 4, y + 19, 168, 5), page);
        bar->setBgImage(
            vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("findFiles_progressBar_bg"), 2.0));
        bar->setMiddleImage(
            vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("findFiles_progressBar"), 2.0));
        bar->setPercentage(0);
        kindBars_[kind - 1] = bar;
    }

    selectAllButton_ = new QCheckBox(text("Cleaner-10-24"), page);
    // Needed to show the mixed state. It also makes Qt step through three states on a click, which
    // clickedAllAction overrides from the list.
    selectAllButton_->setTristate(true);
    selectAllButton_->setCheckState(Qt::Unchecked);
    selectAllButton_->setGeometry(20, int(H) - 42, 160, 24);
    // `clicked` is emitted for the user's clicks but not for setCheckState, so refreshCheckAll can
    // set the box without triggering this action.
    connect(selectAllButton_, &QCheckBox::clicked, this, [this] { clickedAllAction(); });

    backButton_ = new QPushButton(text("Cleaner-10-18"), page);
    backButton_->setGeometry(int(W) - 220, int(H) - 44, 96, 28);
    connect(backButton_, &QPushButton::clicked, this, [this] { cancelAction(); });
    cleanButton_ = new QPushButton(text("Cleaner-10-19"), page);
    cleanButton_->setGeometry(int(W) - 116, int(H) - 44, 100, 28);
    cleanButton_->setDefault(true);
    connect(cleanButton_, &QPushButton::clicked, this, [this] { cleanAction(); });
    displayBigOrOldFile(true);
}

// Exactly one of the size and age columns is shown. The early return covers calls made before the
// list view exists.
void QxOversizeFileViewController::displayBigOrOldFile(bool big) {
    if (!listView_) return;
    listView_->setColumnHidden(QxOversizeFileModel::SizeColumn, !big);
    listView_->setColumnHidden(QxOversizeFileModel::AgeColumn, big);
}

void QxOversizeFileViewController::reloadData(const QList<QxFindItemPtr>& items, bool big, std::int64_t unit) {
    // Builds the widgets if needed, since the list's change report ends in listChanged, which uses
    // them.
    view();
    displayBigOrOldFile(big);
    // Set before the list is called, so that it is in place whenever the change report arrives.
    reloadPending_ = true;
    list_.reloadData(items, big, unit);
}

void QxOversizeFileViewController::reloadPreparedData(bool big, std::int64_t unit) {
    view();
    displayBigOrOldFile(big);
    reloadPending_ = true;
    list_.reloadPreparedData(big, unit);
}

// The one place where a change of list_ reaches the screen. The model goes first, because
// selecting a row below needs indexes of the new layout.
void QxOversizeFileViewController::listChanged(bool reset) {
    const QString keep = previewPath_;
    model_->listChanged(reset);
    // The exchange stands on the left so that it runs even for a reset. With `reset` first, the
    // flag would survive a reset, and a later change without one would jump back to the first row.
    if (std::exchange(reloadPending_, false) || reset) {
        reloadDataAction();
        categoriesShowData();
    } else {
        listView_->viewport()->update();
    }
    refreshIndicators();
    refreshCheckAll();
    (void)keep;
}

void QxOversizeFileViewController::reloadDataAction() {
    displayTitleValues(list_.count());
    if (list_.count() > 0) {
        // Moving to row 0 starts the preview through currentRowChanged, but that signal stays
        // silent if row 0 was already current; the direct call covers this case. If the signal did
        // start a preview, the second call returns at once.
        listView_->setCurrentIndex(model_->index(0, QxOversizeFileModel::NameColumn));
        threadLoadQuickLook(0);
    }
}

// Needs either no runs or at least two. The first run is taken to start at 0 with one plain
// character after it: with runs 0 to 5 and 6 to 9, character 5 and everything from 9 on stay
// unstyled.
void QxOversizeFileViewController::displayTitleValues(std::int64_t count) {
    headline_ = withCount(text(list_.isBig() ? "Cleaner-11-5" : "Cleaner-11-20"), count);
    const QList<QxHeadlineRun> runs = qxHeadlineRuns(headline_, count);
    if (runs.isEmpty()) {
        oversizeTitleTextView_->setText(headline_.toHtmlEscaped());
        return;
    }
    // Passing the colour and the text in one arg() call fills both places in a single pass, so a
    // "%2" inside the headline is not taken for a placeholder. The text is escaped because the
    // label shows rich text.
    const auto span = [this](const QxHeadlineRun& run) {
        return QStringLiteral("<span style=\"font-size:%1pt; color:%2\">%3</span>")
            .arg(run.pointSize)
            .arg(run.colour.name(), headline_.mid(run.start, run.length).toHtmlEscaped());
    };
    const qsizetype afterCount = runs[1].start + runs[1].length;
    oversizeTitleTextView_->setText(span(runs[0]) + headline_.mid(runs[0].length, 1).toHtmlEscaped() + span(runs[1]) +
                                    headline_.mid(afterCount).toHtmlEscaped());
}

void QxOversizeFileViewController::categoriesShowData() {
    for (int kind = 1; kind <= 5; ++kind) {
        kindTexts_[kind - 1]->setText(QString::number(list_.kindCount(kind)));
        kindBars_[kind - 1]->setPercentage(list_.kindShare(kind));
        kindBars_[kind - 1]->setNeedsDisplay();
    }
}

// Takes the box from the list's state instead of tracking clicks. The remove button depends on
// removing_ alone; whether anything is ticked is tested in cleanAction.
void QxOversizeFileViewController::refreshCheckAll() {
    if (!selectAllButton_) return;
    switch (list_.checkAllState()) {
    case QxOversizeFileList::Off: selectAllButton_->setCheckState(Qt::Unchecked); break;
    case QxOversizeFileList::On: selectAllButton_->setCheckState(Qt::Checked); break;
    case QxOversizeFileList::Mixed: selectAllButton_->setCheckState(Qt::PartiallyChecked); break;
    }
    cleanButton_->setEnabled(!removing_);
}

void QxOversizeFileViewController::refreshIndicators() {
    QHeaderView* header = listView_->header();
    const QxOversizeFileList::Column columns[] = {QxOversizeFileList::NameColumn, QxOversizeFileList::SizeColumn,
                                                  QxOversizeFileList::AgeColumn};
    // The first column that reports a direction gets the arrow. If none does, the header keeps the
    // arrow it has.
    for (QxOversizeFileList::Column c : columns)
        if (const std::optional<bool> ascending = list_.indicatorAscending(c)) {
            // The list numbers its columns without the check box, so they are one lower than the
            // header's sections; sortByHeader subtracts the same 1.
            header->setSortIndicator(int(c) + 1, *ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
}

void QxOversizeFileViewController::sortByHeader(int section) {
    if (section == QxOversizeFileModel::CheckColumn) {
        // Qt moves the arrow to a clicked section by itself. The check column does not sort, so
        // the arrow is put back on the column that does.
        refreshIndicators();
        return;
    }
    reloadPending_ = true;  // the first row is selected again, as after a reload
    list_.sortByColumn(QxOversizeFileList::Column(section - 1));
    refreshIndicators();
}

void QxOversizeFileViewController::buttonAction(int kind) { list_.sortByKind(kind); }

void QxOversizeFileViewController::clickedAllAction() {
    const Qt::CheckState shown = selectAllButton_->checkState();
    // The box has already moved on from the state the user clicked; the
    // state before the click decides.
    const QxOversizeFileList::CheckState before = list_.checkAllState();
    (void)shown;
    // With everything ticked the list is asked for Off, with nothing ticked for On, and a mixed
    // state is passed on as Mixed. The list decides the resulting ticks, and the box is then set
    // from what it reports.
    const QxOversizeFileList::CheckState next =
        list_.clickedAll(before == QxOversizeFileList::Mixed ? QxOversizeFileList::Mixed
                         : before == QxOversizeFileList::On  ? QxOversizeFileList::Off
                                                             : QxOversizeFileList::On);
    (void)next;
    model_->ticksChanged();
    refreshCheckAll();
}

void QxOversizeFileViewController::cleanAction() {
    // A click does nothing during a removal, without ticks or without a delegate. The files are
    // not removed here; the result comes back through removalEnded.
    if (removing_ || !list_.anyTicked() || !delegate_) return;
    delegate_->deleteBigOrOldFileAction();
}

void QxOversizeFileViewController::cancelAction() {
    // The delegate is asked last, so it is not called during a removal. If it declines to go back,
    // the search text, the box and the kind order stay as they are.
    if (removing_ || !delegate_ || !delegate_->returnOriginalView()) return;
    selectAllButton_->setCheckState(Qt::Unchecked);
    // Clearing the field would otherwise emit textChanged and start a filter through searchAction.
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
    list_.resetKindSort();
}

void QxOversizeFileViewController::searchAction(const QString& t) {
    reloadPending_ = true;
    list_.filter(t);
}

void QxOversizeFileViewController::realInFinder(int row) {
    if (row < 0 || row >= list_.count()) return;
    services_.reveal(list_.rows()[row]->item->displayPath());
}

void QxOversizeFileViewController::selectRow(int row) {
    if (row < 0 || row >= list_.count()) return;
    // Changing the current row also starts the preview, through the connection made in buildView.
    listView_->setCurrentIndex(model_->index(row, QxOversizeFileModel::NameColumn));
}

// Gives -1 when there is no view yet or no current row; threadLoadQuickLook accepts that value and
// does nothing.
int QxOversizeFileViewController::selectedRow() const {
    const QModelIndex current = listView_ ? listView_->currentIndex() : QModelIndex();
    return current.isValid() ? current.row() : -1;
}

void QxOversizeFileViewController::setRemoving(bool removing) {
    // Stored before the check for the buttons, so the state is kept even when the view has not
    // been built.
    removing_ = removing;
    if (!cleanButton_) return;
    cleanButton_->setEnabled(!removing);
    backButton_->setEnabled(!removing);
}

void QxOversizeFileViewController::removalEnded(const QList<QxOversizeRowPtr>& rows,
                                                const QList<QxOversizeFileList::Outcome>& outcomes) {
    setRemoving(false);
    list_.applyRemoval(rows, outcomes);
    // Called directly because listChanged renews the kind counts and bars only on a reset or a
    // pending reload.
    categoriesShowData();
}

QImage QxOversizeFileViewController::previewImage() const {
    return iconView_ ? iconView_->pixmap().toImage() : QImage();
}

// Loads one preview at a time. If row 3 is loading while the user moves to 7 and then 9, both
// calls return here; when 3 is done, the selection is read again and 9 is loaded, so 7 is skipped.
// threadStop_ is read and written on the main thread only.
void QxOversizeFileViewController::threadLoadQuickLook(int row) {
    if (!threadStop_) return;  // the running preview catches up with the selection when it ends
    if (row < 0 || row >= list_.count()) return;
    iconView_->clear();
    quickLookIndicator_->startAnimation();
    threadStop_ = false;
    previewRow_ = row;
    // Holding the item keeps it alive and identifies the file even if the list is sorted or
    // filtered while the preview is made.
    const QxFindItemPtr item = list_.rows()[row]->item;
    const QString path = item->displayPath();
    const QString macPath = item->filePath();
    const QSize size = iconView_->size();
    // Copied so that the background work does not touch the controller, which may be destroyed
    // meanwhile. The QPointer is tested only back on the main thread.
    auto thumbnail = services_.thumbnail;
    QPointer<QxOversizeFileViewController> self(this);
    vb::dispatch::asyncGlobal([self, item, macPath, size, thumbnail] {
        QImage image = thumbnail ? thumbnail(macPath, size) : QImage();
        // No thumbnail: the file's icon, drawn here too.
        if (image.isNull()) image = vb::workspace::iconImageForFile(macPath, std::min(size.width(), size.height()));
        vb::dispatch::asyncMain([self, item, macPath, image] {
            if (!self) return;
            // Has to come before the restart below, which would otherwise return at its first
            // line.
            self->threadStop_ = true;
            const int now = self->selectedRow();
            // Compares the item, not the row number, because after a sort the same row may hold
            // another file.
            const bool same = now >= 0 && now < self->list_.count() && self->list_.rows()[now]->item == item;
            if (!same) {
                self->threadLoadQuickLook(now);
                return;
            }
            self->quickLookIndicator_->stopAnimation();
            self->iconView_->setPixmap(QPixmap::fromImage(image));
            self->previewPath_ = macPath;
            emit self->previewShown();
        });
    });
    (void)path;
}
