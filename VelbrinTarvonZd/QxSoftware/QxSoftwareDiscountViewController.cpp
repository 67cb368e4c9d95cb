/*
 * Builds the discount page's view on demand and keeps its offer list in step with the discount
 * manager and the pressed category button. Control clicks change the flag, filter, sort or search;
 * lists enter through showList, which replaces the records, the per-row cache and the
 * record-to-row index together before the model is reset. Cells read cached rows through shownRow,
 * and a record's change notice marks its row for rebuilding. Opening a row swaps the list for a
 * web view and takes snapshots before and after, which the swipe view uses. view() must run before
 * the methods that touch controls or snapshots.
 */
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>

#include "QxSoftware/QxSoftCenter/Model/QxIconHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/workspace/workspace.h"

namespace {

// One category: the flag the discount manager knows it by, the bundle names of its normal and
// pressed pictures, and the string-table key of its tooltip.
struct Category {
    int flag;
    const char* image;
    const char* selected;
    const char* tip;
};
// The position in this table is also the index into categoryButtons_ and categoryImages_, and the
// loops over them count to 6. A new, removed or reordered entry must be matched in those arrays
// and loops. Entry 0 is the category the page opens with.
const Category kCategories[6] = {{QxDiscountGame, "game", "game_enter", "Software-4-1-9"},
                                 {QxDiscountUtilities, "utilities", "utilities_enter", "Software-4-1-10"},
                                 {QxDiscountLifestyle, "lifestyle", "lifestyle_enter", "Software-4-1-11"},
                                 {QxDiscountAudioVideo, "audio2Video", "audio2Video_enter", "Software-4-1-12"},
                                 {QxDiscountNews, "news", "news_enter", "Software-4-1-13"},
                                 {QxDiscountScience, "science", "science_enter", "Software-4-1-14"}};
// Dynamic property on a category button that holds the name of the picture it shows;
// revertButtonImage writes it and categoryButtonImageName reads it.
constexpr const char* kImageName = "vbImageName";
// Heights of the top bar and of the sort bar below it. At the initial height of 456 the list gets
// 456 - 40 - 28 = 388.
constexpr qreal kTopBar = 40, kSortBar = 28;

QString text(const char* key) { return QXLOCALESTRING(QLatin1String(key)); }

using qxsoftware::imageButton;

vb::cells::Button* toggle(const QRectF& frame, const char* titleKey, QWidget* parent) {
    return qxsoftware::toggleButton(frame, QLatin1String(titleKey), parent);
}

// A soft shadow under the bars, drawn once.
QImage shadowImage() {
    QImage image(8, 4, QImage::Format_ARGB32_Premultiplied);
    // Opacity falls by 10 a row, so the four rows have alpha 40, 30, 20 and 10 from top to bottom.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) image.setPixelColor(x, y, QColor(0, 0, 0, 40 - y * 10));
    return image;
}

}  // namespace

// A null manager selects the shared one; neither is owned. No notices are observed yet: that
// starts in awakeFromNib, so a page whose view was never asked for does not react to the manager.
QxSoftwareDiscountViewController::QxSoftwareDiscountViewController(QxDiscountManager* manager, QObject* parent)
    : QObject(parent), discountManager_(manager ? manager : &QxDiscountManager::sharedManager()) {
    // The rows' texts (reading the page's string table, once).
    ratings_ = text("Software-4-1-15");
    freeFlag_ = text("Software-1-8");
    coin_ = text("Coin");
    versionLabel_ = text("Software-2-1-7");
    // The page is made with the main window, its view when the software
    // centre first shows it. Meanwhile a thread of its own draws the pictures
    // the view shows into the images' shared cache, loads the offers'
    // placeholder icon (the first answer's rows show it until their icons
    // come) and reads the fonts the page writes in, so that making the view
    // takes them ready.
    QList<QFont> fonts = rowFonts();
    // Beyond the row fonts, the application's default font and two more are measured on the
    // thread.
    fonts << QApplication::font() << vb::ui::look::font(12) << vb::ui::look::boldFont(13);
    // The lambda holds the fonts by value and not the page, so the thread reads no members while
    // the main thread changes them.
    picturesThread_ =
        vb::dispatch::startThread(QStringLiteral("velbrin-pictures"), [fonts] { preparePictures(fonts); });
}

