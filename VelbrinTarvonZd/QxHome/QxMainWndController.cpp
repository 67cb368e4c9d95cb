/*
 * Builds the main window in code, fills its sidebar from the page table and swaps the pages' views
 * in the content area. awakeFromNib sets the order: window first, then page controllers and
 * entries, then the tree, which asks this class for its data. A selection in the tree or a
 * changeTo method writes tarvonDisplayEnum_, and initDisplayFrameView then shows that page, its
 * title and its introduction. The page number joins table row, controller, sidebar entry and
 * marks, so rows_ and pages_ must keep the same order. Account area and monitor link wait until
 * the event loop runs; the monitor then calls back through a peer object.
 */
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"

#include <QCoreApplication>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "External/QxHeaderView/QxImageHeaderView.h"
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"
#include "VelbrinTarvonZd/QxHome/Weather/QxWeatherWindowController.h"
#include "VelbrinTarvonZd/QxPage/QxMonitorViewPage.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxPage/QxTrojanScanPage.h"
#include "VelbrinTarvonZd/QxPageTable.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/distobj/distobj.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

// "%@" placeholders filled in order.
QString formatObjects(QString format, const QStringList& arguments) {
    // The search resumes behind the inserted argument, so a "%@" inside an argument is not filled
    // by the next one: "%@ - %@" with "a%@" and "1" gives "a%@ - 1". Surplus arguments are dropped
    // and surplus placeholders stay in the text.
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0) break;
        format.replace(at, 2, argument);
        from = at + argument.size();
    }
    return format;
}

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The sidebar's selection bar.
QImage sidebarSelectionImage() {
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("leftSideHight"), 2.0);
}

// Scroller and sidebar refer to each other, so the scroller's methods that need the sidebar's
// members are defined below both classes.
class QxSidebarView;

// The sidebar's scroll bar along its right edge, shown while the tree is
// taller than the sidebar: a knob as long as the visible share of the tree,
// dragged to scroll; a click beside the knob scrolls a page towards it.
class QxSidebarScroller : public vb::ui::View {
public:
    static constexpr double kWidth = 8;
    QxSidebarScroller(QxSidebarView* sidebar);
    bool isFlipped() const override { return true; }
    // The knob's band in the scroller's coordinates (empty when nothing overflows).
    QRectF knob() const;
    void drawRect(QPainter& painter, const QRectF&) override {
        // An empty knob turns into a rectangle of width -3 and height -2 here, which isEmpty()
        // reports as empty, so nothing is drawn. A real knob of 8 points is painted 5 wide, with
        // fully round ends.
        const QRectF band = knob().adjusted(2, 1, -1, -1);
        if (band.isEmpty()) return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(102, 118, 140, dragFrom_ ? 190 : 140));
        painter.drawRoundedRect(band, band.width() / 2, band.width() / 2);
    }
    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override {
        dragFrom_.reset();
        update();
        event.accept();
    }

private:
    // The superview that made this scroller. It must stay valid as long as the scroller does,
    // since knob() and the mouse methods read the offset and sizes through it.
    QxSidebarView* sidebar_;
    std::optional<std::pair<double, double>> dragFrom_;  // (mouse y, offset) when the drag began
};

// The sidebar: the tree, 8 points below its top edge, scrolled by the wheel,
// by its scroll bar and by Page Up, Page Down, Home and End when it is taller
// than the sidebar.
class QxSidebarView : public vb::ui::View {
public:
    static constexpr double kTop = 8;
    // Height of one line in points: the unit of a wheel step and the overlap that page() keeps.
    static constexpr double kLine = 20;
    using View::View;
    bool isFlipped() const override { return true; }

    // Call it once per sidebar, since it makes the scroller. The event filter is what tells the
    // sidebar that the tree has changed its height; without it the offset and the knob would go
    // stale as entries open and close.
    void setTree(vb::ui::View* tree) {
        tree_ = tree;
        tree->installEventFilter(this);
        scroller_ = new QxSidebarScroller(this);
        scrollTo(0);
    }
    double offset() const { return offset_; }
    // How far the tree scrolls at most (0: it fits).
    double most() const { return tree_ ? std::max(0.0, tree_->frame().height() + kTop - bounds().height()) : 0.0; }
    double treeHeight() const { return tree_ ? tree_->frame().height() : 0.0; }
    // The tree's visible part starts `y` points below its top (clamped).
    void scrollTo(double y) {
        if (!tree_) return;
        // With a tree of 600 points in a sidebar of 400, most() is 600 + 8 - 400 = 208; at that
        // offset the tree's origin is 8 - 208 = -200 and its last point sits exactly on the
        // sidebar's bottom edge. Other code should move the tree through this method, so that
        // offset, tree and knob stay in step.
        offset_ = std::clamp(y, 0.0, most());
        tree_->setFrameOrigin(QPointF(0, kTop - offset_));
        if (scroller_) {
            scroller_->setFrame(
                QRectF(bounds().width() - QxSidebarScroller::kWidth, 0, QxSidebarScroller::kWidth, bounds().height()));
            scroller_->setHidden(most() <= 0);
            // The bar overlaps the right edge of the tree, its sibling, and has to lie above it to
            // be seen and clicked.
            scroller_->raise();
            scroller_->update();
        }
    }
    // Scrolls as little as shows the band [top, top + height] of the tree.
    void scrollToShow(double top, double height) {
        // The gap of kTop counts as hidden space. In a sidebar of 400 points 392 are usable: at
        // offset 0 a band at 380 with height 40 ends at 420, so the tree scrolls to 28 and the
        // band ends at the bottom edge. A band already in sight moves nothing.
        const double visible = bounds().height() - kTop;
        if (top < offset_)
            scrollTo(top);
        else if (top + height > offset_ + visible)
            scrollTo(top + height - visible);
    }
    // One line less than the visible part, so the reader keeps a line of context: a sidebar of 400
    // points pages by 372. The lower bound of one line keeps paging forward in a very low sidebar.
    double page() const { return std::max(kLine, bounds().height() - kTop - kLine); }

    void scrollWheel(vb::ui::Event& event) override {
        if (!tree_) return event.ignore();
        // A delta below 10 in size counts as lines, three of 20 points for each unit: 1 scrolls by
        // 60 points, while 12 scrolls by 12. A positive delta moves towards the top.
        const double dy = event.scrollingDeltaY();
        // Lines from a wheel, points from a touchpad.
        scrollTo(offset_ - (std::abs(dy) < 10 ? dy * 3 * kLine : dy));
        event.accept();
    }
    void keyDown(vb::ui::Event& event) override {
        switch (event.keyCode()) {
        case Qt::Key_PageUp: scrollTo(offset_ - page()); break;
        case Qt::Key_PageDown: scrollTo(offset_ + page()); break;
        case Qt::Key_Home: scrollTo(0); break;
        // Far past the end on purpose: scrollTo clamps it to most().
        case Qt::Key_End: scrollTo(1e9); break;
        default: return event.ignore();
        }
        event.accept();
    }

protected:
    // The tree's height changes as entries open and close.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Passing the present offset again clamps it to the new height. If a tree of 600 points in
        // a sidebar of 400 shrinks to 450, an offset of 208 falls to 58. scrollTo moves the tree
        // without resizing it, so this does not trigger itself.
        if (watched == tree_ && event->type() == QEvent::Resize) scrollTo(offset_);
        return View::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        View::resizeEvent(event);
        // A different sidebar height changes most() and the knob's length, so the offset is
        // clamped anew and the scroll bar is laid out again.
        scrollTo(offset_);
    }

