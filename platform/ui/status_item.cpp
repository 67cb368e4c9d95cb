/*
 * Joins a view to a tray back-end: pictures go out, clicks and wheel steps come in. The view lives
 * in a hidden window, is rendered by refresh and is sent on when its pixels differ from the last
 * ones sent. A click is first converted to a Mac screen point and remembered, since the item's
 * frame may be derived from it, then mapped into the view and passed up its superviews, and last
 * reported as a signal. Wheel units are gathered into whole notches before they take the same
 * route.
 */
#include "platform/ui/status_item.h"

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/status_backends.h"
#include "platform/ui/view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace vb::ui {

namespace {
FakeStatusTray*& fakeTray() {
    static FakeStatusTray* tray = nullptr;
    return tray;
}

constexpr int kWheelNotch = 120;
constexpr int kPollMs = 500;

enum Button { Primary, Context, Middle };
}  // namespace

// --- the fake tray -----------------------------------------------------------------

FakeStatusTray::FakeStatusTray(bool isAvailable) : available(isAvailable), previous_(fakeTray()) { fakeTray() = this; }

FakeStatusTray::~FakeStatusTray() { fakeTray() = previous_; }

QList<FakeStatusTray::Item*> FakeStatusTray::items() const {
    QList<Item*> out;
    // The status items own these back-ends, so entries turn null as items are deleted and are
    // skipped here.
    for (const auto& item : items_)
        if (item) out.append(item.data());
    return out;
}

// --- the item ----------------------------------------------------------------------

bool StatusItem::isAvailable() {
    if (auto* fake = fakeTray()) return fake->available;
    return tray::watcherPresent() || tray::legacyTrayAvailable();
}

StatusItem::StatusItem(qreal length, QObject* parent) : QObject(parent), length_(length) {
    if (auto* fake = fakeTray()) {
        auto* item = new FakeStatusTray::Item;
        fake->items_.append(item);
        // The item takes ownership; the fake tray keeps just a guarded pointer.
        backend_.reset(item);
    } else if (!tray::watcherPresent() && tray::legacyTrayAvailable()) {
        backend_ = tray::makeLegacyTrayItem();
    } else {
        // Also chosen when neither tray is there, because this back-end can register once a
        // watcher appears.
        backend_ = tray::makeNotifierItem();
    }
    connect(backend_.get(), &StatusItemBackend::activateRequested, this, [this](QPoint p) {
        const QPointF at = clickPoint(p);
        deliverClick(at, Primary);
        emit activated(at);
    });
    connect(backend_.get(), &StatusItemBackend::contextMenuRequested, this, [this](QPoint p) {
        const QPointF at = clickPoint(p);
        deliverClick(at, Context);
        emit contextMenuRequested(at);
    });
    connect(backend_.get(), &StatusItemBackend::secondaryActivateRequested, this, [this](QPoint p) {
        const QPointF at = clickPoint(p);
        deliverClick(at, Middle);
        emit secondaryActivated(at);
    });
    connect(backend_.get(), &StatusItemBackend::scrollRequested, this, &StatusItem::onScroll);
    connect(backend_.get(), &StatusItemBackend::geometryChanged, this, [this](QRect r) { hostGeometry_ = r; });

    holder_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // The window can count as shown, as its view needs, without appearing on the desktop.
    holder_->setAttribute(Qt::WA_DontShowOnScreen);
    holder_->resize(qMax(1, qRound(length_)), qRound(screen::statusBarThickness()));
    // Left stopped here: setView starts it once there is a view to watch.
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, &StatusItem::refresh);
}

StatusItem::~StatusItem() {
    poll_->stop();
    // A view moved elsewhere meanwhile stays where it is.
    if (view_ && view_->parent() == holder_) view_->setParent(nullptr);
    // The holder has no parent to delete it, and it would take a view still inside it along, hence
    // the unparenting first.
    delete holder_;
    backend_.reset();
}

void StatusItem::setLength(qreal length) {
    length_ = length;
    refresh();
}

void StatusItem::setTitle(const QString& title) {
    title_ = title;
    backend_->setTitle(title);
}

void StatusItem::setToolTip(const QString& toolTip) {
    toolTip_ = toolTip;
    backend_->setToolTip(toolTip);
}

View* StatusItem::view() const { return view_.data(); }

void StatusItem::setView(View* view) {
    if (view_ == view) return;
    // A view that has since been given another parent is left alone.
    if (view_ && view_->parent() == holder_) view_->setParent(nullptr);
    view_ = view;
    if (view_) {
        holder_->resize(qMax(1, qRound(view_->frame().width())), qMax(1, qRound(view_->frame().height())));
        view_->setParent(holder_);
        view_->setFrameOrigin(QPointF(0, 0));
        view_->show();
        if (watchesView_) poll_->start();
    } else {
        poll_->stop();
    }
    refresh();
}

void StatusItem::setWatchesView(bool watches) {
    watchesView_ = watches;
    if (watches && view_)
        poll_->start();
    else
        poll_->stop();
}

void StatusItem::refresh() {
    QImage at1x, at2x;
    qreal scale = 1;
    if (view_ && view_->frame().height() > 0) {
        // Fits the view's height to the bar: a view 44 high in a bar of 22 renders at 0.5, and at
        // 1 for the 2x picture.
        scale = screen::statusBarThickness() / view_->frame().height();
        at1x = renderWidget(view_, scale);
    }
    // Images compare by content. Taking the view out gives a null image, which differs from a
    // picture sent before and so clears it at the host.
    if (at1x == sent1x_) return;  // same pixels (or still nothing): the 2x picture is not drawn either
    if (!at1x.isNull()) at2x = renderWidget(view_, scale * 2);
    sent1x_ = at1x;
    backend_->setPicture(at1x, at2x);
}

