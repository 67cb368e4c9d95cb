/*
 * Owns the five monitor pages and shows one of them at a time above a row of their mini views,
 * with a pointer over the selected one. Clicks, swipes, requests from a page and the show methods
 * all end in minViewSelectedTemp(), which swaps the page's view, moves the pointer and reports a
 * user action. Swiping first asks for a neighbour, which is rendered off screen to a picture that
 * carries its page along; the finished swipe hands that page back. The pages exist from
 * construction, but their views only from loadView(), and nothing can be selected before that.
 */
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"

#include <cmath>

#include "QxStat/QxStatClientMonitor.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxStat/QxActivityMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxDiskMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"
#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/screenshot.h"

namespace {

constexpr QSizeF kStatPageSize{580, 470};

// NSIntegralRect: the smallest rectangle on whole points that holds `r`.
QRectF integralRect(const QRectF& r) {
    const double left = std::floor(r.x()), bottom = std::floor(r.y());
    // The far edges are rounded up, not the size: x 10.5 with width 20 ends at 30.5, so the result
    // runs from 10 to 31 and is 21 wide.
    return QRectF(left, bottom, std::ceil(r.x() + r.width()) - left, std::ceil(r.y() + r.height()) - bottom);
}

// A monitor page keeps the size it is laid out for (its texts keep their top
// offsets, its drawn views their bottom ones), placed on whole points at the
// top of an area of `area`'s size, in the middle across; it stays there when
// the area resizes.
void placePage(vb::ui::View* pageView, const QSizeF& area) {
    const QSizeF size = QxStatMonitorViewController::kPageSize;
    pageView->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin);
    // Coordinates are y-up, so the top is reached by subtracting the page's height from the
    // area's. In an area 580 wide the page's left edge is at (580 - 578) / 2 = 1; at 585 the 3.5
    // is floored to 3.
    pageView->setFrame(
        QRectF(QPointF(std::floor((area.width() - size.width()) / 2), area.height() - size.height()), size));
}

}  // namespace

QxStatViewController::QxStatViewController(const void*, vb::UserDefaults& defaults, QxNoviceIntroduct* guide,
                                           std::function<void()> startClient, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-10"), parent), defaults_(defaults), guide_(guide) {
    // The order of these five is the page index: the button tags, the page constants and the
    // static casts in tempMonitor() and batteryMonitor() rely on it.
    pages_.push_back(std::make_unique<QxDiskMonitorController>());
    // A page given its own client start (tests) keeps the activity page off the monitor
    // and the network page off the address service too.
    pages_.push_back(std::make_unique<QxActivityMonitorController>(nullptr, guide, !startClient));
    pages_.push_back(std::make_unique<QxTempMonitorController>());
    pages_.push_back(std::make_unique<QxNetMonitorController>(nullptr, !startClient));
    pages_.push_back(std::make_unique<QxBatteryMonitorController>());
    for (const auto& page : pages_) page->setDefaults(&defaults_);
    // Started after the pages are made: the network page observes from its creation, so it does
    // not miss the first reading, which can carry the history.
    if (startClient)
        startClient();
    else
        QxStatClientMonitor::shareMonitor()->startRunMonitor();
}

QxStatViewController::~QxStatViewController() {
    // The monitor pages' views lie in this page's view; each page frees its own.
    if (selected_ && selected_->isViewLoaded()) selected_->view()->setParent(nullptr);
    // Runs before pages_ is destroyed. Taking the mini views out of the row keeps the row from
    // deleting them, and each page's destructor does so instead.
    for (const auto& page : pages_) {
        page->setDelegate(nullptr);
        if (vb::ui::View* mini = page->minView()) mini->setParent(nullptr);
    }
}

QxStatMonitorViewController* QxStatViewController::monitorPage(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].get() : nullptr;
}

QxTempMonitorController* QxStatViewController::tempMonitor() const {
    return static_cast<QxTempMonitorController*>(pages_[TempPage].get());
}

QxBatteryMonitorController* QxStatViewController::batteryMonitor() const {
    return static_cast<QxBatteryMonitorController*>(pages_[BatteryPage].get());
}

int QxStatViewController::selectedIndex() const {
    // Answers -1 until a first page is selected, which neighbour() takes as nothing to swipe from.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].get() == selected_) return int(i);
    return -1;
}