private:
    // Qt clears this when the tree is deleted; most() and treeHeight() then give 0 and scrollTo
    // does nothing.
    QPointer<vb::ui::View> tree_;
    QxSidebarScroller* scroller_ = nullptr;
    // Points of the tree scrolled out at the top, kept from 0 to most() by scrollTo.
    double offset_ = 0;
};

// Starts with an empty frame; the sidebar's scrollTo gives it its place. The class of the sidebar
// has to be complete here, as its pointer is converted to that of the base view.
QxSidebarScroller::QxSidebarScroller(QxSidebarView* sidebar) : View(QRectF(), sidebar), sidebar_(sidebar) {
    setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewHeightSizable);
}

// The knob takes the same share of the track as the sidebar shows of the whole. For a track of 400
// and a tree of 592 points, whole is 600, the length 400 * 400 / 600 = 266.7 and most 200, so
// offset 100 puts the knob's top at 66.7, halfway down its free way. The minimum of 24 keeps it
// easy to grab under a very long tree.
QRectF QxSidebarScroller::knob() const {
    const double most = sidebar_->most();
    const double track = bounds().height();
    const double whole = sidebar_->treeHeight() + QxSidebarView::kTop;
    // A tree that fits has no knob; returning here also keeps the division by most below from
    // meeting 0.
    if (most <= 0 || whole <= 0) return {};
    const double length = std::max(24.0, track * track / whole);
    return QRectF(0, (track - length) * sidebar_->offset() / most, kWidth, length);
}

void QxSidebarScroller::mouseDown(vb::ui::Event& event) {
    const double y = convertPointFromWindow(event.locationInWindow()).y();
    const QRectF band = knob();
    if (y < band.top())
        sidebar_->scrollTo(sidebar_->offset() - sidebar_->page());
    else if (y > band.bottom())
        sidebar_->scrollTo(sidebar_->offset() + sidebar_->page());
    else
        dragFrom_ = std::make_pair(y, sidebar_->offset());
    // Starting a drag scrolls nothing, so the darker colour of a held knob needs its own repaint.
    update();
    event.accept();
}

void QxSidebarScroller::mouseDragged(vb::ui::Event& event) {
    // The press was beside the knob and has already scrolled a page; moving on with the button
    // down does nothing more.
    if (!dragFrom_) return event.accept();
    // The way the knob can travel. It is not positive when the track is no longer than the knob's
    // minimum length, and the test below then avoids dividing by it.
    const double free = bounds().height() - knob().height();
    if (free > 0) {
        const double y = convertPointFromWindow(event.locationInWindow()).y();
        // Reverses the mapping in knob(): with 133.3 points of free way and most 200, 10 points of
        // mouse travel scroll the tree by 15. Counting from the values at the press, not from the
        // last move, brings the knob back under the pointer after it has been past either end.
        sidebar_->scrollTo(dragFrom_->second + (y - dragFrom_->first) * sidebar_->most() / free);
    }
    event.accept();
}

}  // namespace

// ---------------------------------------------------------------- content area

