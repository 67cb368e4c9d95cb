/*
 * Puts top-level windows with y-up screen frames on top of Qt geometry, and builds sheets, modal
 * runs and a self-drawn title bar on them. setFrame() converts and places the window, and
 * layoutContent() then fits the content view into contentArea(). Child windows and a single sheet
 * are linked by pointers on both sides, which must be set and cleared together. A shared window
 * list and a rising stamp let orderedWindows() work out the front-to-back order. TitleBarWindow is
 * a borderless window whose own contentArea() leaves room for the bar.
 */
#include "platform/ui/window.h"

#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/x11.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace vb::ui {

namespace {
// Holds plain pointers, which the constructor adds and the destructor removes. As a static inside
// a function, the list exists by its first use, whatever the order of static initialisation.
QList<Window*>& allWindows() {
    static QList<Window*> windows;
    return windows;
}
// Goes up each time a window is brought forward, so a higher stamp means more recently in front.
quint64 nextStamp = 0;
}  // namespace

// Calls made here run Window's own versions of virtual methods, even when a TitleBarWindow is
// being built; that class lays itself out again at the end of its own constructor.
Window::Window(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : QWidget(parent, Qt::Window), styleMask_(styleMask), background_(look::color(look::WindowBackground)) {
    allWindows().append(this);
    applyFlags();
    content_ = new View(this);
    setFrame(contentRect, false);
    layoutContent();
}

// Clears the links held by other windows. The completion of a sheet that is still open is not run
// from here.
Window::~Window() {
    // Undo every link both ways now: a parent's members are gone before Qt
    // deletes its child windows.
    if (sheetParent_) sheetParent_->sheet_ = nullptr;
    if (sheet_) sheet_->sheetParent_ = nullptr;
    if (parentWindow_) parentWindow_->children_.removeAll(QPointer<Window>(this));
    for (auto& child : children_)
        if (child) child->parentWindow_ = nullptr;
    allWindows().removeAll(this);
}

void Window::applyFlags() {
    Qt::WindowFlags flags = Qt::Window;
    if (styleMask_ == BorderlessWindowMask)
        flags |= Qt::FramelessWindowHint;
    else {
        // CustomizeWindowHint switches off the default set of buttons, so only those named in the
        // style mask are asked for.
        flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (styleMask_ & ClosableWindowMask) flags |= Qt::WindowCloseButtonHint;
        if (styleMask_ & MiniaturizableWindowMask) flags |= Qt::WindowMinimizeButtonHint;
        if (styleMask_ & ResizableWindowMask) flags |= Qt::WindowMaximizeButtonHint;
    }
    // The levels build on each other: anything above normal stays on top, and from the status
    // level up the window is a tool window as well.
    if (level_ > NormalWindowLevel) flags |= Qt::WindowStaysOnTopHint;
    if (level_ >= StatusWindowLevel) flags |= Qt::Tool;
    if (!hasShadow_) flags |= Qt::NoDropShadowWindowHint;
    // setWindowFlags() hides a visible window, so unchanged flags leave early, and a window that
    // was visible is shown again below.
    if (flags == windowFlags()) return;
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible) show();
}

void Window::setStyleMask(unsigned mask) {
    styleMask_ = mask;
    applyFlags();
}

// --- frame ------------------------------------------------------------------------------

void Window::setFrame(const QRectF& frame, bool display) {
    // Rounded to pixels here, and unlike in View no fractional copy is kept, so frame() may differ
    // slightly from what was passed in.
    const QRect qt = pixelRect(qtScreenRectFromMac(frame));
    setGeometry(qt);
    // A hidden window gets its resize event only when shown: the content view
    // takes the new size now, so that views sized after this call keep theirs.
    if (!isVisible()) layoutContent();
    if (display && isVisible()) repaint();
}

QRectF Window::frame() const { return macScreenRectFromQt(QRectF(geometry())); }

void Window::setFrameOrigin(QPointF origin) { setFrame(QRectF(origin, frame().size()), true); }

void Window::setContentSize(QSizeF size) {
    // The y is the lower edge, so it has to move when the height changes. A window at y 200 and
    // 300 high that becomes 200 high goes to y 300, and its upper edge stays at 500.
    const QRectF f = frame();
    // Keeps the top-left corner where it is, as the screen sees it.
    setFrame(QRectF(f.x(), f.y() + f.height() - size.height(), size.width(), size.height()), true);
}