// Runs on picturesThread_. The returned images are dropped on purpose: the calls matter for the
// cache they fill, from which initImage and the cells later take the same pictures. Being static,
// it has no access to the page.
void QxSoftwareDiscountViewController::preparePictures(const QList<QFont>& fonts) {
    QxIconHelper::placeholder();
    // Both states of a category are loaded, since initImage asks for both at once.
    for (const Category& category : kCategories) {
        qxsoftware::bundleImage(QLatin1String(category.image));
        qxsoftware::bundleImage(QLatin1String(category.selected));
    }
    for (const char* name : {"downloadInCell", "hightlight", "middleBack", "sortBack", "return", "poor", "good"})
        qxsoftware::bundleImage(QLatin1String(name));
    QxTouchView::leftShadowImage();
    QxTouchView::rightShadowImage();
    // Reading a font's measures finds and opens its face: the font
    // configuration and the font list are the process's, read once.
    for (const QFont& font : fonts) QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag 0.9"));
}

QList<QFont> QxSoftwareDiscountViewController::rowFonts() {
    QList<QFont> fonts;
    // Point sizes of the row texts. The list is used twice: on the thread in the constructor's
    // call, and again on the main thread from awakeFromNib.
    for (qreal points : {9, 10, 11, 13, 15}) fonts << vb::ui::look::font(points);
    return fonts;
}

bool QxSoftwareDiscountViewController::picturesPrepared() const { return picturesThread_.isFinished(); }

// Observers go first, so no notice reaches a page that is half torn down; the web view is dealt
// with before the root view that may contain it.
QxSoftwareDiscountViewController::~QxSoftwareDiscountViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // Waits at most five seconds for the drawing thread. When that runs out, the error is logged
    // and destruction goes on without it.
    if (!picturesThread_.joinFor(std::chrono::seconds(5)))
        vb::logAt(vb::LogLevel::Error, "software", "the page's pictures are still being drawn");
    // The web view's delegate is this page, so the link is cut before the deletes below.
    if (webView_) webView_->setDelegate(nullptr);
    // The web view lies in the page's view only in detail mode.
    if (webView_ && !webView_->parent()) delete webView_;
    // Deleting the root also deletes its child widgets, including a web view that is attached in
    // detail mode.
    delete view_.data();
}