QRectF StatusItem::frame() const {
    const qreal thickness = screen::statusBarThickness();
    if (!hostGeometry_.isEmpty()) return macScreenRectFromQt(QRectF(hostGeometry_));
    if (!clicked_) {
        const QRectF v = screen::visibleFrame();
        return QRectF(v.x() + v.width() - length_, v.y() + v.height(), length_, thickness);
    }
    // With length 29 and thickness 22, a click at (1000, 889) gives (985.5, 878, 29, 22).
    return QRectF(lastClick_.x() - length_ / 2, lastClick_.y() - thickness / 2, length_, thickness);
}

QPointF StatusItem::clickPoint(QPoint p) {
    // A point outside all screens is pulled to the nearest edge of the primary one. QRect's right
    // and bottom are inclusive, so a width of 1440 from 0 clamps to 0 to 1439.
    if (!QGuiApplication::screenAt(p)) {
        if (auto* primary = QGuiApplication::primaryScreen()) {
            const QRect g = primary->geometry();
            p.setX(std::clamp(p.x(), g.left(), g.right()));
            p.setY(std::clamp(p.y(), g.top(), g.bottom()));
        }
    }
    // Must be stored before the click is delivered, because frame() centres on it when the host
    // gave no geometry.
    lastClick_ = macScreenPointFromQt(QPointF(p));
    clicked_ = true;
    return lastClick_;
}

void StatusItem::deliverClick(QPointF screenPoint, int button) {
    if (!view_) return;
    const QRectF f = frame();
    // Scales from the item's frame to the view: 10 points into a frame 29 wide becomes 20 in a
    // view 58 wide. Where the frame is centred on the click, the result is the view's middle.
    const QRectF bounds = view_->bounds();
    // The view fills its window from the bottom-left: window points are the
    // view's own.
    QPointF at((screenPoint.x() - f.x()) * bounds.width() / qMax<qreal>(1, f.width()),
               (screenPoint.y() - f.y()) * bounds.height() / qMax<qreal>(1, f.height()));
    // Keeps the point inside the view, as its far edges no longer belong to it for hit testing.
    at.setX(std::clamp(at.x(), 0.0, qMax(0.0, bounds.width() - 1)));
    at.setY(std::clamp(at.y(), 0.0, qMax(0.0, bounds.height() - 1)));
    // Puts the hidden window where the item stands, so window points convert to matching screen
    // points in the handlers.
    holder_->move(qtScreenRectFromMac(f).topLeft().toPoint());
    View* target = view_->hitTest(at);
    if (!target) target = view_;
    const EventType downType = button == Primary ? LeftMouseDown : button == Context ? RightMouseDown : OtherMouseDown;
    const EventType upType = button == Primary ? LeftMouseUp : button == Context ? RightMouseUp : OtherMouseUp;
    Event down(downType, holder_, at, 1);
    // Guarded pointers throughout, since a handler may delete views while the click is being
    // passed up.
    QPointer<View> taker;
    for (QPointer<View> v = target; v; v = v->superview()) {
        // Set again for each view, as the previous one's refusal would otherwise still stand.
        down.accept();
        if (button == Primary)
            v->mouseDown(down);
        else if (button == Context)
            v->rightMouseDown(down);
        else
            v->otherMouseDown(down);
        if (down.isAccepted()) {
            taker = v;
            break;
        }
        // The climb ends at the item's own view, even if that ignores the event.
        if (v == view_) break;
    }
    Event up(upType, holder_, at, 1);
    // The release starts at the view that took the press, or at the deepest view if none did or
    // the taker is gone.
    for (QPointer<View> v = taker ? taker : QPointer<View>(target); v; v = v->superview()) {
        up.accept();
        if (button == Primary)
            v->mouseUp(up);
        else if (button == Context)
            v->rightMouseUp(up);
        else
            v->otherMouseUp(up);
        if (up.isAccepted() || v == view_) break;
    }
}

void StatusItem::onScroll(int delta, Qt::Orientation orientation) {
    // Each axis keeps its own remainder between calls, so fine-grained wheels add up: three deltas
    // of 50 make 150, which is one step with 30 left over.
    int& rest = scrollRest_[orientation == Qt::Horizontal ? 1 : 0];
    rest += delta;
    while (rest >= kWheelNotch || rest <= -kWheelNotch) {
        const int step = rest > 0 ? 1 : -1;
        rest -= step * kWheelNotch;
        if (view_) {
            // The host reports no point with a scroll, so the view under the centre gets it.
            const QPointF centre(view_->bounds().center());
            View* target = view_->hitTest(centre);
            Event wheel(ScrollWheel, holder_, centre, 0);
            if (orientation == Qt::Horizontal)
                wheel.setScrollingDelta(step, 0);
            else
                wheel.setScrollingDelta(0, step);
            for (QPointer<View> v = target ? target : view_.data(); v; v = v->superview()) {
                wheel.accept();
                v->scrollWheel(wheel);
                if (wheel.isAccepted() || v == view_) break;
            }
        }
        // Sent for each step even when there is no view; a delta of 300 from zero emits twice and
        // leaves 60.
        emit scrolled(step, orientation);
    }
}

}  // namespace vb::ui