void Window::center() {
    const QRectF f = frame();
    const qreal screenHeight = primaryScreenHeight();
    QRectF screen(0, 0, 1280, screenHeight);
    if (auto* s = QGuiApplication::primaryScreen()) screen = macScreenRectFromQt(QRectF(s->availableGeometry()));
    // Two thirds of the free height go below the window, so it sits a little above the middle. On
    // a free area of 1920 by 1080 at the origin, a 400 by 300 window lands at (760, 520), with 260
    // left above it.
    setFrameOrigin(
        QPointF(screen.x() + (screen.width() - f.width()) / 2, screen.y() + (screen.height() - f.height()) * 2 / 3));
}

void Window::setContentView(View* view) {
    if (view == content_) return;
    // Deleted later rather than at once, so that a handler of the old view may replace it and
    // still return.
    if (content_) content_->deleteLater();
    content_ = view;
    if (view) {
        view->setParent(this);
        layoutContent();
        view->show();
    }
}

// Swaps the content view without deleting the old one. The old view is returned hidden and still
// has this window as its Qt parent, so it is deleted with the window unless the caller moves it.
// Passing the current view changes nothing and returns null.
View* Window::replaceContentView(View* view) {
    View* old = content_;
    if (view == old) return nullptr;
    // Cleared first so that setContentView() finds no old view to delete.
    content_ = nullptr;
    if (old) old->hide();
    setContentView(view);
    return old;
}

void Window::layoutContent() {
    // contentArea() is in Qt's y-down coordinates, while the view's frame counts from the window's
    // lower edge. In a window 300 high, an area starting at 40 and 260 high gets y 0.
    if (content_) content_->setFrame(macRectFromQt(QRectF(contentArea()), height(), false));
}

// --- look ---------------------------------------------------------------------------------

void Window::setOpaque(bool opaque) {
    opaque_ = opaque;
    // Lets pixels be see-through and stops Qt from filling the background first; paintEvent() then
    // writes every pixel itself.
    setAttribute(Qt::WA_TranslucentBackground, !opaque);
    setAttribute(Qt::WA_NoSystemBackground, !opaque);
    update();
}

void Window::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void Window::setAlphaValue(qreal alpha) {
    alpha_ = std::clamp<qreal>(alpha, 0, 1);
    setWindowOpacity(alpha_);
}

void Window::setIgnoresMouseEvents(bool ignore) {
    setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
    setWindowFlag(Qt::WindowTransparentForInput, ignore);
}

void Window::setCollectionBehavior(unsigned behavior) {
    collection_ = behavior;
    // A hidden window is left alone here, and showEvent() applies the setting when it appears.
    if (isVisible()) x11::setOnAllDesktops(this, collection_ & WindowCollectionBehaviorCanJoinAllSpaces);
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (collection_ & WindowCollectionBehaviorCanJoinAllSpaces) x11::setOnAllDesktops(this, true);
}

void Window::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!opaque_) {
        // Source mode writes the colour together with its alpha, where the default mode would
        // blend it over what is already there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), background_.isValid() ? background_ : QColor(Qt::transparent));
    } else if (background_.isValid()) {
        p.fillRect(rect(), background_);
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Done before the signal, so listeners find the content view at its new size.
    layoutContent();
    emit windowDidResize();
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    const QPoint pos = geometry().topLeft();
    // The first move event only records the position, since there is nothing to compare it with.
    // After that, a move from (100, 100) to (130, 90) shifts each child window by (30, -10), and
    // grandchildren follow through their parents' own move events.
    if (hasLastPos_ && pos != lastPos_) {
        const QPoint delta = pos - lastPos_;
        for (auto& child : children_)
            if (child) child->move(child->pos() + delta);
    }
    lastPos_ = pos;
    hasLastPos_ = true;
    emit windowDidMove();
}

void Window::closeEvent(QCloseEvent* event) {
    // Listeners hear of the closing first through the signal and then through the notification,
    // both before the base class handles the event.
    emit windowWillClose();
    NotificationCenter::defaultCenter().postNotificationName(kWindowWillCloseNotification, this);
    QWidget::closeEvent(event);
}