void QxContentAreaView::setDocumentView(vb::ui::View* view) {
    // Only the views are exchanged here; the pages' controllers keep them for the next time. Null
    // takes the present page out and leaves the area empty, which the destructor uses.
    if (document_ != view) {
        if (document_) document_->removeFromSuperview();
        document_ = view;
        if (view) addSubview(view);
    }
    // Runs for the view already shown too, so that showing a page again fits it to the area's
    // present size. The inset of one point leaves the area's background visible as a thin frame.
    if (view) {
        view->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        view->setFrame(bounds().adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------- creation

QxMainWndController::QxMainWndController(vb::UserDefaults& defaults, QString version, QxUserActionManager* usage,
                                         QxNoviceIntroduct* guide, QxHeaderViewController* header, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      version_(std::move(version)),
      usage_(usage ? usage : QxUserActionManager::shareManager()),
      guide_(guide ? guide : QxNoviceIntroduct::shareInstance()),
      header_(header ? header : QxHeaderViewController::sharedController()),
      rows_(qxPageTable()),
      introduct_(std::make_unique<QxIntroductViewController>(defaults)) {
    // Hands on the recorder already resolved above, so the panel's web clicks and this class's
    // page visits are counted in the same place.
    introduct_->setUsage(usage_);
    itemArray_.reserve(10);
}

// The order matters: first the account controller, then the observers and the tree's delegate that
// could call back into this object, then the views that belong to others, and the window last, as
// it takes its remaining child views with it.
QxMainWndController::~QxMainWndController() {
    // The account area's windows and faces go before the main window.
    userSystemController_.reset();
    // This view is created without a parent. Until addUserSystemViewOn puts it into the title bar,
    // no other object would delete it.
    if (userSystemView_ && !userSystemView_->parent()) delete userSystemView_.data();
    // The observers' functions hold a bare pointer to this object, so both registrations have to
    // end here.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    defaults_.removeObserver(this);
    if (trackOutlineView_) trackOutlineView_->setTrackViewDelegate(nullptr);
    // The pages' views go with their controllers, the header's strip stays
    // with the header bar.
    if (frameView_) frameView_->setDocumentView(nullptr);
    // The header controller may be shared and live on, so its strip is taken out before the window
    // is deleted, provided it still sits in this window's title bar.
    if (header_ && header_->view() && headerView_ && header_->view()->parentWidget() == headerView_.data())
        header_->view()->removeFromSuperview();
    if (introduct_ && introduct_->view()) introduct_->view()->removeFromSuperview();
    delete mainWindow_.data();
}

// Creates one controller for each table row, in the table's order; controllerForPage depends on
// pages_[i] belonging to rows_[i].
void QxMainWndController::initController() {
    const QxPageServices services{defaults_, header_, guide_};
    pages_.clear();
    for (const QxPageRow& row : rows_) {
        pages_.push_back(row.make(services));
        // The host is set before the first loadView, so a page can reach it while it loads.
        pages_.back()->setHost(this);
    }
    // A second pass, so that all controllers exist before the first view is loaded.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].loadsViewAtStart) pages_[i]->loadView();
    // Found by its type, not its position, so the table may be reordered. The assignment inside
    // the condition leaves null when no page matches, and the scan methods test for that.
    trojanPage_ = nullptr;
    for (const auto& page : pages_)
        if ((trojanPage_ = dynamic_cast<QxTrojanScanPage*>(page.get()))) break;
}

// Turns a table entry and, by recursion, its sub-entries into sidebar items. Sub-entries get no
// icon of their own but inherit the row's picture name for the introduction panel.
QxTrackItemRef QxMainWndController::makeItem(const QxPageEntry& entry, const char* picture, bool withIcon) {
    auto item = std::make_shared<QxTrackItem>();
    item->title = QXLOCALESTRING(text(entry.titleKey));
    if (withIcon && picture) {
        const QString bundle = vb::mainBundleIdentifier();
        item->setIconImage(vb::ui::imageNamed(bundle, text(picture), 2.0));
        item->setHighlightedImage(vb::ui::imageNamed(bundle, text(picture) + QStringLiteral("_alt"), 2.0));
    }
    // The link back to the table: selection, marks and entryOfPage all find their way by this
    // number.
    item->tarvonDisplayEnum = entry.page;
    if (entry.introductionKey) item->introductionKey = text(entry.introductionKey);
    if (picture) item->introductionPicture = text(picture);
    for (const QxPageEntry& sub : entry.sub) item->subArray << makeItem(sub, picture, false);
    return item;
}

void QxMainWndController::initLeftSide() {
    // Rebuilds the top level in the table's order, which is also the index the tree uses when it
    // asks for entries.
    itemArray_.clear();
    for (const QxPageRow& row : rows_) itemArray_ << makeItem(row.entry, row.icon, true);
}

void QxMainWndController::buildWindow() {
    // The window before it grows: 940 x 640 points, its title bar 65 high.
    constexpr double width = 940, height = 640, sidebarWidth = 190, titleHeight = 28;
    // The introduction panel whole, with its lower block (totals, scan links,
    // logs, mail and news, feedback, language); the sidebar above it scrolls.
    constexpr double introHeight = 320;
    auto* window = new vb::ui::TitleBarWindow(QRectF(0, 0, width, height));
    window->setTrafficLightButtonsLeftMargin(7);
    window->setCenterTrafficLightButtons(false);
    window->setFullScreenButtonRightMargin(7);
    window->setCenterFullScreenButton(true);
    window->setHideTitleBarInFullScreen(true);
    window->setTitleBarHeight(kTitleBarHeight);
    // Set before buildMenus is called, which takes the title bar from it.
    mainWindow_ = window;

    // The title bar: the header bar in the middle, the web-site link under the
    // window buttons, the account area at the right.
    vb::ui::View* titleBar = window->titleBarView();
    const QRectF bar = titleBar->frame();
    vb::ui::View* strip = header_->view();
    // The header may have no view yet; the fixed size then reserves its place, and the strip is
    // added to headerView_ later.
    const QSizeF headerSize = strip ? strip->frame().size() : QSizeF(381, 45);
    headerView_ =
        new vb::ui::View(QRectF(bar.x() + (bar.width() - headerSize.width()) / 2,
                                (bar.height() - headerSize.height()) / 2, headerSize.width(), headerSize.height()),
                         titleBar);
    // Both side margins give way, so the strip stays centred when the window changes its width.
    headerView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin);
    // The account area's holder; placed when the account area loads.
    userSystemView_ = new vb::ui::View(QRectF(QPointF(), QxUserSystemMainViewController::kFaceSize), nullptr);
    vistHomeButton_ = new vb::cells::Button(QRectF(12, 8, 110, 20), titleBar);
    vistHomeButton_->setBordered(false);
    vistHomeButton_->setTitle(QXLOCALESTRING(QStringLiteral("Main-visit-site")));
    vistHomeButton_->addCursorRect(vistHomeButton_->bounds(), Qt::PointingHandCursor);
    connect(vistHomeButton_, &vb::cells::Button::clicked, this, [this] { vistMainPageAction(nullptr); });
    buildMenus();

    // The content: the sidebar over the introduction panel on the left, the
    // page's title over the content area on the right.
    vb::ui::View* content = window->contentView();
    // Here y grows upwards: the introduction panel fills 0 to 320 and the sidebar starts at 320
    // above it, while the title line takes the top 28 points of the right side.
    const QRectF area = content->bounds();
    introductView_ = new vb::ui::View(QRectF(0, 0, sidebarWidth, introHeight), content);
    // The flexible margin is the one above, so the panel keeps its height at the bottom and the
    // sidebar takes up a change of the window's height.
    introductView_->setAutoresizingMask(vb::ui::ViewMaxYMargin);
    introductView_->setBackgroundColor(QColor(218, 224, 231));
    auto* sidebar = new QxSidebarView(QRectF(0, introHeight, sidebarWidth, area.height() - introHeight), content);
    sidebar->setAutoresizingMask(vb::ui::ViewHeightSizable);
    sidebar->setBackgroundColor(QColor(226, 231, 237));
    // Without focus the sidebar's keyDown would not get Page Up, Page Down, Home and End; a click
    // on it is enough.
    sidebar->setFocusPolicy(Qt::ClickFocus);
    sidebarView_ = sidebar;
    trackOutlineView_ = new QxTrackOutlineView(
        QRectF(0, QxSidebarView::kTop, sidebarWidth, area.height() - introHeight - QxSidebarView::kTop), sidebar);
    // Called by hand because the view is made in code here, and before the sidebar takes it over
    // as its tree.
    trackOutlineView_->awakeFromNib();
    sidebar->setTree(trackOutlineView_);

    versionTextField_ = new QxHeaderTextField(
        QRectF(sidebarWidth, area.height() - titleHeight, area.width() - sidebarWidth, titleHeight), content);
    versionTextField_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMinYMargin);
    versionTextField_->setAlignment(vb::ui::AttributedString::Center);
    versionTextField_->setFont(vb::ui::look::font(vb::ui::look::Emphasis));
    versionTextField_->setTextColor(vb::ui::look::color(vb::ui::look::SidebarText));
    versionTextField_->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
    frameView_ = new QxContentAreaView(
        QRectF(sidebarWidth, 0, area.width() - sidebarWidth, area.height() - titleHeight), content);
    frameView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    frameView_->setBackgroundColor(QColor(200, 206, 214));
}

void QxMainWndController::setUpSidebar() {
    QxTrackOutlineView* tree = trackOutlineView_;
    tree->setAcceptsTouchEvents(true);
    tree->setWantsRestingTouches(true);
    tree->setHighBackImage(sidebarSelectionImage());
    // Has to come before reloadData, which draws on this delegate, and after initLeftSide, which
    // fills the entries the delegate hands out.
    tree->setTrackViewDelegate(this);
    // An empty language list gives an empty string and so the larger fonts. The hyphen in the
    // second test lets "ja-JP" match without taking in longer codes that merely begin with "ja".
    const QString language = vb::preferredLanguages().value(0);
    const bool japanese = language == QLatin1String("ja") || language.startsWith(QLatin1String("ja-")) ||
                          language == QLatin1String("Japanese");
    const double fontSize = japanese ? 13 : 14;
    tree->setFontSize(fontSize);
    tree->setSubFontSize(japanese ? 11 : 12);
    tree->setCellOffset(2);
    tree->setXOffset(12);
    tree->setSubXOffset(18);
    tree->setSubCellOffset(6);
    tree->setSubCellHeight(fontSize);
    tree->setSubFontColor(QColor(116, 121, 129));
    tree->setFontColor(QColor(102, 118, 140));
    tree->reloadData();
    // With the tree filled, the first top-level entry becomes the selected one; an empty table
    // selects nothing.
    if (!itemArray_.isEmpty()) tree->setSelectedRowByItem(itemArray_.first());
}

void QxMainWndController::awakeFromNib() {
    // First of all steps, since those below use the window, the panel's holder and the tree made
    // here.
    buildWindow();
    introductView_->addSubview(introduct_->view());
    introduct_->view()->setFrame(introductView_->bounds());
    introduct_->setDelegate(this);

    // Both calls precede setUpSidebar: a selection in the tree can lead straight to
    // initDisplayFrameView, which needs the controllers as well as the entries.
    initController();
    initLeftSide();

    // The window grows by 43 points, keeping its origin and width.
    QRectF frame = mainWindow_->frame();
    // Done after the views exist, so that their resizing masks share out the extra height: it goes
    // to the sidebar and the content area, while the introduction panel and the title line keep
    // theirs.
    frame.setHeight(frame.height() + kExtraHeight);
    mainWindow_->setFrame(frame, false);
    mainWindow_->setSheetPositioner([this](vb::ui::Window* window, vb::ui::Window*, QRectF rect) {
        return windowWillPositionSheet(qobject_cast<vb::ui::TitleBarWindow*>(window), rect);
    });

    setUpSidebar();

    // A header without a view is skipped here; openWeatherAction attaches the strip once the
    // header has loaded it.
    if (vb::ui::View* strip = header_->view()) {
        headerView_->addSubview(strip);
        strip->setFrameOrigin(QPointF(0, 0));
    }

    tarvonDisplayEnum_ = kHomePage;
    versionTextField_->setStringValue(QString());
    observeNotifications();
    // Sets weatherClient_, which the deferred block below uses without a test.
    observeWeather();
    // The monitor is asked once the event loop runs: a blocking call now would
    // turn the loop before it started, and a quit asked meanwhile would be lost.
    vb::dispatch::asyncMain([guard = QPointer<QxMainWndController>(this)] {
        // The controller may have been deleted before the loop got to this block.
        if (!guard) return;
        guard->displayUserSystemView(guard->mainWindow_);
        // Catches up with a load or a reading that began before the observers were in place, whose
        // notification would have been missed.
        if (guard->weatherClient_->loading()) guard->weatherStartLoad();
        if (guard->weatherClient_->weatherInfo()) guard->refreshWeatherState();
        guard->linkToMonitor();
    });
    versionTextField_->setStringValue(
        formatObjects(QXLOCALESTRING(QStringLiteral("Left-1-26")), {titleOfPage(kHomePage), version_}));
}

void QxMainWndController::observeNotifications() {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Runs the function at once on the main thread and queues it otherwise, because the marks
    // touch views. The guard is tested after the change of thread, when the controller may already
    // be gone.
    const auto onMain = [this](std::function<void()> fn) {
        if (vb::dispatch::isMainThread()) {
            fn();
            return;
        }
        vb::dispatch::asyncMain([guard = QPointer<QObject>(this), fn = std::move(fn)] {
            if (guard) fn();
        });
    };
    // The entries' marks, by the notifications their rows name (one observer
    // per name): a badge takes the value as its count, a running mark as a boolean.
    using Mark = void (*)(QxTrackOutlineView*, const QxTrackItemRef&, const QVariant&);
    // A notification without a value arrives as an invalid variant, which reads as 0 here and as
    // false below, so it sets the count to 0 or stops the running mark.
    const Mark badge = [](QxTrackOutlineView* tree, const QxTrackItemRef& item, const QVariant& value) {
        tree->setItemBadgeCount(item, int(value.toLongLong()));
    };
    const Mark running = [](QxTrackOutlineView* tree, const QxTrackItemRef& item, const QVariant& value) {
        tree->setItemAnimation(item, value.toBool());
    };
    // Grouped by notification name, since several entries may name the same one; its single
    // observer then updates all of them.
    QMap<QString, QList<std::pair<int, Mark>>> marks;
    std::function<void(const QxPageEntry&)> collect = [&](const QxPageEntry& entry) {
        if (entry.badgeNotification) marks[text(entry.badgeNotification)] << std::pair(entry.page, badge);
        if (entry.runningNotification) marks[text(entry.runningNotification)] << std::pair(entry.page, running);
        for (const QxPageEntry& sub : entry.sub) collect(sub);
    };
    for (const QxPageRow& row : rows_) collect(row.entry);
    for (auto it = marks.cbegin(); it != marks.cend(); ++it)
        center.addObserver(this, it.key(), nullptr, [this, onMain, targets = it.value()](const vb::Notification& n) {
            // Read out before the possible change of thread and captured by value, as the
            // notification is just a reference here.
            const QVariant value = n.userInfo.value(QStringLiteral("object"));
            onMain([this, targets, value] {
                // The pages are kept by number and the items looked up on arrival, so a rebuilt
                // itemArray_ is found and old items are not marked.
                for (const auto& [page, mark] : targets)
                    if (QxTrackItemRef item = itemOfPage(page); item && trackOutlineView_)
                        mark(trackOutlineView_, item, value);
            });
        });
}

// ---------------------------------------------------------------- the monitor's peer

namespace {

// What the monitor's server calls; served on the main thread.
class MainWindowPeer : public vb::Vendable {
public:
    // The method names are the selectors the server calls and have to match its protocol letter
    // for letter. Arguments are read with value(), so a missing one becomes an invalid variant
    // instead of an index error.
    explicit MainWindowPeer(QxMainWndController* main) : main_(main) {
        addProtocol(QStringLiteral("QxVelbrinMinDelegate"));
        addMethod(QStringLiteral("changeDisplayView:obj:"), [this](const QVariantList& a) {
            if (main_) main_->changeDisplayView(a.value(0).toInt(), a.value(1));
            return QVariant();
        });
        addMethod(QStringLiteral("userDefaultDidChange:obj:"), [this](const QVariantList& a) {
            if (main_) main_->userDefaultDidChange(a.value(0).toString(), a.value(1));
            return QVariant();
        });
        addMethod(QStringLiteral("minApplicationWillTerminate"), [this](const QVariantList&) {
            if (main_) main_->minApplicationWillTerminate();
            return QVariant();
        });
    }

private:
    // A guarded pointer, because the client shares the peer and may hold it longer than the main
    // window lives; calls then do nothing.
    QPointer<QxMainWndController> main_;
};

}  // namespace

// Made at the first call and kept, so both ways of linking register the same object.
std::shared_ptr<vb::DistantObject> QxMainWndController::peer() {
    if (!peer_) peer_ = std::make_shared<MainWindowPeer>(this);
    return peer_;
}

// Links at once if the client registers, and otherwise waits for its notification. Either way the
// peer is registered before the weather is started.
void QxMainWndController::linkToMonitor() {
    if (linked_) return;
    QxNetClient* client = QxNetClient::shareClient();
    if (client->registerClient()) {
        linked_ = true;
        client->registerVelbrinMinDelegate(peer());
        startWeather();
        return;
    }
    // Keeps a repeated call from adding a second observer, which would run the registration twice
    // for one notification.
    if (observingRegistration_) return;
    observingRegistration_ = true;
    vb::NotificationCenter::defaultCenter().addObserver(this, text(kRegisterNetClientDidEnd), nullptr,
                                                        [this](const vb::Notification&) { registerNetClientDidEnd(); });
}

// The observer stays in place afterwards, so a later notification registers the peer again.
void QxMainWndController::registerNetClientDidEnd() {
    linked_ = true;
    QxNetClient::shareClient()->registerVelbrinMinDelegate(peer());
    startWeather();
}

void QxMainWndController::startWeather() {
    // Weather switched off in the defaults starts nothing.
    if (!weatherClient_ || !defaults_.boolForKey(QxKey::IsOpenWhetherFlag)) return;
    // A server already on its schedule refreshes now too (the weather was off).
    if (weatherClient_->startMonitor() && !weatherClient_->loading()) weatherClient_->refresh();
}

void QxMainWndController::changeDisplayView(int type, const QVariant& object) {
    // Shown before the page changes, because initDisplayFrameView counts a visit only in a visible
    // window.
    if (mainWindow_ && !mainWindow_->isWindowVisible()) showWindow();
    // Types 0, 1 and 3 lead to page 1 and type 2 to page 12; other numbers return before any page
    // is told.
    switch (type) {
    case 0:
    case 1:
    case 3: changeToStat(); break;
    case 2: changeToSoftwareUninstall(); break;
    default: return;
    }
    // The pages that can show a monitor view are found by their interface and get the type and
    // object after the switch, so the target page is already in place.
    for (const auto& page : pages_)
        if (auto* shows = dynamic_cast<QxMonitorViewPage*>(page.get())) shows->showMonitorView(type, object);
}

// Reacts to the temperature unit alone. A value equal to the stored one is dropped, so the
// notifications go out only for a real difference; they carry the new value, which is not written
// to the defaults here.
void QxMainWndController::userDefaultDidChange(const QString& key, const QVariant& value) {
    if (key != QxKey::tempSelectedType) return;
    if (value.toBool() == defaults_.boolForKey(key)) return;
    const QVariantMap unit{{text(QxNotificationObjectKey), value.toBool()}};
    auto& center = vb::NotificationCenter::defaultCenter();
    center.postNotificationName(QStringLiteral("TempUnitsChanged"), nullptr, unit);
    center.postNotificationName(QStringLiteral("TempChangedNotification"), nullptr, unit);
}

void QxMainWndController::minApplicationWillTerminate() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("MinApplicationWillTerminate"));
}