// Creates the whole widget tree on the first call and returns the same root afterwards. The
// nesting is root, touch view, page, then the bars and the display area, which holds the list and
// later the web view.
vb::ui::View* QxSoftwareDiscountViewController::view() {
    if (view_) return view_;
    auto* root = new QxSoftwareLayoutView(QRectF(0, 0, 760, 456));
    root->setBackgroundColor(Qt::white);
    // Set before the rest is built, since webView() and pageSnapshot() test view_ to learn whether
    // the page has a view.
    view_ = root;
    touchView_ = new QxTouchView(root->bounds(), root);
    touchView_->setDataSource(this);
    touchView_->setDelegate(this);
    auto* page = new QxSoftwareLayoutView(touchView_->bounds(), touchView_);

    middleBackImageView_ = new QxTileImageView(QRectF(0, 0, 760, kTopBar), page);
    for (int i = 0; i < 6; ++i) {
        // Buttons start every 44 points from 20, so the sixth spans 240 to 276 and leaves room for
        // the spinner at 290.
        categoryButtons_[i] = imageButton(QRectF(20 + i * 44, 5, 36, 30), page);
        connect(categoryButtons_[i], &vb::cells::Button::clicked, this,
                [this](vb::cells::Button* b) { buttonClicked(b); });
    }
    searchLoadingView_ = new QxSoftwareSpinner(QRectF(290, 10, 20, 20), page);
    searchField_ = new QLineEdit(page);
    searchField_->setGeometry(500, 8, 190, 24);
    searchField_->setPlaceholderText(text("Software-4-1-8"));
    // textChanged also fires when the text is set or cleared by code, so those changes start a
    // search as well as typing does.
    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchAction(); });
    refreshButton_ = new vb::cells::Button(QRectF(700, 8, 44, 24), page);
    refreshButton_->setTitle(QStringLiteral("\u21bb"));
    connect(refreshButton_, &vb::cells::Button::clicked, this, [this] { refreshAction(); });

    auto* display = new QxSoftwareLayoutView(QRectF(0, kTopBar, 760, 456 - kTopBar), page);
    diplayView_ = display;
    sortBackImageView_ = new QxTileImageView(QRectF(0, 0, 760, kSortBar), display);
    filterControlView_ = new vb::ui::View(QRectF(20, 3, 240, 22), display);
    discountedButton_ = toggle(QRectF(0, 0, 110, 22), "Software-4-1-3", filterControlView_);
    freeButton_ = toggle(QRectF(114, 0, 110, 22), "Software-4-1-4", filterControlView_);
    for (auto* b : {discountedButton_, freeButton_})
        connect(b, &vb::cells::Button::clicked, this, [this](vb::cells::Button* s) { specialClicked(s); });
    sortControlView_ = new vb::ui::View(QRectF(460, 3, 290, 22), display);
    sortDefault_ = toggle(QRectF(0, 0, 90, 22), "Software-4-1-5", sortControlView_);
    sortRatings_ = toggle(QRectF(95, 0, 90, 22), "Software-4-1-6", sortControlView_);
    sortRank_ = toggle(QRectF(190, 0, 90, 22), "Software-4-1-7", sortControlView_);
    for (auto* b : {sortDefault_, sortRatings_, sortRank_})
        connect(b, &vb::cells::Button::clicked, this, [this](vb::cells::Button* s) { sortAction(s); });

    listView_ = new QxListOutlineView(display);
    listView_->setGeometry(0, int(kSortBar), 760, int(456 - kTopBar - kSortBar));
    // The model asks listArray_ for its row count at call time and stores no rows itself. It
    // supplies a text for the button column alone; the other cells are filled by the display
    // callbacks below, from shownRow.
    model_ = new QxSoftRowsModel(
        4, [this] { return int(listArray_.size()); },
        [](int, int column) { return column == ButtonColumn ? QVariant(text("Software-50-1")) : QVariant(); }, this);
    listView_->setModel(model_);
    // The callback sets the column's cell up for the given row before it is drawn. The cast holds
    // because this very column was given a QxDisplayImageTextCell; changing the cell type means
    // changing the cast too.
    listView_->setColumnCell(NameColumn, std::make_unique<QxDisplayImageTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            const ShownRow* shown = shownRow(index.row());
            // A row that no longer exists leaves the cell as it was.
            if (!shown) return;
            const RowTexts& texts = shown->texts;
            auto& cell = static_cast<QxDisplayImageTextCell&>(c);
            cell.setIcon(shown->icon);
            cell.setTitleValue(texts.title);
            cell.setDataValue(texts.detail);
            cell.setDataValue1(texts.size);
            cell.setDataValueColor(captionColor_);
            cell.setDataValueColor1(captionColor_);
            cell.setDelegate(this);
        });
    listView_->setColumnCell(RankColumn, std::make_unique<QxScoreTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            const ShownRow* shown = shownRow(index.row());
            if (!shown) return;
            auto& cell = static_cast<QxScoreTextCell&>(c);
            const RowTexts& texts = shown->texts;
            cell.setIsDrawImage(true);
            cell.setTitleValue(texts.ratings);
            // A share from 0 to 1 for ratings from 0 to 5; see rowTexts.
            cell.setFillWidthPercent(texts.rankShare);
        });
    listView_->setColumnCell(PriceColumn, std::make_unique<QxScoreTextCell>())
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            const ShownRow* shown = shownRow(index.row());
            if (!shown) return;
            auto& cell = static_cast<QxScoreTextCell&>(c);
            const RowTexts& texts = shown->texts;
            cell.setIsDrawImage(false);
            cell.setTitleValue(texts.price);
            cell.setDataValue(texts.oldPrice);
            cell.setIsDrawTitleStrikethrough(true);
        });
    // Configured before it is moved into the list, because the local pointer is empty afterwards.
    auto button = std::make_unique<vb::cells::ButtonCell>();
    button->setBordered(false);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleNone);
    listView_->setColumnCell(ButtonColumn, std::move(button))
        ->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
            c.setImage(toDownLoadImage_);
            c.setTarget(this);
            // The row number is copied into the action, as the index is not meant to be kept. If
            // the list has shrunk by the time of the click, rowSoft returns null and the click
            // does nothing.
            const int row = index.row();
            c.setAction([this, row](QObject*) { buttonCellClicked(row); });
        });
    for (int column = 0; column < 4; ++column) listView_->cellDelegate(column)->setRowHeight(44);
    listView_->header()->setStretchLastSection(false);
    // The columns share a width change evenly.
    for (int column = 0; column < 4; ++column) listView_->header()->setSectionResizeMode(column, QHeaderView::Stretch);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    appStoreMenu_ = new QMenu(listView_);
    appStoreMenu_->addAction(text("Software-4-1-16"), this, [this] { menuViewDetail(); });
    appStoreMenu_->addAction(text("Software-4-1-17"), this, [this] { menuViewAppStore(); });
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = listView_->indexAt(at);
        // Stored before the menu opens, because both menu actions take their row from clickedRow_.
        // A click below the last row gives -1 and opens no menu.
        clickedRow_ = index.isValid() ? index.row() : -1;
        if (clickedRow_ >= 0) appStoreMenu_->popup(listView_->viewport()->mapToGlobal(at));
    });
    connect(listView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { outlineViewDoubleClick(index.isValid() ? index.row() : -1); });
    shadowMageView_ = new QxTileImageView(QRectF(0, kSortBar, 760, 4), display);

    // Sizes flow downwards: the root passes its size to the touch view and the page, the page
    // places the top bar and display area, and the display area places the list and web view.
    root->layout = [this, page](QSizeF size) {
        touchView_->setFrame(QRectF(QPointF(0, 0), size));
        page->setFrame(QRectF(QPointF(0, 0), size));
    };
    // The offsets from the right edge repeat the initial geometry: at width 760 the refresh button
    // is at 760 - 60 = 700 and the search field at 760 - 260 = 500.
    page->layout = [this](QSizeF size) {
        const qreal w = size.width();
        middleBackImageView_->setFrame(QRectF(0, 0, w, kTopBar));
        refreshButton_->setFrameOrigin(QPointF(w - 60, 8));
        searchField_->move(int(w - 260), 8);
        diplayView_->setFrame(QRectF(0, kTopBar, w, std::max<qreal>(0, size.height() - kTopBar)));
    };
    display->layout = [this](QSizeF size) {
        const qreal w = size.width();
        sortBackImageView_->setFrame(QRectF(0, 0, w, kSortBar));
        sortControlView_->setFrameOrigin(QPointF(w - 300, 3));
        // Clamped to zero, so a page lower than the two bars gives an empty list area and not a
        // negative height.
        listView_->setGeometry(0, int(kSortBar), int(w), std::max(0, int(size.height() - kSortBar)));
        shadowMageView_->setFrame(QRectF(0, kSortBar, w, 4));
        // A detached web view is left alone; openDetail gives it the current bounds when it is
        // attached.
        if (webView_ && webView_->superview() == diplayView_) webView_->setFrame(QRectF(QPointF(0, 0), size));
    };
    // Has to come last, since it uses the controls and the model created above.
    awakeFromNib();
    return view_;
}

