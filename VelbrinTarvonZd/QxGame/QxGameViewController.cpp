/*
 * Builds the page's view tree on first load and fits the game controller's view into it. loadView
 * makes the page and a host view that resizes with it, then calls showMainView, which creates the
 * inner controller on its first call and reuses it afterwards.
 */
#include "VelbrinTarvonZd/QxGame/QxGameViewController.h"

#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "platform/ui/look.h"

QxGameViewController::QxGameViewController(QObject* parent) : QxPageController(QStringLiteral("Left-1-33"), parent) {}

// The inner view lies inside the page's view and goes with it.
QxGameViewController::~QxGameViewController() = default;

void QxGameViewController::loadView() {
    if (isViewLoaded()) return;
    auto* page = new vb::ui::View(QRectF(0, 0, 600, 440), nullptr);
    page->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    desktopView_ = new vb::ui::View(page->bounds(), page);
    desktopView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    // The host view is already set by now; showMainView returns without doing anything while it is
    // null.
    setView(page);
    showMainView();
}

void QxGameViewController::showMainView() {
    if (!desktopView_) return;
    if (!ghVC_) {
        ghVC_ = std::make_unique<QxGameHomeViewController>();
        ghVC_->loadView();
    }
    vb::ui::View* inner = ghVC_->view();
    inner->setFrame(desktopView_->bounds());
    inner->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    desktopView_->addSubview(inner);
}
