/*
 * Shows the optimizer page as a fixed-height heading over a content area that holds one view at a
 * time: the overview with its three buttons, or the view of one of three sub-page controllers. The
 * controllers exist from construction, but their views are asked for when first shown. The show
 * methods share one sequence: load the page, record what is shown, swap the content view, set the
 * heading, and report to the host if there is a sender. The manager setters replace a whole
 * controller, so they must run before that controller's view is loaded.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"

#include <QLabel>
#include <QPainter>

#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxLaunchViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxRoleHandlerController.h"
#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "VelbrinTarvonZd/QxPage/QxOptimizerHost.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "platform/bundles/resources.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace {

// Used for the first build and for later layout alike, so the content starts where the heading
// ends: a page 500 high leaves 436 for the content.
constexpr qreal kHeadingHeight = 64;

QImage pageImage(const QString& name, qreal scale = 2.0) {
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, scale);
}

// A flipped view drawing an optional image at a fixed place (the page: laid
// out again at each size).
class QxOptimizerPlainView : public QxLayoutView {
public:
    using QxLayoutView::QxLayoutView;
    void setIcon(const QImage& icon, const QRectF& where) {
        icon_ = icon;
        iconRect_ = where;
        update();
    }
    QImage icon() const { return icon_; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override {
        View::drawRect(painter, dirtyRect);
        if (!icon_.isNull()) vb::ui::drawImage(painter, icon_, iconRect_);
    }

private:
    QImage icon_;
    QRectF iconRect_;
};

}  // namespace

// The first two arguments are not used. The three controllers are made without a manager, so the
// setters and show methods can use them unchecked; a manager setter later swaps in a new one.
QxOptimizerViewController::QxOptimizerViewController(const void*, vb::UserDefaults&, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-29"), parent),
      launchController_(std::make_unique<QxLaunchViewController>()),
      optionController_(std::make_unique<QxOptionViewController>()),
      roleHanderController_(std::make_unique<QxRoleHandlerController>()) {}

QxOptimizerViewController::~QxOptimizerViewController() {
    // The overview belongs to the page also while another view is on show;
    // the sub-pages' views go with their controllers.
    if (mainView_ && !mainView_->parent()) delete mainView_.data();
}

// The manager goes in through the constructor, so the controller is replaced, and a pointer got
// earlier from launchController() dangles. Once its view is loaded the call does nothing, since
// that view may be on show. The new controller knows no header, so the stored one is handed over
// again.
void QxOptimizerViewController::setLaunchManager(QxLaunchManager* manager) {
    if (launchController_->isViewLoaded()) return;
    launchController_ = std::make_unique<QxLaunchViewController>(manager);
    launchController_->setHeader(header_);
}

void QxOptimizerViewController::setPrefenceManager(QxPrefenceManager* manager) {
    if (!optionController_->isViewLoaded()) optionController_ = std::make_unique<QxOptionViewController>(manager);
}

QxPageController* QxOptimizerViewController::roleHanderController() const { return roleHanderController_.get(); }

void QxOptimizerViewController::setRoleHandlerManager(QxRoleHandlerManager* manager) {
    if (roleHanderController_->isViewLoaded()) return;
    roleHanderController_ = std::make_unique<QxRoleHandlerController>(manager);
    roleHanderController_->setHeader(header_);
}

// The pointer is kept, not owned, so that controllers made later by the manager setters get the
// same header.
void QxOptimizerViewController::setHeader(QxHeaderViewController* header) {
    header_ = header;
    roleHanderController_->setHeader(header);
    launchController_->setHeader(header);
}

// The order matters: awakeFromNib shows the overview, which needs the content area, the labels and
// mainView_ from buildView.
void QxOptimizerViewController::loadView() {
    if (page_) return;
    buildView();
    awakeFromNib();
}

void QxOptimizerViewController::buildView() {
    auto* page = new QxOptimizerPlainView(QRectF(0, 0, 640, 500), nullptr, [this] { layoutView(); });
    page->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    page_ = page;
    setView(page);

    auto* heading = new QxOptimizerPlainView(QRectF(0, 0, 640, kHeadingHeight), page);
    heading->setBackgroundColor(QColor(244, 246, 248));
    heading_ = heading;
    titleTextField_ = new QLabel(heading);
    titleTextField_->setFont(vb::ui::look::boldFont(vb::ui::look::Title));
    iconTextField_ = new QLabel(heading);
    iconTextField_->setFont(vb::ui::look::font(vb::ui::look::Label));
    QPalette grey = iconTextField_->palette();
    grey.setColor(QPalette::WindowText, vb::ui::look::color(vb::ui::look::SecondaryText));
    iconTextField_->setPalette(grey);

    contentView_ = new QxOptimizerPlainView(QRectF(0, kHeadingHeight, 640, 500 - kHeadingHeight), page);

    // The overview: one control per sub-page.
    auto* overview = new QxOptimizerPlainView(QRectF(0, 0, 640, 436), nullptr);
    overview->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    overview->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    // Made without a parent; changeContentView puts it into the content area and takes it out
    // again.
    mainView_ = overview;
    struct Control {
        const char* icon;
        const char* title;
        void (QxOptimizerViewController::*show)(QObject*);
    };
    // overviewControl reads the buttons by position, so this order (launch, default applications,
    // options) must match its indexes 0, 1 and 2.
    const Control controls[] = {{"launchIcon", "Optimizer-1-6", &QxOptimizerViewController::showLaunchView},
                                {"defaultIcon", "Optimizer-1-4", &QxOptimizerViewController::showDefaultAppView},
                                {"optionIcon", "Optimizer-1-8", &QxOptimizerViewController::showOptionsView}};
    for (int i = 0; i < 3; ++i) {
        // The buttons start at x 40, 230 and 420, with gaps of 20 between them; the last ends at
        // 590 of 640.
        auto* control = new vb::cells::Button(QRectF(40 + i * 190, 60, 170, 110), overview);
        control->setImage(pageImage(QString::fromLatin1(controls[i].icon), 2.0));
        control->setTitle(QXLOCALESTRING(QString::fromLatin1(controls[i].title)));
        control->setImagePosition(vb::cells::ButtonCell::ImageAbove);
        control->setImageScaling(vb::cells::ButtonCell::ScaleNone);
        // Copied out because the action runs long after the local array is gone.
        const auto show = controls[i].show;
        control->setAction([this, show](QObject* sender) { (this->*show)(sender); });
        controls_ << control;
    }
    layoutView();
}

void QxOptimizerViewController::layoutView() {
    if (!page_ || !heading_ || !contentView_) return;
    const QRectF b = page_->bounds();
    heading_->setFrame(QRectF(0, 0, b.width(), kHeadingHeight));
    // The labels start at 76 and end 14 short of the right edge: a width of 640 gives 550, which
    // ends at 626.
    titleTextField_->setGeometry(76, 12, int(b.width()) - 90, 22);
    iconTextField_->setGeometry(76, 36, int(b.width()) - 90, 18);
    contentView_->setFrame(QRectF(0, kHeadingHeight, b.width(), std::max<qreal>(0, b.height() - kHeadingHeight)));
    // The sub-page on show fills the content area. Set after the area's own
    // frame, so that its autoresizing and a resize event the area gets while
    // it is on screen cannot add the area's growth to the sub-page twice.
    for (vb::ui::View* sub : contentView_->subviews()) sub->setFrame(contentView_->bounds());
}

void QxOptimizerViewController::awakeFromNib() { showMainView(); }

// Views that leave are hidden and detached, not deleted, because their controllers or mainView_
// bring them back later. A null view changes nothing, so the content area is not emptied by
// mistake.
void QxOptimizerViewController::changeContentView(vb::ui::View* view) {
    if (!contentView_ || !view) return;
    for (vb::ui::View* sub : contentView_->subviews())
        if (sub != view) {
            sub->hide();
            sub->setParent(nullptr);
        }
    view->setFrame(QRectF(QPointF(0, 0), contentView_->frame().size()));
    if (view->superview() != contentView_) contentView_->addSubview(view);
    view->show();
}

// The cast relies on buildView having made heading_ as a QxOptimizerPlainView. The 48-point icon
// leaves 8 above and below it in the 64-point heading.
void QxOptimizerViewController::setHeading(const char* icon, const char* titleKey, const char* captionKey) {
    iconName_ = QString::fromLatin1(icon);
    static_cast<QxOptimizerPlainView*>(heading_)->setIcon(pageImage(iconName_), QRectF(14, 8, 48, 48));
    titleTextField_->setText(QXLOCALESTRING(QString::fromLatin1(titleKey)));
    iconTextField_->setText(QXLOCALESTRING(QString::fromLatin1(captionKey)));
}

QString QxOptimizerViewController::titleText() const { return titleTextField_ ? titleTextField_->text() : QString(); }

QString QxOptimizerViewController::captionText() const { return iconTextField_ ? iconTextField_->text() : QString(); }

vb::cells::Button* QxOptimizerViewController::overviewControl(Shown sub) const {
    switch (sub) {
    case Shown::Launch: return controls_.value(0);
    case Shown::DefaultApp: return controls_.value(1);
    case Shown::Options: return controls_.value(2);
    default: return nullptr;
    }
}

void QxOptimizerViewController::showMainView() {
    view();
    shown_ = Shown::Main;
    showPart(QString());
    changeContentView(mainView_);
    setHeading("optimizerIcon", "Optimizer-1-2", "Optimizer-1-1");
}

void QxOptimizerViewController::showLaunchView(QObject* sender) {
    // Loading ends in showMainView, so the page must be loaded before shown_ is set; otherwise the
    // overview would overwrite the choice made here.
    view();
    shown_ = Shown::Launch;
    showPart(QStringLiteral("Left-1-31"));
    changeContentView(launchController_->view());
    setHeading("launchIcon", "Optimizer-1-6", "Optimizer-1-5");
    // Reported last, so a host that shows the page again at once finds the state complete. With no
    // host, or one that is not a QxOptimizerHost, the cast gives null and nothing is reported.
    if (sender)
        if (auto* main = dynamic_cast<QxOptimizerHost*>(host())) main->changeToLaunchItems();
}

void QxOptimizerViewController::showDefaultAppView(QObject* sender) {
    view();
    shown_ = Shown::DefaultApp;
    showPart(QStringLiteral("Left-1-30"));
    // The first call builds that page and thereby starts its first query, so setRoleHandlerManager
    // has no effect from here on.
    changeContentView(roleHanderController_->view());
    setHeading("defaultIcon", "Optimizer-1-4", "Optimizer-1-3");
    if (sender)
        if (auto* main = dynamic_cast<QxOptimizerHost*>(host())) main->changeToDefaultApp();
}

void QxOptimizerViewController::showOptionsView(QObject* sender) {
    view();
    shown_ = Shown::Options;
    showPart(QStringLiteral("Left-1-32"));
    changeContentView(optionController_->view());
    setHeading("optionIcon", "Optimizer-1-8", "Optimizer-1-7");
    if (sender)
        if (auto* main = dynamic_cast<QxOptimizerHost*>(host())) main->changeToParameters();
}