void Window::keyPressEvent(QKeyEvent* event) {
    // A window without the closable style lets the close shortcut pass on like any other key.
    if ((styleMask_ & ClosableWindowMask) && event->matches(QKeySequence::Close)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::mousePressEvent(QMouseEvent* event) {
    // Keeps the distance from the window's corner to the pointer. Pressed at (500, 300) with the
    // window at (450, 280), the offset is (50, 20), so a move to (510, 305) puts the window at
    // (460, 285).
    dragOffset_ = event->globalPosition() - QPointF(pos());
    event->setAccepted(movableByBackground_);
}

void Window::mouseMoveEvent(QMouseEvent* event) {
    if (!movableByBackground_ || !(event->buttons() & Qt::LeftButton)) return event->ignore();
    move((event->globalPosition() - dragOffset_).toPoint());
}

// --- order ----------------------------------------------------------------------------------

void Window::setLevel(int level) {
    level_ = level;
    applyFlags();
}

// The window is raised before its children, which then raise themselves and so end up above it.
// Hidden children stay hidden.
void Window::orderFront() {
    orderStamp_ = ++nextStamp;
    if (!isVisible()) show();
    raise();
    for (auto& child : children_)
        if (child && child->isVisible()) child->orderFront();
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    activateWindow();
}

void Window::orderOut() { hide(); }

// Lists visible windows from front to back. Root windows are sorted by level and then by latest
// stamp, and children come before their parent. With A stamped 5, its child B 6 and a root C 7 on
// the same level, the result is C, B, A. A child whose parent is hidden is not listed.
QList<Window*> Window::orderedWindows() {
    QList<Window*> roots;
    for (Window* w : allWindows())
        if (w->isVisible() && !w->parentWindow_) roots.append(w);
    std::stable_sort(roots.begin(), roots.end(), [](Window* a, Window* b) {
        if (a->level_ != b->level_) return a->level_ > b->level_;
        return a->orderStamp_ > b->orderStamp_;
    });
    QList<Window*> out;
    // A std::function rather than a plain lambda, because it has to call itself by name for the
    // children.
    std::function<void(Window*)> add = [&](Window* w) {
        QList<Window*> kids;
        for (auto& c : w->children_)
            if (c && c->isVisible()) kids.append(c);
        std::stable_sort(kids.begin(), kids.end(),
                         [](Window* a, Window* b) { return a->orderStamp_ > b->orderStamp_; });
        for (Window* k : kids) add(k);
        out.append(w);
    };
    for (Window* w : roots) add(w);
    return out;
}

// --- children ---------------------------------------------------------------------------------

void Window::addChildWindow(Window* child) {
    if (!child || child == this || children_.contains(QPointer<Window>(child))) return;
    // A window has one parent window at a time, so joining a new one leaves the old one first.
    if (child->parentWindow_) child->parentWindow_->removeChildWindow(child);
    children_.append(child);
    child->parentWindow_ = this;
    // winId() makes Qt create the native window; before that windowHandle() may be null and the
    // transient parent could not be set.
    child->winId();
    winId();
    if (child->windowHandle() && windowHandle()) child->windowHandle()->setTransientParent(windowHandle());
    if (isVisible()) child->orderFront();
}

void Window::removeChildWindow(Window* child) {
    // Does nothing for a window that is not a child of this one, so another parent's link stays
    // whole.
    if (!child || !children_.removeAll(QPointer<Window>(child))) return;
    child->parentWindow_ = nullptr;
    if (child->windowHandle()) child->windowHandle()->setTransientParent(nullptr);
}

QList<Window*> Window::childWindows() const {
    QList<Window*> out;
    for (auto& c : children_)
        if (c) out.append(c);
    return out;
}

// --- sheets -------------------------------------------------------------------------------------

void Window::beginSheet(Window* sheet, std::function<void(int)> completion) {
    // One sheet at a time: while one is open, a further request is dropped and its completion is
    // not kept.
    if (!sheet || sheet == this || sheet_) return;
    // Sent before the links are set, so listeners still see the window without this sheet.
    emit windowWillBeginSheet(sheet);
    NotificationCenter::defaultCenter().postNotificationName(kWindowWillBeginSheetNotification, this);
    sheet_ = sheet;
    sheet->sheetParent_ = this;
    sheetCompletion_ = std::move(completion);

    // Hang it from the top edge, centred.
    const QRectF f = frame();
    // A strip of no height in the window's own y-up coordinates, from whose lower edge the sheet
    // hangs; a positioner may replace it.
    QRectF rect(0, f.height() - sheetTopInset(), f.width(), 0);
    if (positioner_) rect = positioner_(this, sheet, rect);
    const QSizeF size = sheet->frame().size();
    // Takes the strip to the screen and hangs the sheet below it. For a window at (100, 100), 600
    // by 400 with no inset, a 300 by 200 sheet goes to (250, 300), its upper edge at 500 like the
    // window's.
    sheet->setFrame(QRectF(f.x() + rect.x() + (rect.width() - size.width()) / 2, f.y() + rect.y() - size.height(),
                           size.width(), size.height()),
                    false);
    // Set before show(), because a window takes on its modality when it is shown.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->winId();
    winId();
    if (sheet->windowHandle() && windowHandle()) sheet->windowHandle()->setTransientParent(windowHandle());
    sheet->orderStamp_ = ++nextStamp;
    sheet->show();
    sheet->raise();
}

void Window::endSheet(Window* sheet, int returnCode) {
    // Only the sheet that is open now can be ended, so a second call for the same one does
    // nothing.
    if (!sheet || sheet != sheet_) return;
    sheet->hide();
    sheet->setWindowModality(Qt::NonModal);
    if (sheet->windowHandle()) sheet->windowHandle()->setTransientParent(nullptr);
    sheet->sheetParent_ = nullptr;
    sheet_ = nullptr;
    // Moved out, and the links cleared, before it runs: the completion may open the next sheet,
    // which stores a new completion in the same member.
    auto completion = std::move(sheetCompletion_);
    sheetCompletion_ = nullptr;
    if (completion) completion(returnCode);
    emit windowDidEndSheet(sheet);
    NotificationCenter::defaultCenter().postNotificationName(kWindowDidEndSheetNotification, this);
}

// --- modal runs -----------------------------------------------------------------------------------

namespace {
// One running modal loop. It lives on the stack of runModalForWindow(), and the list only points
// to it, so it has to be taken out before that function returns.
struct ModalSession {
    // Becomes null if the window is destroyed while the loop runs.
    QPointer<Window> window;
    QEventLoop* loop;
    int code;
};
QList<ModalSession*>& modalStack() {
    static QList<ModalSession*> stack;
    return stack;
}
}  // namespace

// Shows the window as application modal and does not return until the loop is stopped, though
// events are still handled meanwhile. A call from within another run puts a new session on top of
// the stack.
int runModalForWindow(Window* window) {
    if (!window) return ModalResponseAbort;
    QEventLoop loop;
    ModalSession session{window, &loop, ModalResponseStop};
    modalStack().append(&session);
    const Qt::WindowModality before = window->windowModality();
    const bool wasVisible = window->isVisible();
    if (wasVisible) window->hide();  // modality is taken when the window is shown
    window->setWindowModality(Qt::ApplicationModal);
    window->makeKeyAndOrderFront();
    loop.exec();
    // Removed by address, so sessions belonging to other runs are not touched.
    modalStack().removeAll(&session);
    if (session.window) {
        // The window is hidden so that the old modality can take effect, and shown again only if
        // it was still visible; one closed during the run stays closed.
        const bool visible = session.window->isVisible();
        session.window->hide();
        session.window->setWindowModality(before);
        if (visible) session.window->show();
    }
    return session.code;
}

void stopModalWithCode(int code) {
    // Without a modal run the call has no effect. Otherwise it ends the innermost run only; the
    // outer ones go on.
    if (modalStack().isEmpty()) return;
    ModalSession* s = modalStack().last();
    s->code = code;
    // quit() only asks the loop to finish. Until it has returned, the session stays on the stack,
    // and a further stop would overwrite its code.
    s->loop->quit();
}

void stopModal() { stopModalWithCode(ModalResponseStop); }
void abortModal() { stopModalWithCode(ModalResponseAbort); }
Window* modalWindow() { return modalStack().isEmpty() ? nullptr : modalStack().last()->window.data(); }

// --- custom title bar --------------------------------------------------------------------------------

namespace {
// The title bar: a soft vertical gradient with a separator line at the bottom;
// dragging it moves the window.
class TitleBarView : public View {
public:
    using View::View;
    QString title;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        fillGradient(p, r, gradientStops({look::color(look::TitleBarBottom), look::color(look::TitleBar)}), 90);
        // Covers the lowest pixel row, as r is in painter coordinates, where bottom is the larger
        // y.
        p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), look::color(look::Separator));
        // The text takes the band from 4 to 22 below the top, so in a taller bar the title stays
        // near the upper edge.
        if (!title.isEmpty())
            drawText(p, title, QRectF(r.left(), r.top() + 4, r.width(), 18),
                     {look::font(look::Body), look::color(look::SecondaryText)}, AttributedString::Center);
    }
    void mouseDown(Event& e) override {
        // Measured in screen coordinates, because the window moves under the pointer during the
        // drag and local ones would shift with it.
        press_ = QPointF(QCursor::pos()) - QPointF(window()->pos());
        if (e.clickCount() == 2) {
            window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
        }
    }
    void mouseDragged(Event&) override { window()->move((QPointF(QCursor::pos()) - press_).toPoint()); }
    // The empty body replaces the default, which would ignore the release and pass it on to the
    // window.
    void mouseUp(Event&) override {}

private:
    QPointF press_;
};