vb::cells::Button* QxStatViewController::miniButton(int index) const {
    return index >= 0 && index < miniButtons_.size() ? miniButtons_[index].data() : nullptr;
}

void QxStatViewController::loadView() {
    if (isViewLoaded()) return;
    const double width = kStatPageSize.width(), height = kStatPageSize.height();
    auto* root = new vb::ui::View(QRectF(QPointF(0, 0), kStatPageSize), nullptr);
    root->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    root->setBackgroundColor(Qt::white);
    setView(root);

    bottomView_ = new vb::ui::View(QRectF(0, 0, width, kRowHeight), root);
    bottomView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMaxYMargin);
    // The touch area starts above both the row and the pointer's strip, so the pages never lie
    // under the pointer.
    const double contentBottom = kRowHeight + kPointerSize.height();
    touchView_ = new QxTouchView(QRectF(0, contentBottom, width, height - contentBottom), root);
    touchView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    touchView_->setDataSource(this);
    touchView_->setDelegate(this);
    contentView_ = new vb::ui::View(touchView_->bounds(), touchView_);
    contentView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    auto* pointer = new QxTouchImageView(QRectF(QPointF(0, kRowHeight), kPointerSize), root);
    pointer->setImage(vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("statMiniPointer"), 2.0));
    pointer->setAutoresizingMask(vb::ui::ViewMaxYMargin);
    miniDirectView_ = pointer;
    // Comes last because it selects the first page, which needs the row, the content view and the
    // pointer in place.
    awakeFromNib();
}

void QxStatViewController::awakeFromNib() {
    double x = 0;
    const unsigned firstMask = vb::ui::ViewWidthSizable | vb::ui::ViewMaxXMargin | vb::ui::ViewMaxYMargin;
    const unsigned otherMask =
        vb::ui::ViewMinXMargin | vb::ui::ViewWidthSizable | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin;
    for (size_t i = 0; i < pages_.size(); ++i) {
        QxStatMonitorViewController* page = pages_[i].get();
        page->setDelegate(this);
        // Must come before minView() is asked, as loading is what creates the mini view.
        page->loadView();
        vb::ui::View* mini = page->minView();
        bottomView_->addSubview(mini);
        mini->setFrameOrigin(QPointF(x, 0));
        // The mini views are 116 wide, so they start at 0, 116, 232, 348 and 464 and fill the 580
        // of the page exactly.
        x += mini->frame().width();
        mini->setAutoresizingMask(i == 0 ? firstMask : otherMask);

        auto* button = new vb::cells::Button(mini->bounds(), nullptr);
        button->setAutoresizingMask(firstMask);
        button->setBordered(false);
        button->setButtonType(vb::cells::ButtonCell::Toggle);
        button->setTitle(QString());
        // The tag is the page's index, from which minViewSelected() finds the page again.
        button->setTag(qint64(i));
        button->setTarget(this);
        button->setAction([this](QObject* sender) { minViewSelected(sender); });
        mini->addSubview(button);
        miniButtons_.append(button);
    }
    // No page is selected yet, so this goes the whole way through the selection and sends a user
    // action as well.
    minViewSelectedTemp(pages_[DiskPage].get());
    if (guide_) guide_->addViewWithFlags(2, contentView_);
}

// ---------------------------------------------------------------- selection

bool QxStatViewController::canShow(QxStatMonitorViewController* page) const {
    // Only the battery page can be refused, when there is no battery.
    return page != pages_[BatteryPage].get() || batteryMonitor()->isExistBattery();
}

void QxStatViewController::minViewSelected(QObject* sender) {
    auto* button = qobject_cast<vb::cells::Button*>(sender);
    if (button) minViewSelectedTemp(monitorPage(int(button->tag())));
}