// ---------------------------------------------------------------- weather

void QxMainWndController::observeWeather() {
    // A client already set is kept; the shared one is the fallback.
    if (!weatherClient_) weatherClient_ = QxWeatherMonitorClient::shareMonitor();
    weatherWC_ = std::make_unique<QxWeatherWindowController>(defaults_, weatherClient_);
    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, text(QxWeatherMonitorClient::StartLoadNotification), nullptr,
                       [this](const vb::Notification&) { weatherStartLoad(); });
    center.addObserver(this, text(QxWeatherMonitorClient::DidChangedNotification), nullptr,
                       [this](const vb::Notification& n) {
                           weatherDidChanged(n.userInfo.value(text(QxWeatherMonitorClient::FinishedKey)).toBool());
                       });
    center.addObserver(this, text(kLocatedConfirmSettingNotification), nullptr,
                       [this](const vb::Notification&) { openWindow(); });
    // refreshWeatherState reads the unit from the defaults at each run, so calling it is enough to
    // convert the numbers shown.
    defaults_.addObserver(this, QxKey::tempSelectedType,
                          [this](const QString&, const QVariant&, const QVariant&) { refreshWeatherState(); });
    openWeatherAction(false);
}

// Shows or removes the weather strip to match the setting. The strip is first made by
// refreshWeatherState, so until a reading has arrived there is nothing to do.
void QxMainWndController::openWeatherAction(bool showLogo) {
    if (!tmpWeather_) return;
    if (defaults_.boolForKey(QxKey::IsOpenWhetherFlag)) {
        header_->addHeaderView(tmpWeather_, true);
        return;
    }
    header_->removeHeaderView(tmpWeather_, true);
    if (!showLogo) return;
    // Loading the header creates its logo and may give it a new view, which then has to be put
    // into the title bar.
    if (!header_->logoHeader()) {
        header_->loadView();
        if (vb::ui::View* strip = header_->view(); strip && headerView_ && strip->superview() != headerView_)
            headerView_->addSubview(strip);
    }
    if (QxHeaderView* logo = header_->logoHeader()) header_->addHeaderView(logo, true);
}

