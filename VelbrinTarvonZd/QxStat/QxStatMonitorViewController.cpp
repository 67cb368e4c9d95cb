/*
 * Gives a monitor page its shared frame: a view of fixed size, a mini view meant for a row
 * elsewhere, a white background and the test for whether a refresh is worth doing. Loading runs in
 * one order: page view, mini view, the subclass's own views, then the background beneath them.
 * Requests to be shown pass to a delegate that is not owned here. Utility applications go through
 * a static helper that keeps no state and hands the process id back to the caller.
 */
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

#include <QPainter>

#include <QFileInfo>

#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/files/rootpath.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr qreal kIconSide = 32;

}  // namespace

QxStatMiniView::QxStatMiniView(const QRectF& frame, QImage icon, QString title, QWidget* parent)
    : View(frame, parent), icon_(std::move(icon)), title_(std::move(title)) {}

void QxStatMiniView::drawRect(QPainter& painter, const QRectF&) {
    const QRectF r = qtRect(bounds());
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(247, 248, 250));
    fill.setColorAt(1, QColor(228, 232, 237));
    painter.fillRect(r, fill);
    painter.setPen(QColor(200, 206, 214));
    // A one-point pen is centred on its path, so the half-point inset keeps the line inside the
    // view instead of half over its edge.
    painter.drawLine(QPointF(r.right() - 0.5, r.top()), QPointF(r.right() - 0.5, r.bottom()));
    painter.drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
    if (!icon_.isNull())
        vb::ui::drawImage(painter, icon_, QRectF(r.center().x() - kIconSide / 2, r.top() + 7, kIconSide, kIconSide));
    painter.setPen(vb::ui::look::color(vb::ui::look::SidebarText));
    painter.setFont(vb::ui::look::font(vb::ui::look::Small));
    // In a 62-high mini view the title's box runs from 7 + 32 + 2 = 41 to 57 below the top, clear
    // of the icon, which ends at 39.
    painter.drawText(QRectF(r.left() + 2, r.top() + 7 + kIconSide + 2, r.width() - 4, 16), Qt::AlignCenter, title_);
}

QxStatMonitorViewController::QxStatMonitorViewController(QString titleKey, QString miniIcon, QObject* parent)
    : QxPageController(std::move(titleKey), parent), miniIcon_(std::move(miniIcon)) {}

QxStatMonitorViewController::~QxStatMonitorViewController() {
    // The mini view lies in the statistics page's row; it is the page's all the same.
    delete minView_.data();
}

void QxStatMonitorViewController::loadView() {
    if (isViewLoaded()) return;
    auto* view = new vb::ui::View(QRectF(QPointF(0, 0), kPageSize), nullptr);
    view->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(view);
    const QImage icon = vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), miniIcon_, 2.0);
    // Made without a parent, since another view takes it in. If that view deletes it first, the
    // QPointer goes null and the destructor deletes nothing.
    minView_ = new QxStatMiniView(QRectF(QPointF(0, 0), kMiniViewSize), icon, title(), nullptr);
    buildView(view);
    awakeFromNib();
}

void QxStatMonitorViewController::buildView(vb::ui::View* view) {
    auto* page = new QxEmptyPageView(view->bounds(), view);
    page->setTitle(title());
}

void QxStatMonitorViewController::awakeFromNib() {
    firstLoad_ = false;
    vb::ui::View* page = view();
    auto* box = new vb::ui::View(page->bounds(), page);
    box->setBackgroundColor(Qt::white);
    box->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin | vb::ui::ViewWidthSizable |
                             vb::ui::ViewHeightSizable);
    // The box is made after buildView() has added the page's views, so it starts on top and would
    // cover them.
    box->lower();
    box_ = box;
}

bool QxStatMonitorViewController::checkNeedRefresh() {
    // The first question after loading is answered yes without looking at the view, so a page can
    // fill itself before it lies in a window.
    if (!firstLoad_) {
        firstLoad_ = true;
        return true;
    }
    // In a window: under one of the kit's windows (not merely under the
    // statistics page's view while that is out of the main window). Hidden:
    // hidden on purpose, as a view's own hidden flag is.
    vb::ui::View* page = view();
    const bool inWindow = page->window() != page && qobject_cast<vb::ui::Window*>(page->window());
    const bool hidden = page->isHidden() && page->testAttribute(Qt::WA_WState_ExplicitShowHide);
    return inWindow && !hidden;
}

void QxStatMonitorViewController::selectedCurrentController() {
    if (delegate_ && delegate_->respondsToStatMonitorViewControllerDidSelected())
        delegate_->statMonitorViewControllerDidSelected(this);
}

qint64 QxStatMonitorViewController::openUtilityApplication(const QString& macPath, qint64 startedPid) {
    const vb::Bundle bundle = vb::Bundle::fromMacPath(macPath);
    // The bundle answers Mac paths: the executable is looked for under the system root.
    if (!bundle.isValid() || bundle.executablePath().isEmpty() ||
        !QFileInfo::exists(vb::root::hostPath(bundle.executablePath())))
        return startedPid;
    // Running already: its first instance comes to the front, and no second starts.
    const QList<vb::RunningApplication> running =
        vb::workspace::runningApplicationsWithBundleIdentifier(bundle.bundleIdentifier());
    if (!running.isEmpty()) {
        vb::workspace::activateApplication(running.first());
        return startedPid;
    }
    // Reached when no instance was found by identifier: a live process from an earlier call still
    // prevents a second start. A pid of 0 stands for none started.
    if (startedPid > 0 && vb::workspace::runningApplication(pid_t(startedPid))) return startedPid;
    return vb::workspace::launchApplication(bundle).pid;
}
