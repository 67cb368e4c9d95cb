#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "QxToolBox/QxTool.h"
#include "QxToolBox/QxToolManager.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"

namespace {

constexpr QSizeF kPageSize{580, 470};
constexpr double kMargin = 20;

// Work done in turns of the main queue, each of at most 2 ms and one step at
// least: a slice, the layout after it and the paint that follows stay well
// within a frame.
struct Slices {
    std::function<bool()> stands;        // false: the work was overtaken (a newer list, the page gone)
    std::function<bool()> step;          // one step, if one is left; whether one is left after it
    std::function<void()> between = {};  // after a slice that left work
    std::function<void()> done = {};     // after the last step
};

void runInSlices(const std::shared_ptr<Slices>& work) {
    vb::dispatch::asyncMain([work] {
        if (!work->stands()) return;
        constexpr qint64 kSliceNs = 2'000'000;
        QElapsedTimer slice;
        slice.start();
        bool more = work->step();
        while (more && slice.nsecsElapsed() < kSliceNs) more = work->step();
        if (!more) {
            if (work->done) work->done();
            return;
        }
        if (work->between) work->between();
        runInSlices(work);
    });
}

// Tiles a row at `width`: 15 points apart, at least one.
qsizetype columnsAt(double width) {
    constexpr double kSpacing = QxToolBoxViewController::kTileSpacing;
    return qsizetype(std::max(1.0, std::floor((width + kSpacing) / (QxToolBoxItem::kSize + kSpacing))));
}

// The tiles' area: flipped, so rows run from the top; tells its size changes
// (the kit asks a view to update its tracking areas at each change of its
// size, shown or not).
class DesktopView : public vb::ui::View {
public:
    using vb::ui::View::View;
    bool isFlipped() const override { return true; }
    std::function<void()> frameChanged;

    void updateTrackingAreas() override {
        if (frameChanged) frameChanged();
    }
};

// Keeps the scroll area over its bounds and the tiles' area as wide as the
// scroll area's visible part.
class ScrollHostView : public vb::ui::View {
public:
    ScrollHostView(const QRectF& frame, QWidget* parent, QScrollArea* scroll, vb::ui::View* document)
        : vb::ui::View(frame, parent), scroll_(scroll), document_(document) {
        scroll_->setParent(this);
        scroll_->setGeometry(rect());
        scroll_->viewport()->installEventFilter(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        vb::ui::View::resizeEvent(event);
        scroll_->setGeometry(rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && document_ && watched == scroll_->viewport()) {
            const double width = scroll_->viewport()->width();
            if (document_->frame().width() != width)
                document_->setFrameSize(QSizeF(width, document_->frame().height()));
        }
        return vb::ui::View::eventFilter(watched, event);
    }

private:
    QScrollArea* scroll_;
    QPointer<vb::ui::View> document_;
};

// The failure sheet: a message over an OK button.
class WarningWindow : public vb::ui::Window {
public:
    WarningWindow() : vb::ui::Window(QRectF(0, 0, 380, 130), vb::ui::TitledWindowMask) {
        info = new QLabel(this);
        info->setWordWrap(true);
        info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        info->setGeometry(20, 8, 340, 70);
        ok = new QPushButton(this);
        ok->setGeometry(270, 88, 90, 28);
        ok->setDefault(true);
    }
    QLabel* info = nullptr;
    QPushButton* ok = nullptr;
};

QString format(const QString& format, const QString& argument) {
    QString text = format;
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0) text.replace(at, 2, argument);
    return text;
}

}  // namespace

QxToolBoxViewController::QxToolBoxViewController(QxToolBoxServices services, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-15"), parent), services_(std::move(services)) {}

QxToolBoxViewController::~QxToolBoxViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    delete popover_.data();
    if (warningWindow_) {
        if (auto* parent = warningWindow_->sheetParent()) parent->endSheet(warningWindow_);
        delete warningWindow_.data();
    }
    if (helpView_ && !helpView_->parent()) delete helpView_.data();
}

QxToolManager* QxToolBoxViewController::manager() {
    if (!manager_) manager_ = services_.manager ? services_.manager : QxToolManager::sharedManager();
    return manager_;
}