// Needs the setting on, a place and a reading; if one is missing, the strip keeps what it shows.
void QxMainWndController::refreshWeatherState() {
    if (!defaults_.boolForKey(QxKey::IsOpenWhetherFlag) || !weatherClient_) return;
    const QxLocationInfoRef place = weatherClient_->location();
    const std::optional<QxWeatherReading> weather = weatherClient_->weatherInfo();
    if (!place || !weather) return;
    // Made at the first complete reading, with its click opening the weather window; later
    // readings reuse it.
    if (!tmpWeather_) {
        tmpWeather_ = header_->showWeather(place->city);
        if (tmpWeather_) tmpWeather_->addTarget(this, [this](QObject*) { openWindow(); });
    }
    if (!tmpWeather_) return;
    tmpWeather_->setCity(place->city);
    tmpWeather_->setWeatherType(weather->weatherCode);
    const bool celsius = defaults_.boolForKey(QxKey::tempSelectedType);
    // Readings are in Celsius and converted just for display: 20 becomes 20 * 1.8 + 32 = 68.
    // Current, lowest and highest values go through the same function, so the three share one
    // unit.
    const auto shown = [celsius](double value) { return celsius ? value : value * 1.8 + 32; };
    tmpWeather_->setTemperature(shown(weather->temperature));
    tmpWeather_->setTemperatureMin(QString::asprintf("%.2f", shown(weather->temperatureMin)));
    tmpWeather_->setTemperatureMax(QString::asprintf("%.2f", shown(weather->temperatureMax)));
    tmpWeather_->setTemperatureUnit(celsius ? 1 : 2);
}

void QxMainWndController::weatherStartLoad() {
    if (tmpWeather_) tmpWeather_->startAnimation();
}

void QxMainWndController::weatherDidChanged(bool finished) {
    if (tmpWeather_) tmpWeather_->stopAnimation();
    if (finished) refreshWeatherState();
}

void QxMainWndController::openWindow() {
    if (!weatherWC_) weatherWC_ = std::make_unique<QxWeatherWindowController>(defaults_, weatherClient_);
    // Brought up to date even if no sheet can open now, for instance because another one is
    // attached to the main window.
    weatherWC_->refreshStatus();
    if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->attachedSheet())
        mainWindow_->beginSheet(weatherWC_->window(), [this](int) { weatherWndClosed(); });
}

void QxMainWndController::weatherWndClosed() {
    vb::NotificationCenter::defaultCenter().postNotificationName(text(kWeatherLocatedReturnNotification));
    // A load may still be running when the sheet closes; the strip then shows its animation again.
    if (weatherClient_ && weatherClient_->loading()) weatherStartLoad();
}