// Puts the freshly built controls into their starting state and subscribes to notices. The order
// counts: pictures before the first category is pressed, and snapshots before the observers that
// use them.
void QxSoftwareDiscountViewController::awakeFromNib() {
    // The manager may be shared and carry settings from earlier use, so sort and filter are reset
    // before the first list is requested.
    discountManager_->setSortFlag(0);
    discountManager_->setFilterFlag(0);
    captionColor_ = QColor(119, 119, 119);
    // The list's ground by its palette: a style sheet would draw the list,
    // its header and its scroll bar through the slower style-sheet style.
    QPalette ground = listView_->palette();
    ground.setColor(QPalette::Base, QColor(245, 245, 245));
    listView_->setPalette(ground);
    // Clicks reported by the list arrive in mouseDownOfView, which opens the detail.
    listView_->setMouseDelegate(this);
    // Must precede buttonClicked below, which takes the pressed picture from categoryImages_.
    initImage();
    for (int i = 0; i < 6; ++i) categoryButtons_[i]->setToolTip(text(kCategories[i].tip));
    searchLoadingView_->setHidden(true);
    // No button is pressed yet, so oldButton_Discount_ is null and this call goes through in full,
    // setting the first category's flag.
    buttonClicked(categoryButtons_[0]);
    sortAction(sortDefault_);
    discountedButton_->setState(vb::cells::OnState);
    freeButton_->setState(vb::cells::OffState);
    // Until the next loading-status update; when the queries ended before the
    // page was set up no change notice follows, so the page looks once itself
    // as soon as the main queue turns.
    for (auto* b : {discountedButton_, freeButton_, refreshButton_}) b->setEnabled(false);
    // Runs on a later turn of the queue, when the page may already be gone; the QPointer is then
    // null and nothing happens.
    vb::dispatch::asyncMain([self = QPointer<QxSoftwareDiscountViewController>(this)] {
        if (self) self->refreshLoadStatus();
    });
    // A thread's fonts are its own: the rows' fonts are opened on the main
    // thread ahead of the first rows, one a turn of the main queue.
    for (const QFont& font : rowFonts())
        vb::dispatch::asyncMain([font] { QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag 0.9")); });
    // webViewHomeClick and webViewLoadEnd dereference these without a check, so they exist before
    // the observers are added.
    mainSnapShot_ = std::make_shared<QxSnapshot>();
    subSnapShot_ = std::make_shared<QxSnapshot>();

    // Passing the page as observer lets the destructor drop all five subscriptions with one
    // removeObserver call.
    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(QxDiscountManagerChangedNotification), nullptr,
                       [this](const vb::Notification& n) { discountManagerChangedNotification(n); });
    // The notice's object is passed on as a bare address, used as a lookup key and not
    // dereferenced.
    center.addObserver(this, QString::fromLatin1(QxSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { softChangedNotification(n.object); });
    center.addObserver(this, QString::fromLatin1(kHomeClickDiscountNotification), nullptr,
                       [this](const vb::Notification& n) { homeClickNotification(n.userInfo); });
    center.addObserver(this, QString::fromLatin1(QxWebViewHomeClickNotification), nullptr,
                       [this](const vb::Notification&) { webViewHomeClick(); });
    center.addObserver(this, QString::fromLatin1(QxWebViewLoadEndNotification), nullptr,
                       [this](const vb::Notification&) { webViewLoadEnd(); });
}

// Fills the picture table, index 0 for normal and 1 for pressed, and hands the bars and list their
// images. Pictures the thread has not finished by now are fetched here.
void QxSoftwareDiscountViewController::initImage() {
    for (int i = 0; i < 6; ++i) {
        categoryImages_[i][0] = qxsoftware::bundleImage(QLatin1String(kCategories[i].image));
        categoryImages_[i][1] = qxsoftware::bundleImage(QLatin1String(kCategories[i].selected));
        revertButtonImage(categoryButtons_[i], false);
    }
    revertButtonImage(categoryButtons_[0], true);
    toDownLoadImage_ = qxsoftware::bundleImage(QStringLiteral("downloadInCell"));
    listView_->setBgImageHight(qxsoftware::bundleImage(QStringLiteral("hightlight")));
    middleBackImageView_->setImage(qxsoftware::bundleImage(QStringLiteral("middleBack")));
    sortBackImageView_->setImage(qxsoftware::bundleImage(QStringLiteral("sortBack")));
    shadowMageView_->setImage(shadowImage());
}

// --- categories, filter, sort, search ----------------------------------------------------------------

int QxSoftwareDiscountViewController::revertButtonFlag(QObject* sender) const {
    for (int i = 0; i < 6; ++i)
        if (sender && sender == categoryButtons_[i]) return kCategories[i].flag;
    return 0;
}

// Reverse of revertButtonFlag. Null for a flag outside the table, which homeClickNotification
// relies on to ignore unknown categories.
vb::cells::Button* QxSoftwareDiscountViewController::categoryButton(int flag) const {
    for (int i = 0; i < 6; ++i)
        if (kCategories[i].flag == flag) return categoryButtons_[i];
    return nullptr;
}

// A null or foreign button matches nothing and is ignored, so buttonClicked can pass the previous
// button even when there was none.
void QxSoftwareDiscountViewController::revertButtonImage(vb::cells::Button* button, bool selected) {
    for (int i = 0; i < 6; ++i) {
        if (!button || button != categoryButtons_[i]) continue;
        button->setImage(categoryImages_[i][selected ? 1 : 0]);
        button->setProperty(kImageName, QLatin1String(selected ? kCategories[i].selected : kCategories[i].image));
    }
}

QString QxSoftwareDiscountViewController::categoryButtonImageName(vb::cells::Button* button) const {
    return button ? button->property(kImageName).toString() : QString();
}

void QxSoftwareDiscountViewController::buttonClicked(QObject* sender) {
    // Set before the list is refreshed, because reloadViewData and refreshLoadStatus read the
    // category from here.
    currentDiscountFlag_ = revertButtonFlag(sender);
    auto* button = qobject_cast<vb::cells::Button*>(sender);
    // Pressing the current category again changes neither the pictures nor the list.
    if (button == oldButton_Discount_) return;
    searchLoadingView_->setHidden(true);
    revertButtonImage(oldButton_Discount_, false);
    revertButtonImage(button, true);
    oldButton_Discount_ = button;
    qxsoftware::showKind(*this, listView_);
}

void QxSoftwareDiscountViewController::reloadViewData() {
    if (!listView_) return;
    // When the manager has no list for the category, an empty one is shown, which clears the
    // previous category's rows.
    showList(discountManager_->softsWithFlag(currentDiscountFlag_).value_or(QxNetworkSoftList{}));
}

// Replaces everything that depends on row numbers. The records, the cache and the index must
// change together and before the reset, since the reset makes the list ask for the new rows.
void QxSoftwareDiscountViewController::showList(const QxNetworkSoftList& list) {
    listArray_ = list;
    // Sized to the list with all entries not ready, so texts and icons are built when a row is
    // first drawn. Pointers returned earlier by shownRow are invalid after this.
    shownRows_.assign(std::size_t(listArray_.size()), ShownRow{});
    // If a record occurred twice, say in rows 2 and 5, the later insert would win and its change
    // notice would refresh row 5.
    rowOfSoft_.clear();
    rowOfSoft_.reserve(listArray_.size());
    for (qsizetype i = 0; i < listArray_.size(); ++i)
        rowOfSoft_.insert(static_cast<const QxSoft*>(listArray_.at(i).get()), int(i));
    static_cast<QxSoftRowsModel*>(model_)->reset();
    listView_->reloadData();
}

// Shows the spinner and locks the filter and refresh buttons while the current category is
// loading, and undoes both once it is not. Does nothing before the view exists.
void QxSoftwareDiscountViewController::refreshLoadStatus() {
    if (!listView_) return;
    const bool loading = discountManager_->loadingWithFlag(currentDiscountFlag_) != 0;
    if (loading) {
        searchLoadingView_->setHidden(false);
        searchLoadingView_->startAnimation();
    } else {
        searchLoadingView_->stopAnimation();
        searchLoadingView_->setHidden(true);
    }
    for (auto* b : {discountedButton_, freeButton_, refreshButton_}) b->setEnabled(!loading);
}

void QxSoftwareDiscountViewController::specialClicked(QObject* sender) {
    qxsoftware::filterAction(*this, *discountManager_, discountedButton_, freeButton_, sender);
}

void QxSoftwareDiscountViewController::sortAction(QObject* sender) {
    qxsoftware::sortAction(*this, *discountManager_, {sortDefault_, sortRatings_, sortRank_}, sender, true);
}

void QxSoftwareDiscountViewController::searchAction() {
    qxsoftware::searchAction(*this, *discountManager_, searchField_->text());
}

void QxSoftwareDiscountViewController::refreshAction() {
    // While a detail is open the same button reloads the offer's page, not the category.
    if (isWebRefresh_) {
        webView()->refresh();
        return;
    }
    discountManager_->refreshWithFlag(revertButtonFlag(oldButton_Discount_));
    // Checked at once, so that a query that has just started locks the buttons without waiting for
    // a notice.
    refreshLoadStatus();
}

// --- rows ------------------------------------------------------------------------------------------

QxSoftRef QxSoftwareDiscountViewController::rowSoft(int row) const {
    if (row < 0 || row >= listArray_.size()) return nullptr;
    return listArray_.at(row);
}

// Builds a row's texts and icon on first use and then returns the cached entry until
// softChangedNotification clears its ready mark. The pointer refers into shownRows_ and holds
// until the next showList.
const QxSoftwareDiscountViewController::ShownRow* QxSoftwareDiscountViewController::shownRow(int row) {
    const QxSoftRef soft = rowSoft(row);
    if (!soft || std::size_t(row) >= shownRows_.size()) return nullptr;
    ShownRow& shown = shownRows_[std::size_t(row)];
    if (!shown.ready) {
        shown.texts = rowTexts(*soft);
        // An offer without its icon asks the icon helper here, once until its
        // notice comes: not at every paint of the row.
        shown.icon = soft->icon();
        shown.ready = true;
    }
    return &shown;
}

// Turns a record into display strings. For example, a rank of 4 gives a rankShare of 0.8, and a
// price of "0.00" shows the free text.
QxSoftwareDiscountViewController::RowTexts QxSoftwareDiscountViewController::rowTexts(const QxSoft& soft) const {
    RowTexts texts;
    texts.title = soft.appName();
    // Tests for null, not for empty: an empty but non-null version still shows the label. Spaces
    // are removed, so "1. 2" becomes "1.2".
    if (!soft.version().isNull()) {
        QString version = soft.version();
        version.remove(u' ');
        texts.detail = versionLabel_ + version;
    }
    texts.size = qxsoftware::stringFromFileSize(soft.bundleSize());
    // The count is printed without decimals, so 120 gives "120 " followed by the ratings text.
    texts.ratings = QString::asprintf("%.0f ", soft.rankCount()) + ratings_;
    texts.rankShare = soft.rank() / 5;
    // An unreadable price counts as 0, as the free filter counts it.
    texts.price = QxWebQuery::doubleValue(soft.price()) == 0 ? freeFlag_ : coin_ + soft.price();
    // An old price of 30 becomes the coin text and 30 in parentheses. Both values go into one arg
    // call, so a percent sign in the first is not taken for a place marker.
    texts.oldPrice = QxWebQuery::doubleValue(soft.oldPrice()) == 0
                         ? freeFlag_
                         : QStringLiteral("(%1%2)").arg(coin_, soft.oldPrice());
    return texts;
}

// Records of other categories or filtered out are not in the index and end the call early. The
// cached row is marked stale before the model reports the change, so the repaint rebuilds it.
void QxSoftwareDiscountViewController::softChangedNotification(const void* soft) {
    // The list redraws the row where it shows; a row out of sight costs nothing.
    const auto it = rowOfSoft_.constFind(soft);
    if (it == rowOfSoft_.constEnd()) return;
    if (std::size_t(*it) < shownRows_.size()) shownRows_[std::size_t(*it)].ready = false;
    static_cast<QxSoftRowsModel*>(model_)->rowChanged(*it);
}

// While the shown category is still loading the old rows stay and only the loading status is
// updated; the list is replaced once loading has ended.
void QxSoftwareDiscountViewController::discountManagerChangedNotification(const vb::Notification& notice) {
    if (!listView_) return;
    if (!discountManager_->loadingWithFlag(currentDiscountFlag_)) {
        // The manager's notice of the shown category carries its list as the
        // page would ask for it now (absent when empty): no second filter and sort.
        const QString flagKey = QString::fromLatin1(QxDiscountManagerFlagKey);
        // The key's presence is tested first, because a missing value would read as 0 and match a
        // page with no category chosen. Notices from another manager or for another category lead
        // to a fresh request instead.
        if (notice.object == discountManager_ && notice.userInfo.contains(flagKey) &&
            notice.userInfo.value(flagKey).toLongLong() == currentDiscountFlag_)
            showList(notice.userInfo.value(QString::fromLatin1(QxDiscountManagerListKey)).value<QxNetworkSoftList>());
        else
            reloadViewData();
    }
    refreshLoadStatus();
}

// --- the store ---------------------------------------------------------------------------------------

void QxSoftwareDiscountViewController::openStoreLink(const QxSoftRef& soft) {
    if (!soft) return;
    const std::optional<QString> store = QxStoreLink::storeAddress(soft->downLink());
    if (!store) {
        vb::logAt(vb::LogLevel::Info, "software", "no store address for %s", qPrintable(soft->appName()));
        return;
    }
    // The record keeps the store address, so a second click opens the same one.
    soft->setDownLink(*store);
    vb::workspace::openUrl(QUrl(*store));
}

void QxSoftwareDiscountViewController::buttonCellClicked(int row) {
    const QxSoftRef soft = rowSoft(row);
    if (!soft) return;
    openStoreLink(soft);
    // Reported for a click on an existing row whether or not a store address was found. The menu
    // and web view paths do not report.
    const QxSoftwareUsage& usage = qxsoftware::usage();
    usage.sendUserActionExperience();
    usage.sendViewAppStore();
}

void QxSoftwareDiscountViewController::menuViewAppStore() { openStoreLink(rowSoft(clickedRow_)); }

void QxSoftwareDiscountViewController::downClick(QxWebView*, const QxSoftRef& soft) { openStoreLink(soft); }

// --- the detail ----------------------------------------------------------------------------------------

QxWebView* QxSoftwareDiscountViewController::webView() {
    // Most visits of the page open no offer: its web view (and the browser
    // pane in it) is made at the first.
    if (!webView_ && view_) {
        // Created without a parent; openDetail attaches it and backClick detaches it, which is why
        // the destructor deletes it itself when it has no parent.
        webView_ = new QxWebView(diplayView_->bounds(), nullptr);
        webView_->setHidden(true);
        webView_->setDelegate(this);
    }
    return webView_;
}

QImage QxSoftwareDiscountViewController::pageSnapshot() const {
    if (!view_) return {};
    // A ratio that is not positive falls back to 1, so the image is not rendered at zero scale.
    const qreal scale = view_->devicePixelRatioF() > 0 ? view_->devicePixelRatioF() : 1.0;
    return vb::ui::renderWidget(view_.data(), scale);
}

void QxSoftwareDiscountViewController::updateMainSnapShot() {
    mainSnapShot_->setSnapshotImage(pageSnapshot());
    mainSnapShot_->setInfo(QVariant());
}

void QxSoftwareDiscountViewController::updateSubSnapShot(const QVariant& info) {
    subSnapShot_->setSnapshotImage(pageSnapshot());
    subSnapShot_->setInfo(info);
}

// Switches from the list to an offer's web page. The main snapshot has to be taken before
// hiddenControllers hides the list, as preItem offers it as the picture to swipe back to.
void QxSoftwareDiscountViewController::openDetail(int row) {
    const QxSoftRef soft = rowSoft(row);
    if (!soft || !view_) return;
    updateMainSnapShot();
    hiddenControllers(true);
    QxWebView* web = webView();
    // The display area may have been resized while the web view was detached, so its frame is set
    // again at each opening.
    web->setFrame(diplayView_->bounds());
    web->setState(1);
    diplayView_->addSubview(web);
    web->raise();
    web->loadSoft(soft);
    // Taken once the web view is in place. The info is a plain pointer to the record and does not
    // keep it alive.
    updateSubSnapShot(QVariant::fromValue(static_cast<void*>(soft.get())));
}

void QxSoftwareDiscountViewController::outlineViewDoubleClick(int row) { openDetail(row); }

void QxSoftwareDiscountViewController::mouseDownOfView(qint64 row) { openDetail(int(row)); }

void QxSoftwareDiscountViewController::menuViewDetail() { openDetail(clickedRow_); }

// Toggles between list mode (false) and detail mode (true). Needs the page's view, and creates the
// web view if there is none yet. The category buttons and refresh button are not hidden.
void QxSoftwareDiscountViewController::hiddenControllers(bool hidden) {
    filterControlView_->setHidden(hidden);
    for (QWidget* child : filterControlView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setHidden(hidden);
    sortControlView_->setHidden(hidden);
    shadowMageView_->setHidden(hidden);
    listView_->setHidden(hidden);
    listView_->viewport()->setHidden(hidden);
    QxWebView* web = webView();
    // preItem reads this state, so a swipe back is offered in detail mode alone.
    web->setIsShow(hidden);
    web->setHidden(!hidden);
    discountedButton_->setHidden(hidden);
    freeButton_->setHidden(hidden);
    searchField_->setHidden(hidden);
    // Redirects refreshAction from the category to the web page.
    isWebRefresh_ = hidden;
}

void QxSoftwareDiscountViewController::backClick(QxWebView* webView) {
    // List controls return before the web view is removed, and the web view object is kept for the
    // next offer.
    hiddenControllers(false);
    if (webView) webView->removeFromSuperview();
}

// Applies the home page's request, first the all/free switch and then the category. A missing or
// unknown flag leaves the category as it is.
void QxSoftwareDiscountViewController::homeClickNotification(const QVariantMap& userInfo) {
    if (!listView_) return;
    const int flag = userInfo.value(QString::fromLatin1(kHomeClickDiscountFlag)).toInt();
    const bool isFree = userInfo.value(QString::fromLatin1(kHomeClickIsFree)).toBool();
    vb::cells::Button* wanted = isFree ? freeButton_ : discountedButton_;
    // Skipped when the wanted switch is already on, so the filter is not run again for nothing.
    if (wanted->state() != vb::cells::OnState) specialClicked(wanted);
    if (flag != currentDiscountFlag_)
        if (vb::cells::Button* button = categoryButton(flag)) buttonClicked(button);
}

// Takes a new picture of the page but keeps the record pointer stored by openDetail.
void QxSoftwareDiscountViewController::webViewHomeClick() { updateSubSnapShot(subSnapShot_->info()); }

void QxSoftwareDiscountViewController::webViewLoadEnd() {
    // Reads webView_ directly, since webView() would create one for a notice that needs none. With
    // the back button hidden, the current page becomes the picture to return to.
    if (webView_ && webView_->backButtonIsHidden()) mainSnapShot_->setSnapshotImage(pageSnapshot());
}

// --- the swipe ------------------------------------------------------------------------------------------

QxSnapshotPtr QxSoftwareDiscountViewController::preItem(QxTouchView*) {
    if (webView_ && !webView_->backButtonIsHidden() && webView_->isShow() && !mainSnapShot_->snapshotImage().isNull())
        return mainSnapShot_;
    return nullptr;
}

// Null because the page has no forward step; goForward is empty to match.
QxSnapshotPtr QxSoftwareDiscountViewController::nextItem(QxTouchView*) { return nullptr; }

void QxSoftwareDiscountViewController::goBack(QxTouchView*, const QVariant&) {
    // The swipe hands over to the web view's own homeClick and does not change the controls here.
    if (QxWebView* web = webView()) web->homeClick();
}

void QxSoftwareDiscountViewController::wantsLayer(QxTouchView*, bool flag) { wantsLayer_ = flag; }