void QxToolBoxViewController::loadView() {
    if (isViewLoaded()) return;
    auto* root = new vb::ui::View(QRectF(QPointF(0, 0), kPageSize), nullptr);
    root->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(root);

    scrollView_ = new QScrollArea;
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setWidgetResizable(false);
    QPalette white = scrollView_->viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    scrollView_->viewport()->setPalette(white);
    scrollView_->viewport()->setAutoFillBackground(true);
    auto* desktop = new DesktopView(QRectF(0, 0, kPageSize.width() - 2 * kMargin, 0), nullptr);
    desktopView_ = desktop;
    scrollView_->setWidget(desktop);
    auto* host =
        new ScrollHostView(QRectF(kMargin, kMargin, kPageSize.width() - 2 * kMargin, kPageSize.height() - 2 * kMargin),
                           root, scrollView_, desktop);
    host->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    auto* warning = new WarningWindow;
    warningWindow_ = warning;
    infoTextField_ = warning->info;
    okButton_ = warning->ok;
    connect(okButton_, &QPushButton::clicked, this, [this] { warningOKClick(); });

    awakeFromNib();
    desktop->frameChanged = [this] { receiveDesktopFrameChanged(); };
    makeSpareTilesLater();
}

void QxToolBoxViewController::awakeFromNib() {
    // The white box behind everything.
    view()->setBackgroundColor(Qt::white);

    const QImage help = QxToolBoxItem::image(QStringLiteral("help"));
    auto* helpView = new QxHeaderImageView(QRectF(QPointF(0, 0), help.deviceIndependentSize()), nullptr);
    helpView->setImage(help);
    helpView->setScaling(QxHeaderImageView::None);
    helpView->setHidden(true);
    helpView_ = helpView;

    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(kToolArrayChangedNotification), nullptr,
                       [this](const vb::Notification&) { toolArrayChanged(); });
    center.addObserver(this, QString::fromLatin1(kToolStateChangedNotification), nullptr,
                       [this](const vb::Notification&) { toolStateChanged(); });
    for (const char* name : {kDownloadToolFailNotification, kInstallToolFailNotification})
        center.addObserver(this, QString::fromLatin1(name), nullptr,
                           [this](const vb::Notification& n) { actionFailNotification(n); });
    // Only now: the catalogue's first list, queued on the main thread, finds
    // the observers in place.
    manager();
}

void QxToolBoxViewController::toolArrayChanged() {
    // One tile per tool, in order: the tiles there show the new list's first
    // tools as new tiles would, more are made or the rest let go of. Those in
    // sight come at once, the others in slices (hundreds of tiles made or
    // filled at once held the main thread).
    auto tools = std::make_shared<const QxToolManager::ToolList>(manager()->toolArray());
    // Tiles past the list's end are hidden and deleted, never taken out of
    // the window first: each such move walks every widget of the window.
    while (items_.size() > tools->size()) {
        QxToolBoxItem* item = items_.takeLast();
        item->hide();
        item->deleteLater();
    }
    const qsizetype now = std::min(tools->size(), tilesInSight());
    for (qsizetype i = 0; i < now; ++i) placeTile(*tools, i);
    // The help image last (raised where it is: taking it out walks the window).
    if (helpView_->superview() == desktopView_)
        helpView_->raise();
    else
        desktopView_->addSubview(helpView_);
    // Made hidden and only ever hidden again.
    helpView_->setHidden(true);
    shownTools_ = now < tools->size() ? tools : nullptr;
    toolStateChanged();
    receiveDesktopFrameChanged();
    // The faded tiles in sight draw their pictures ahead of the first paint,
    // the tiles out of sight come after.
    drawFadedTilesLater(tools, now);
}

void QxToolBoxViewController::placeTile(const QList<std::shared_ptr<QxTool>>& tools, qsizetype index) {
    if (index < items_.size()) {
        items_[index]->setTool(tools[index]);
        return;
    }
    QxToolBoxItem* item = nullptr;
    if (spare_.isEmpty()) {
        item = new QxToolBoxItem(tools[index], desktopView_);
    } else {
        item = spare_.takeFirst();
        item->setTool(tools[index]);
    }
    item->setDelegate(this);
    // In its place before it shows: shown where it was made (over the first
    // tile), it would have that part of the grid drawn again.
    item->setFrameOrigin(tileOrigin(index, desktopView_->bounds().width()));
    item->show();
    items_.append(item);
}

void QxToolBoxViewController::drawFadedTilesLater(const std::shared_ptr<const QxToolManager::ToolList>& list,
                                                  qsizetype end) {
    // Each picture takes a few tenths of a millisecond, more for the first
    // ones of a process: a paint that made those of all the faded tiles in
    // sight held the main thread for several milliseconds.
    QPointer<QxToolBoxViewController> self(this);
    runInSlices(std::make_shared<Slices>(Slices{
        [self, list] { return self && !(self->shownTools_ && self->shownTools_ != list); },  // a newer list took over
        [self, end, i = qsizetype(0)]() mutable {
            const qsizetype last = std::min(end, self->items_.size());
            if (i < last) self->items_[i++]->drawFadedPictureAhead();
            return i < last;
        },
        {},
        [self, list, end] {
            if (self->shownTools_ == list) self->placeTilesLater(end);
        },
    }));
}