void QxStatViewController::minViewSelectedTemp(QxStatMonitorViewController* page) {
    // A null page, as monitorPage() gives for a bad index, the page already shown, and a call
    // before loadView() all end here without a user action.
    if (!page || page == selected_ || !canShow(page) || !contentView_) return;
    selected_ = page;
    // The first subview is the page shown before, because each page is lowered to the back when it
    // is added.
    if (const QList<vb::ui::View*> shown = contentView_->subviews(); !shown.isEmpty())
        shown.first()->removeFromSuperview();
    vb::ui::View* pageView = page->view();
    placePage(pageView, contentView_->bounds().size());
    contentView_->addSubview(pageView);
    // Keeps the page beneath anything else in the content view, and in the place where the next
    // selection looks for the view to remove.
    pageView->lower();

    const QRectF mini = page->minView()->frame();
    QRectF pointer = miniDirectView_->frame();
    // Centres the pointer on the mini view: for the third one, from 232 to 348, the middle is 290,
    // less half the pointer's width. Whole points follow from integralRect().
    pointer.moveLeft((mini.x() + (mini.x() + mini.width())) * 0.5 - pointer.width() * 0.5);
    miniDirectView_->setFrame(integralRect(pointer));
    sendUserAction();
}

void QxStatViewController::sendUserAction() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

void QxStatViewController::showActivityView() { minViewSelectedTemp(pages_[ActivityPage].get()); }

void QxStatViewController::showTempView() { minViewSelectedTemp(pages_[TempPage].get()); }

void QxStatViewController::showMonitorView(int type, const QVariant&) {
    // Types 0 and 1 share the temperature page; a type other than 0, 1 and 3 leaves the selection
    // alone.
    if (type == 0 || type == 1)
        showTempView();
    else if (type == 3)
        showActivityView();
}

void QxStatViewController::statMonitorViewControllerDidSelected(QxStatMonitorViewController* page) {
    minViewSelectedTemp(page);
    // The main window is brought up even when the page was already selected and the call above did
    // nothing. Without a host only the selection changes.
    if (QxPageHost* window = host()) {
        window->reOpenMainWnd();
        window->changeToStat();
    }
}

// ---------------------------------------------------------------- swiping

QxStatMonitorViewController* QxStatViewController::pageFromInfo(const QVariant& info) const {
    // Gives null when the info holds no object or one that is not a monitor page, and the swipe
    // then changes nothing.
    return qobject_cast<QxStatMonitorViewController*>(info.value<QObject*>());
}

QxSnapshotPtr QxStatViewController::neighbour(int step) {
    const int count = int(pages_.size());
    int index = selectedIndex();
    if (index < 0 || !contentView_) return nullptr;
    // The battery page is passed over, in both directions, without a battery.
    for (int tries = 0; tries < count; ++tries) {
        // Wraps at both ends. With five pages, back from 0 gives 4; forward from 3 gives 4, as 5
        // is not above 5, and forward from 4 gives 0. Without a battery, forward from 3 tries 4,
        // is refused and settles on 0.
        if (step < 0)
            index = index - 1 < 0 ? count - 1 : index - 1;
        else
            index = index + 2 > count ? 0 : index + 1;
        if (canShow(pages_[size_t(index)].get())) break;
    }
    QxStatMonitorViewController* page = pages_[size_t(index)].get();
    // The shown page is never its own neighbour. This also keeps the view on screen from being
    // moved into the holder below.
    if (page == selected_) return nullptr;
    vb::ui::View* pageView = page->view();
    // Placed by the same rule as a real selection, so the picture shows the page where it will
    // stand once selected.
    placePage(pageView, contentView_->frame().size());
    vb::ui::View holder(contentView_->superview()->frame(), nullptr);
    holder.addSubview(pageView);
    const qreal scale = touchView_->devicePixelRatioF() > 0 ? touchView_->devicePixelRatioF() : 1.0;
    const QImage image = vb::ui::renderWidget(&holder, scale);
    // The holder is a local that deletes its children when it goes, so the page's view has to
    // leave it before the return.
    pageView->removeFromSuperview();
    return QxSnapshot::snapshot(image, QVariant::fromValue<QObject*>(page));
}

QxSnapshotPtr QxStatViewController::preItem(QxTouchView*) { return neighbour(-1); }

QxSnapshotPtr QxStatViewController::nextItem(QxTouchView*) { return neighbour(+1); }

void QxStatViewController::goBack(QxTouchView*, const QVariant& info) {
    if (QxStatMonitorViewController* page = pageFromInfo(info)) minViewSelectedTemp(page);
}

void QxStatViewController::goForward(QxTouchView*, const QVariant& info) {
    if (QxStatMonitorViewController* page = pageFromInfo(info)) minViewSelectedTemp(page);
}

void QxStatViewController::wantsLayer(QxTouchView*, bool flag) { wantsLayer_ = flag; }