// One of the round window buttons.
class WindowButton : public View {
public:
    // The kind picks shape and glyph: 0 a cross, 1 a bar, 2 a plus, and 3 a rounded square that
    // also shows the plus. The tracking rectangle can be empty because TrackingInVisibleRect makes
    // it follow the view's bounds.
    WindowButton(QColor fill, int kind, QWidget* parent) : View(parent), fill_(fill), kind_(kind) {
        addTrackingArea(QRectF(), TrackingMouseEnteredAndExited | TrackingActiveAlways | TrackingInVisibleRect);
    }
    std::function<void()> action;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        // Half a pixel in on each side keeps the one-pixel outline inside the view: at 12 wide the
        // shape runs from 0.5 to 11.5 and its stroke from 0 to 12.
        const QRectF r = qtRect(bounds()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(fill_.darker(125), 1));
        p.setBrush(fill_);
        if (kind_ == 3) {
            p.drawRoundedRect(r, 3, 3);
        } else {
            p.drawEllipse(r);
        }
        if (!hover_) return;
        p.setPen(QPen(QColor(0, 0, 0, 140), 1.2));
        const QPointF c = r.center();
        // Half the glyph's width, scaled with the button: about 2.4 for a 12-pixel one.
        const qreal s = r.width() / 4.5;
        switch (kind_) {
        case 0:
            p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
            p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
            break;
        case 1: p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0)); break;
        default:
            p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0));
            p.drawLine(c + QPointF(0, -s), c + QPointF(0, s));
            break;
        }
    }
    void mouseEntered(const Event&) override {
        hover_ = true;
        update();
    }
    void mouseExited(const Event&) override {
        hover_ = false;
        update();
    }
    // The default would ignore the press, which would then reach the title bar and start a window
    // drag.
    void mouseDown(Event&) override {}
    void mouseUp(Event& e) override {
        // Qt sends the release to the view that was pressed, even if the pointer has left it, so
        // moving off the button before letting go cancels the action.
        if (action && mouse(convertPointFromWindow(e.locationInWindow()), bounds())) action();
    }