void QxToolBoxViewController::placeTilesLater(qsizetype from) {
    QPointer<QxToolBoxViewController> self(this);
    const auto list = shownTools_;
    runInSlices(std::make_shared<Slices>(Slices{
        [self, list] { return self && self->shownTools_ == list; },  // a newer list took over
        [self, list, i = from]() mutable {
            if (i < list->size()) self->placeTile(*list, i++);
            return i < list->size();
        },
        [self] { self->receiveDesktopFrameChanged(); },
        [self] {
            self->shownTools_ = nullptr;
            if (self->helpView_) self->helpView_->raise();  // the help image stays the last subview
            self->receiveDesktopFrameChanged();
        },
    }));
}

void QxToolBoxViewController::makeSpareTilesLater() {
    // Making a tile (its eight views) takes a few tenths of a millisecond: the
    // tiles in sight made with the list held the main thread for several
    // milliseconds.
    QPointer<QxToolBoxViewController> self(this);
    runInSlices(std::make_shared<Slices>(Slices{
        [self] { return self && self->desktopView_; },
        [self] {
            const qsizetype wanted = self->tilesInSight();
            if (self->items_.size() + self->spare_.size() < wanted) {
                auto* tile = new QxToolBoxItem(nullptr, self->desktopView_);
                tile->hide();  // also when the page is shown after
                tile->ensurePolished();
                self->spare_.append(tile);
            }
            return self->items_.size() + self->spare_.size() < wanted;
        },
        {},
        [self] { self->drawAheadLater(0); },
    }));
}

void QxToolBoxViewController::drawAheadLater(int part) {
    QPointer<QxToolBoxViewController> self(this);
    vb::dispatch::asyncMain([self, part] {
        if (!self || !self->scrollView_) return;
        const qreal ratio = self->view()->devicePixelRatioF();
        switch (part) {
        case 0: {  // a scroll bar as the grid's, made and styled
            const QScrollBar* bar = self->scrollView_->verticalScrollBar();
            self->standInBar_ = std::make_unique<QScrollBar>(bar->orientation());
            self->standInBar_->setRange(0, 1000);
            self->standInBar_->ensurePolished();
            self->standInBar_->resize(bar->sizeHint().width(), int(kPageSize.height()));
            break;
        }
        case 1:  // and drawn
            vb::ui::renderWidget(self->standInBar_.get(), ratio);
            self->standInBar_.reset();
            break;
        default: {  // a tile in each look: faded, loading, installed with an update
            auto tool = std::make_shared<QxTool>();
            tool->setName(QStringLiteral("Tool"));
            tool->setIcon(QxTool::defaultIcon());
            tool->setLatestVersion(QStringLiteral("1.2"));
            if (part == 3) {
                tool->setDownloading(true);
                tool->setDownProgress(0.5);
            } else if (part == 4) {
                tool->setInstalled(true);
                tool->setVersion(QStringLiteral("1.1"));
            }
            QxToolBoxItem tile(tool);
            vb::ui::renderWidget(&tile, ratio);
        }
        }
        self->drawnAhead_ = part + 1;
        if (self->drawnAhead_ < kDrawAheadParts) self->drawAheadLater(self->drawnAhead_);
    });
}

// The tiles that fit the visible part of the grid, counted from the top of
// the list.
qsizetype QxToolBoxViewController::tilesInSight() const {
    constexpr double kStep = QxToolBoxItem::kSize + kTileSpacing;
    const double width = desktopView_ ? desktopView_->bounds().width() : kPageSize.width();
    double bottom = kPageSize.height();
    if (scrollView_)
        bottom =
            std::max<double>(bottom, scrollView_->verticalScrollBar()->value() + scrollView_->viewport()->height());
    return columnsAt(width) * qsizetype(std::ceil(bottom / kStep));
}

void QxToolBoxViewController::toolStateChanged() {
    for (const std::shared_ptr<QxTool>& tool : manager()->toolArray())
        if (tool->installed() || tool->downloading()) {
            if (helpView_) helpView_->setHidden(true);
            break;
        }
}