void QxMainWndController::showWindow() {
    if (!mainWindow_) return;
    mainWindow_->makeKeyAndOrderFront();
}

// ---------------------------------------------------------------- showing pages

const QxPageEntry* QxMainWndController::entryOfPage(int page, size_t* row) const {
    // Searches depth first. The row returned is that of the top-level entry even for a sub-entry,
    // because pages_ has one controller for each row. If nothing is found, row is left as it was.
    std::function<const QxPageEntry*(const QxPageEntry&)> find = [&](const QxPageEntry& entry) -> const QxPageEntry* {
        if (entry.page == page) return &entry;
        for (const QxPageEntry& sub : entry.sub)
            if (const QxPageEntry* found = find(sub)) return found;
        return nullptr;
    };
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (const QxPageEntry* found = find(rows_[i].entry)) {
            if (row) *row = i;
            return found;
        }
    }
    return nullptr;
}

QxPageController* QxMainWndController::controllerForPage(int page) const {
    size_t row = 0;
    // The second test covers calls made before initController has filled pages_.
    if (!entryOfPage(page, &row) || row >= pages_.size()) return nullptr;
    return pages_[row].get();
}

// Works by controller: entries of the same row share one, so a page also counts as shown while a
// sibling from its row is in the window.
bool QxMainWndController::isPageShown(int page) const {
    const QxPageController* controller = controllerForPage(page);
    return controller && controller->isViewInWindow();
}

QString QxMainWndController::titleOfPage(int page) const {
    size_t row = 0;
    if (!entryOfPage(page, &row)) return {};
    const char* key = rows_[row].titleKey;
    // An empty title key, not a null one, stands for the product's own name.
    if (!*key) return text(kProductName);
    return QXLOCALESTRING(text(key));
}

// Shows the page in tarvonDisplayEnum_, which callers must write first. An unknown number, a
// missing controller or a missing window leaves the old page in place.
void QxMainWndController::initDisplayFrameView() {
    const int page = tarvonDisplayEnum_;
    size_t row = 0;
    const QxPageEntry* entry = entryOfPage(page, &row);
    QxPageController* controller = controllerForPage(page);
    if (!entry || !controller || !mainWindow_) return;
    // Fetched before the entry's show call, so the page has its view when it is asked to show
    // something in it.
    vb::ui::View* view = controller->view();
    const QString title = titleOfPage(page);
    // The page's call for the entry, then the visit, which the usage recorder
    // counts only while the window is visible.
    vb::logAt(vb::LogLevel::Info, "page", "page %d shown: %s", page, qPrintable(title));
    if (entry->show) entry->show(*controller);
    // The row holds a pointer to the recorder's counting method, or null for a page that is not
    // counted.
    if (const auto count = rows_[row].usage; count && mainWindow_->isVisible()) (usage_->*count)();

    versionTextField_->setStringValue(formatObjects(QXLOCALESTRING(QStringLiteral("Left-1-26")), {title, version_}));
    frameView_->setDocumentView(view);
    // The account area's hint bubble stays with the page it appeared over.
    if (userSystemController_ && shownPage_ != page && shownPage_ >= 0)
        userSystemController_->mainWindowPageDidChange();
    shownPage_ = page;

    // The tree hands out constant entries of its base type; this class made them as QxTrackItem,
    // so the casts give back its own objects.
    QxTrackItemRef selected;
    if (trackOutlineView_)
        selected = std::const_pointer_cast<QxTrackItem>(
            std::static_pointer_cast<const QxTrackItem>(trackOutlineView_->selectedItem()));
    // The first page is passed with the animation off; the flag set below turns it on for the
    // later ones.
    introduct_->reloadIntroductView(selected, pageShownBefore_);
    pageShownBefore_ = true;
}

// ---------------------------------------------------------------- entries

QxTrackItemRef QxMainWndController::getItemByEnume(int page) const {
    // Looks at top-level entries and their direct sub-entries only; itemOfPage goes to any depth.
    for (const QxTrackItemRef& item : itemArray_) {
        if (item->tarvonDisplayEnum == page) return item;
        for (const QxTrackItemRef& sub : item->subArray)
            if (sub->tarvonDisplayEnum == page) return sub;
    }
    return nullptr;
}

// Searches below the item and does not test the item itself, which itemOfPage does before calling
// this.
QxTrackItemRef QxMainWndController::trackItemWithEnum(int page, const QxTrackItemRef& item) {
    if (!item) return nullptr;
    for (const QxTrackItemRef& sub : item->subArray) {
        if (sub->tarvonDisplayEnum == page) return sub;
        if (QxTrackItemRef found = trackItemWithEnum(page, sub)) return found;
    }
    return nullptr;
}

int QxMainWndController::currentDisplyEnum(int type) {
    // Types 0 to 8 are translated by position: type 4 gives page 7, type 5 page 6 and type 7 page
    // 19. A larger number is taken as a page number already, so 15 stays 15.
    static constexpr int pages[] = {2, 3, 4, 5, 7, 6, 8, 19, 20};
    if (type >= 0 && type <= 8) return pages[type];
    return type;
}

QxTrackItemRef QxMainWndController::findForType(int type) const { return itemOfPage(currentDisplyEnum(type)); }

QxTrackItemRef QxMainWndController::itemOfPage(int page) const {
    for (const QxTrackItemRef& item : itemArray_) {
        if (item->tarvonDisplayEnum == page) return item;
        if (QxTrackItemRef found = trackItemWithEnum(page, item)) return found;
    }
    return nullptr;
}

void QxMainWndController::setCurrentSelectedItem(int type) {
    // Nothing happens if the page is already the current one, so callers have to run this before
    // they write tarvonDisplayEnum_; the other way round the tree's selection would not move.
    if (currentDisplyEnum(type) == tarvonDisplayEnum_) return;
    if (QxTrackItemRef item = findForType(type); item && trackOutlineView_)
        trackOutlineView_->setSelectedRowByItem(item);
}

void QxMainWndController::setAnimationItem(int type, bool run) {
    if (QxTrackItemRef item = findForType(type); item && trackOutlineView_)
        trackOutlineView_->setItemAnimation(item, run);
}

void QxMainWndController::selectEntry(int page) {
    // A number with no entry selects nothing.
    if (QxTrackItemRef item = getItemByEnume(page); item && trackOutlineView_)
        trackOutlineView_->setSelectedRowByItem(item);
}

// ---------------------------------------------------------------- page switches

void QxMainWndController::changeToStat() {
    // Returns early if the page is in view, so it is neither shown again nor counted as another
    // visit.
    if (isPageShown(1)) return;
    // The number is written and the page shown here, not left to the tree's callback, so the page
    // appears even if the sidebar has no entry for it.
    tarvonDisplayEnum_ = 1;
    selectEntry(1);
    initDisplayFrameView();
}

void QxMainWndController::changeToCleaner() {
    if (isPageShown(19)) return;
    // Type 7 is page 19 after currentDisplyEnum, the same number as written below.
    setCurrentSelectedItem(7);  // the cleaner's quick clean (QxCleanerShowQuickCleaner)
    tarvonDisplayEnum_ = 19;
    initDisplayFrameView();
}