private:
    QColor fill_;
    int kind_;
    bool hover_ = false;
};
}  // namespace

TitleBarWindow::TitleBarWindow(const QRectF& contentRect, QWidget* parent)
    : Window(contentRect, BorderlessWindowMask, parent) {
    auto* bar = new TitleBarView(this);
    titleBar_ = bar;
    auto* close = new WindowButton(QColor(252, 96, 92), 0, bar);
    auto* minimise = new WindowButton(QColor(253, 188, 64), 1, bar);
    auto* zoom = new WindowButton(QColor(52, 200, 74), 2, bar);
    auto* full = new WindowButton(QColor(190, 196, 204), 3, bar);
    close->action = [this] { this->close(); };
    minimise->action = [this] { showMinimized(); };
    zoom->action = [this] { isMaximized() ? showNormal() : showMaximized(); };
    full->action = [this] { toggleFullScreen(); };
    // layoutTitleBar() depends on these places: 0 to 2 form the group on the left, and 3 stands
    // alone on the right.
    buttons_[0] = close;
    buttons_[1] = minimise;
    buttons_[2] = zoom;
    buttons_[3] = full;
    // The bar paints its own copy of the title, which changes only through this signal.
    connect(this, &QWidget::windowTitleChanged, this, [bar](const QString& t) {
        bar->title = t;
        bar->update();
    });
    layoutTitleBar();
}

