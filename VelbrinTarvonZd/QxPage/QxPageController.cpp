/*
 * Makes a page's view on first request and deletes it with the controller, drawing a title and
 * part name as long as the page supplies no view of its own. The part key is kept in the
 * controller, so it can be chosen before or after the view exists.
 */
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

#include <QPainter>

#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

QxEmptyPageView::QxEmptyPageView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));
    setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
}

void QxEmptyPageView::setTitle(const QString& title) {
    title_ = title;
    update();
}

void QxEmptyPageView::setPart(const QString& part) {
    part_ = part;
    update();
}

void QxEmptyPageView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const QRectF r = qtRect(bounds());
    // At a height of 440 this is 184.8: the title's box ends at 180.8 and the part's begins at
    // 188.8, an 8 point gap around the line.
    const qreal middle = r.top() + r.height() * 0.42;
    painter.setPen(vb::ui::look::color(vb::ui::look::SidebarText));
    painter.setFont(vb::ui::look::font(vb::ui::look::Large));
    painter.drawText(QRectF(r.left(), middle - 40, r.width(), 36), Qt::AlignHCenter | Qt::AlignBottom, title_);
    if (!part_.isEmpty()) {
        painter.setPen(vb::ui::look::color(vb::ui::look::SecondaryText));
        painter.setFont(vb::ui::look::font(vb::ui::look::Title));
        painter.drawText(QRectF(r.left(), middle + 4, r.width(), 24), Qt::AlignHCenter | Qt::AlignTop, part_);
    }
}

QxPageController::QxPageController(QString titleKey, QObject* parent)
    : QObject(parent), titleKey_(std::move(titleKey)) {}

// The view may already have been deleted by its parent; the pointer is then null and the delete
// does nothing.
QxPageController::~QxPageController() { delete view_.data(); }

// An override has to hand its view to setView, or view() returns null.
void QxPageController::loadView() {
    if (view_) return;
    auto* page = new QxEmptyPageView;
    page->setTitle(title());
    page->setPart(part_.isEmpty() ? QString() : QXLOCALESTRING(part_));
    view_ = page;
}

vb::ui::View* QxPageController::view() {
    if (!view_) loadView();
    return view_;
}

// A widget without a parent is its own window, so that case is ruled out.
bool QxPageController::isViewInWindow() const { return view_ && view_->window() != view_.data(); }

QString QxPageController::title() const { return QXLOCALESTRING(titleKey_); }

void QxPageController::showPart(const QString& key) {
    part_ = key;
    // The cast gives null both before loading and for a page's own view; only the key is kept
    // then.
    if (auto* page = qobject_cast<QxEmptyPageView*>(view_.data()))
        page->setPart(key.isEmpty() ? QString() : QXLOCALESTRING(key));
}

void QxPageController::setView(vb::ui::View* view) {
    // Without this test, setting the same view again would delete it and keep a dead pointer.
    if (view_ == view) return;
    delete view_.data();
    view_ = view;
}