void QxMainWndController::changeToSecurity() {
    setCurrentSelectedItem(15);
    tarvonDisplayEnum_ = 15;
    initDisplayFrameView();
}

void QxMainWndController::changeToSecurityTrojan() {
    // Selecting entry 14 may call back into trackOutlineViewSelected, which overwrites
    // tarvonDisplayEnum_; the number 15 is therefore written after this line and before its own
    // entry is selected.
    setCurrentSelectedItem(14);
    tarvonDisplayEnum_ = 15;
    selectEntry(15);
    initDisplayFrameView();
}

void QxMainWndController::changeToSecurityFirewall() {
    setCurrentSelectedItem(14);
    tarvonDisplayEnum_ = 16;
    selectEntry(16);
    initDisplayFrameView();
}

void QxMainWndController::changeToSystem() {
    tarvonDisplayEnum_ = 9;
    initDisplayFrameView();
}

void QxMainWndController::changeToSoftware() {
    if (isPageShown(10)) return;
    tarvonDisplayEnum_ = 10;
    initDisplayFrameView();
}

void QxMainWndController::changeToSoftwareUpdate() {
    tarvonDisplayEnum_ = 11;
    selectEntry(11);
    initDisplayFrameView();
}

void QxMainWndController::changeToSoftwareUninstall() {
    tarvonDisplayEnum_ = 12;
    selectEntry(12);
    initDisplayFrameView();
}

void QxMainWndController::changeToSoftwareDiscount() {
    tarvonDisplayEnum_ = 13;
    selectEntry(13);
    initDisplayFrameView();
}

void QxMainWndController::changeToToolBox() {
    if (isPageShown(17)) return;
    tarvonDisplayEnum_ = 17;
    selectEntry(17);
    initDisplayFrameView();
}

void QxMainWndController::changeToDefaultApp() {
    tarvonDisplayEnum_ = 22;
    selectEntry(22);
    initDisplayFrameView();
}

void QxMainWndController::changeToLaunchItems() {
    tarvonDisplayEnum_ = 23;
    selectEntry(23);
    initDisplayFrameView();
}

void QxMainWndController::changeToParameters() {
    tarvonDisplayEnum_ = 24;
    selectEntry(24);
    initDisplayFrameView();
}

// ---------------------------------------------------------------- introduction panel

void QxMainWndController::startFullScanTrojan() {
    // The page is brought up before the scan starts, so the user sees it run. The quick scan, the
    // signature update and the logs follow the same order.
    changeToSecurity();
    if (trojanPage_) trojanPage_->startFullScan();
}

void QxMainWndController::startQuickScan() {
    changeToSecurity();
    if (trojanPage_) trojanPage_->startQuickScan();
}

void QxMainWndController::updateTrojanSignatures() {
    changeToSecurity();
    if (trojanPage_) trojanPage_->updateSignatures();
}

void QxMainWndController::showSecurityLogs() {
    changeToSecurity();
    if (trojanPage_) trojanPage_->viewFileMonLogs(nullptr);
}

void QxMainWndController::setFileMonStat(bool stat) {
    if (trojanPage_) trojanPage_->setFileMonStat(stat);
}

// ---------------------------------------------------------------- menus

void QxMainWndController::buildMenus() {
    vb::ui::View* titleBar = mainWindow_->titleBarView();
    const QRectF bar = titleBar->frame();
    // The menu bar along the top of the title bar, right of the window buttons
    // (a plain widget: Qt coordinates, top-left origin).
    menuBar_ = new QMenuBar(titleBar);
    // Keeps the bar inside the title bar on desktops that would otherwise move it to a global
    // menu.
    menuBar_->setNativeMenuBar(false);
    menuBar_->setObjectName(QStringLiteral("applicationMenuBar"));
    QMenu* application = menuBar_->addMenu(QXLOCALESTRING(QStringLiteral("Menu-application")));
    addMenuItems(application, {QStringLiteral("openAbout"), QStringLiteral("checkNewUpdate"), QStringLiteral("-"),
                               QStringLiteral("showPreferences"), QStringLiteral("-"), QStringLiteral("quit")});
    QMenu* help = menuBar_->addMenu(QXLOCALESTRING(QStringLiteral("Menu-help")));
    addMenuItems(help, {QStringLiteral("visitHelpWebsite"), QStringLiteral("showSliderWnd"), QStringLiteral("-"),
                        QStringLiteral("sendFeedbackWeb")});
    menuBar_->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; }"));
    // No layout manages the bar, so it is sized by hand, after the menus and the style that
    // determine its size hint.
    const QSize size = menuBar_->sizeHint();
    menuBar_->setGeometry(72, 2, size.width(), size.height());

    // The settings button left of the account area, with its menu.
    constexpr double buttonSize = 24;
    const double faceWidth = QxUserSystemMainViewController::kFaceSize.width();
    // Counted from the right: the margin of 10 that addUserSystemViewOn also uses, the account
    // area, a gap of 8 and the button itself. A change of that margin has to be made in both
    // places.
    settingButton_ = new vb::cells::Button(
        QRectF(bar.width() - faceWidth - 10 - buttonSize - 8, (bar.height() - buttonSize) / 2, buttonSize, buttonSize),
        titleBar);
    settingButton_->setObjectName(QStringLiteral("settingButton"));
    settingButton_->setBordered(false);
    settingButton_->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("settingMenu"), 2.0));
    settingButton_->setToolTip(QXLOCALESTRING(QStringLiteral("Menu-settings")));
    settingButton_->setAutoresizingMask(vb::ui::ViewMinXMargin);
    settingButton_->addCursorRect(settingButton_->bounds(), Qt::PointingHandCursor);
    // The button must be its direct parent, since showSettingMenu finds the menu among the
    // sender's children.
    settingMenu_ = new QMenu(settingButton_);
    settingMenu_->setObjectName(QStringLiteral("settingMenu"));
    addMenuItems(settingMenu_, {QStringLiteral("showPreferences"), QStringLiteral("-"), QStringLiteral("showSliderWnd"),
                                QStringLiteral("visitHelpWebsite"), QStringLiteral("sendFeedbackWeb"),
                                QStringLiteral("-"), QStringLiteral("checkNewUpdate"), QStringLiteral("openAbout")});
    connect(settingButton_, &vb::cells::Button::clicked, this, [this] { showSettingMenu(settingButton_); });
}