void QxToolBoxViewController::receiveDesktopFrameChanged() {
    if (layingOut_ || !desktopView_ || !helpView_) return;
    layingOut_ = true;
    const double width = desktopView_->bounds().width();
    for (qsizetype i = 0; i < items_.size(); ++i) items_[i]->setFrameOrigin(tileOrigin(i, width));
    const double top = items_.isEmpty() ? 0 : items_.constLast()->frame().bottom();
    helpView_->setFrameOrigin(QPointF(0, top));
    double height = helpView_->frame().y() + helpView_->frame().height();
    // While a list's tiles come in slices the grid is as tall as the whole
    // list makes it: a grid growing at each slice had its scroll bar and all
    // of it in sight drawn again each time.
    if (shownTools_ && !shownTools_->isEmpty())
        height = std::max(height, tileOrigin(shownTools_->size() - 1, width).y() + QxToolBoxItem::kSize +
                                      helpView_->frame().height());
    desktopView_->setFrameSize(QSizeF(width, height));
    layingOut_ = false;
}

// Left to right from the top, 15 points apart, a new row when a tile would
// pass the width (at least one a row).
QPointF QxToolBoxViewController::tileOrigin(qsizetype index, double width) {
    constexpr double kStep = QxToolBoxItem::kSize + kTileSpacing;
    const qsizetype columns = columnsAt(width);
    return QPointF(double(index % columns) * kStep, double(index / columns) * kStep);
}

QxToolBoxItem* QxToolBoxViewController::itemOf(const QxTool* tool) const {
    for (QxToolBoxItem* item : items_)
        if (item->tool().get() == tool) return item;
    return nullptr;
}

void QxToolBoxViewController::toolIconClick(QxToolBoxItem* item) {
    const std::shared_ptr<QxTool> tool = item->tool();
    if (tool->installed())
        tool->launch();
    else if (!tool->downloading())
        popoverWith(tool);
}

void QxToolBoxViewController::toolInfoClick(QxToolBoxItem* item) { popoverWith(item->tool()); }

void QxToolBoxViewController::toolActionClick(QxToolBoxItem* item) {
    const std::shared_ptr<QxTool> tool = item->tool();
    if (tool->downloading())
        tool->cleanDownload();
    else if (!tool->installed() || !tool->isLatestVersion())
        tool->startDownload();
}

void QxToolBoxViewController::popoverWith(const std::shared_ptr<QxTool>& tool) {
    if (!tool || popover_) return;
    for (QxToolBoxItem* item : std::as_const(items_)) item->setActivated(false);
    auto* popover = new QxToolBoxPopoverViewController(tool, services_.panel, this);
    popover_ = popover;
    vb::ui::View* page = view();
    vb::ui::View* panel = popover->view();
    const QSizeF size = panel->frame().size();
    panel->setFrameOrigin(QPointF(std::trunc((page->bounds().width() - size.width()) / 2),
                                  std::trunc((page->bounds().height() - size.height()) / 2)));
    panel->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin |
                               vb::ui::ViewMaxYMargin);
    page->addSubview(panel);
    panel->show();
    auto fade =
        vb::ui::ViewAnimation::create({{panel, std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeIn}}, 0.5);
    fade->startAnimation();
    QPointer<QxToolBoxPopoverViewController> guarded(popover);
    popover->setCloseBlock([this, guarded] {
        for (QxToolBoxItem* item : std::as_const(items_)) item->setActivated(true);
        if (!guarded) return;
        guarded->view()->removeFromSuperview();
        guarded->view()->hide();
        guarded->deleteLater();
        popover_ = nullptr;
    });
}

void QxToolBoxViewController::actionFailNotification(const vb::Notification& notification) {
    QString name = notification.userInfo.value(QStringLiteral("object")).toString();
    if (name.isNull())
        for (const std::shared_ptr<QxTool>& tool : manager()->toolArray())
            if (tool.get() == notification.object) name = tool->name();
    const char* key =
        notification.name == QLatin1String(kInstallToolFailNotification) ? "ToolBox-50-2" : "ToolBox-50-1";
    showFailure(format(QXLOCALESTRING(QString::fromLatin1(key)), name));
}

void QxToolBoxViewController::showFailure(const QString& message) {
    if (!warningWindow_) return;
    okButton_->setText(QXLOCALESTRING(QStringLiteral("OK")));
    if (warningWindow_->isSheet()) {
        pending_.append(message);
        return;
    }
    infoTextField_->setText(QStringLiteral("\n%1").arg(message));
    auto* window = isViewInWindow() ? dynamic_cast<vb::ui::Window*>(view()->window()) : nullptr;
    if (window) window->beginSheet(warningWindow_);
}

void QxToolBoxViewController::warningOKClick() {
    if (!warningWindow_) return;
    if (auto* parent = warningWindow_->sheetParent()) parent->endSheet(warningWindow_);
    warningWindow_->orderOut();
    if (!pending_.isEmpty()) showFailure(pending_.takeFirst());
}