void TitleBarWindow::setTitleBarHeight(qreal height) {
    titleBarHeight_ = height;
    layoutTitleBar();
}

QRectF TitleBarWindow::titleBarFrame() const { return titleBar_->frame(); }

void TitleBarWindow::setTrafficLightButtonsLeftMargin(qreal m) {
    lightsMargin_ = m;
    layoutTitleBar();
}
void TitleBarWindow::setCenterTrafficLightButtons(bool c) {
    centreLights_ = c;
    layoutTitleBar();
}
void TitleBarWindow::setFullScreenButtonRightMargin(qreal m) {
    fullScreenMargin_ = m;
    layoutTitleBar();
}
void TitleBarWindow::setCenterFullScreenButton(bool c) {
    centreFullScreen_ = c;
    layoutTitleBar();
}
void TitleBarWindow::setHideTitleBarInFullScreen(bool h) {
    hideInFullScreen_ = h;
    layoutTitleBar();
}
void TitleBarWindow::setShowsFullScreenButton(bool s) {
    showFullScreen_ = s;
    layoutTitleBar();
}

// The bar disappears only when both hold: hiding was asked for and the window is in full screen.
bool TitleBarWindow::titleBarShown() const { return !(hideInFullScreen_ && isFullScreen()); }

void TitleBarWindow::toggleFullScreen() { isFullScreen() ? showNormal() : showFullScreen(); }

QRect TitleBarWindow::contentArea() const {
    // Whole pixels are needed for the content area, so a bar height of 39.6 counts as 40. A hidden
    // bar takes no room, and the height below stops at 0 if the window is shorter than its bar.
    const int bar = titleBarShown() ? int(std::lround(titleBarHeight_)) : 0;
    return QRect(0, bar, width(), std::max(0, height() - bar));
}

// Places the bar, its buttons and then the content view from the current size and settings. It can
// be repeated at will, so the setters store their value and call it.
void TitleBarWindow::layoutTitleBar() {
    if (!titleBar_) return;
    const qreal h = titleBarHeight_, w = width();
    titleBar_->setVisible(titleBarShown());
    // The window's own coordinates are y up: the bar sits at the top.
    titleBar_->setFrame(QRectF(0, height() - h, w, h));
    // A content view added later would be stacked above the bar, so the bar is brought up each
    // time.
    titleBar_->raise();
    // In a bar 40 high, a centred button gets y 14. Otherwise it gets 40 - 17 = 23, which leaves 5
    // above it, just as in a bar 22 high.
    const qreal size = 12, gap = 8, standard = 22;
    // Not centred: in the top band of a standard title bar's height.
    const qreal lightsY = centreLights_ ? (h - size) / 2 : h - (standard + size) / 2;
    // Each button is 20 further right than the last: with a margin of 10 they start at 10, 30 and
    // 50.
    for (int i = 0; i < 3; ++i) buttons_[i]->setFrame(QRectF(lightsMargin_ + i * (size + gap), lightsY, size, size));
    const qreal fullY = centreFullScreen_ ? (h - size) / 2 : h - (standard + size) / 2;
    // The margin is counted from the right edge: in a window 600 wide with a margin of 10, the
    // button starts at 578.
    buttons_[3]->setFrame(QRectF(w - fullScreenMargin_ - size, fullY, size, size));
    buttons_[3]->setVisible(showFullScreen_);
    // Comes last because the bar's height or visibility may have changed the area left for the
    // content.
    layoutContent();
}

void TitleBarWindow::resizeEvent(QResizeEvent* event) {
    Window::resizeEvent(event);
    // The bar is placed from the window's height and width, so each new size needs a new layout.
    layoutTitleBar();
}

void TitleBarWindow::changeEvent(QEvent* event) {
    Window::changeEvent(event);
    // Entering or leaving full screen can change titleBarShown(), and with it the content area.
    if (event->type() == QEvent::WindowStateChange) layoutTitleBar();
}

}  // namespace vb::ui