// Fills a menu from names: "-" is a separator, "quit" is handled apart, and other names must be in
// the table, because a missing one would yield a null method. The name also becomes the action's
// object name.
void QxMainWndController::addMenuItems(QMenu* menu, const QStringList& actions) {
    using Call = void (QxMainWndController::*)(QObject*);
    static const QMap<QString, std::pair<const char*, Call>> items{
        {QStringLiteral("showPreferences"), {"Menu-preferences", &QxMainWndController::showPreferences}},
        {QStringLiteral("showSliderWnd"), {"Menu-slides", &QxMainWndController::showSliderWnd}},
        {QStringLiteral("visitHelpWebsite"), {"Menu-website", &QxMainWndController::visitHelpWebsite}},
        {QStringLiteral("sendFeedbackWeb"), {"Menu-feedback", &QxMainWndController::sendFeedbackWeb}},
        {QStringLiteral("checkNewUpdate"), {"Menu-update", &QxMainWndController::checkNewUpdate}},
        {QStringLiteral("openAbout"), {"Menu-about", &QxMainWndController::openAbout}},
    };
    for (const QString& name : actions) {
        if (name == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        if (name == QLatin1String("quit")) {
            QAction* quit = menu->addAction(QXLOCALESTRING(QStringLiteral("Menu-quit")));
            quit->setObjectName(name);
            quit->setShortcut(QKeySequence::Quit);
            // exit(), not quit(), which a panel that only hides on close would refuse.
            connect(quit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
            continue;
        }
        const auto item = items.value(name);
        QAction* action = menu->addAction(QXLOCALESTRING(text(item.first)));
        action->setObjectName(name);
        if (name == QLatin1String("showPreferences")) action->setShortcut(QKeySequence::Preferences);
        // The action passes itself on as the sender. The method pointer is copied into the
        // function, as item lasts only for this turn of the loop.
        connect(action, &QAction::triggered, this, [this, call = item.second, action] { (this->*call)(action); });
    }
}

void QxMainWndController::showSettingMenu(QWidget* sender) {
    if (!sender) return;
    QMenu* menu = sender->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    if (!menu) return;
    // Clears an entry still highlighted from the last time the menu was open.
    menu->setActiveAction(nullptr);
    // The menu opens at the button's lower left corner and popup() returns at once, without
    // waiting for a choice.
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void QxMainWndController::showSliderWnd(QObject*) {
    // Without a function set, the menu entry does nothing.
    if (showSlider_) showSlider_();
}

// ---------------------------------------------------------------- actions

void QxMainWndController::showPreferences(QObject*) {
    vb::NotificationCenter::defaultCenter().postNotificationName(text(kOpenPreferenceWnd));
}

void QxMainWndController::visitHelpWebsite(QObject*) {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()));
}

void QxMainWndController::sendFeedbackWeb(QObject*) {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinFeedBackPage()));
}

void QxMainWndController::vistMainPageAction(QObject*) {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinMainPage()));
}

void QxMainWndController::checkNewUpdate(QObject*) {
    vb::NotificationCenter::defaultCenter().postNotificationName(text(kOpenAboutWnd));
}

void QxMainWndController::openAbout(QObject*) {
    vb::NotificationCenter::defaultCenter().postNotificationName(text(kOpenAboutWnd));
}

// Hangs the sheet from the lower edge of the title bar. With y counted from the window's bottom, a
// frame of 683 points and a title bar of 65 give 618. Size and x stay as proposed, and a window of
// another kind, which arrives as null, keeps the whole proposal.
QRectF QxMainWndController::windowWillPositionSheet(vb::ui::TitleBarWindow* window, const QRectF& rect) const {
    if (!window) return rect;
    QRectF placed = rect;
    placed.moveTop(window->frame().height() - window->titleBarHeight());
    return placed;
}

// ---------------------------------------------------------------- sidebar delegate

const QList<QxTrackItemRef>& QxMainWndController::entriesOf(const QxTrackEntry& parent) const {
    // Null stands for the invisible root. The cast holds because the tree gets its entries from
    // this class, which makes them all as QxTrackItem. The reference points into the parent and is
    // valid only as long as that entry.
    if (!parent) return itemArray_;
    return static_cast<const QxTrackItem*>(parent.get())->subArray;
}

QxTrackItemRef QxMainWndController::entryAt(qint64 index, const QxTrackEntry& parent) const {
    const QList<QxTrackItemRef>& entries = entriesOf(parent);
    // An index outside the list gives null, which the image, title and position methods turn into
    // an empty or default answer.
    if (index < 0 || index >= entries.size()) return nullptr;
    return entries[index];
}

qint64 QxMainWndController::numberOfTrackOutlineView(const QxTrackEntry& item) { return entriesOf(item).size(); }

QxTrackEntry QxMainWndController::trackOutlineViewData(qint64 index, const QxTrackEntry& parent) {
    return entryAt(index, parent);
}

QImage QxMainWndController::trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) {
    const QxTrackItemRef item = entryAt(index, parent);
    if (!item) return {};
    return isHighlighted ? item->highlightedImage() : item->iconImage();
}

QxTrackTitle QxMainWndController::trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) {
    const QxTrackItemRef item = entryAt(index, parent);
    if (!item) return {};
    return item->title;
}

bool QxMainWndController::trackItemRectAtEnd(qint64 index, const QxTrackEntry& parent) {
    const QxTrackItemRef item = entryAt(index, parent);
    const QxPageEntry* entry = item ? entryOfPage(item->tarvonDisplayEnum) : nullptr;
    // An index without an entry counts as "at the end".
    return !entry || entry->expandAtEnd;
}

void QxMainWndController::trackOutlineViewSelected(const QxTrackEntry& entry) {
    if (!entry) return;
    const auto* item = static_cast<const QxTrackItem*>(entry.get());
    // The guide is put over the window once, at the first choice of a page other than the home
    // page; the flag is set before the call, so a selection made meanwhile cannot start it twice.
    if (item->tarvonDisplayEnum != kHomePage && !guideStarted_) {
        guideStarted_ = true;
        if (mainWindow_) guide_->addViewWithFlags(1, mainWindow_->contentView());
    }
    tarvonDisplayEnum_ = item->tarvonDisplayEnum;
    initDisplayFrameView();
}

void QxMainWndController::trackOutlineViewSelectedByTouch(const QxTrackEntry& item) { trackOutlineViewSelected(item); }

// ---------------------------------------------------------------- the account area

void QxMainWndController::addUserSystemViewOn(vb::ui::TitleBarWindow* window) {
    if (!window || !userSystemView_) return;
    vb::ui::View* titleBar = window->titleBarView();
    const QRectF bar = titleBar->frame();
    // From here on the title bar owns the view, and the destructor no longer deletes it
    // separately.
    titleBar->addSubview(userSystemView_);
    userSystemView_->setFrameOrigin(QPointF(bar.x() + bar.width() - userSystemView_->frame().width() - 10, 5));
    userSystemView_->setAutoresizingMask(vb::ui::ViewMinXMargin);
    // Qt keeps a child hidden that is added to a window already visible until it is shown
    // explicitly.
    userSystemView_->show();
}

void QxMainWndController::displayUserSystemView(vb::ui::TitleBarWindow* window) {
    // Runs once: the services are moved into the controller below and are spent afterwards.
    if (userSystemController_) return;
    addUserSystemViewOn(window);
    // Fills in just what has not been set, so services given beforehand are kept.
    if (!userSystemServices_.header) userSystemServices_.header = header_;
    if (!userSystemServices_.defaults) userSystemServices_.defaults = &defaults_;
    userSystemController_ = std::make_unique<QxUserSystemMainViewController>(std::move(userSystemServices_));
    // View and window are handed over before loadView, so they are there when the account area
    // builds itself.
    userSystemController_->setUserSystemView(userSystemView_);
    userSystemController_->setMainWindow(window);
    userSystemController_->loadView();
}
