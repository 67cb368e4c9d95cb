// The monitor's small windows and its pop-up button column, each over a plain
// "desk" window that holds it as a child window, so that the picture shows
// where it is see-through and how far it has faded.
#include "tools/screenshot/window_shots.h"

#include "QxController/QxAlertWindow.h"
#include "QxController/QxFlyWindow.h"
#include "QxController/QxPopButtonView.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>

namespace vb::tools {

namespace {

using vb::ui::ShotState;
// Pixels to a point for the pictures drawn here: a card of 48 x 36 points has 96 x 72 pixels.
constexpr qreal kScale = 2;

// A child window of a desk goes with it: the desk does not own it.
void keepWith(vb::ui::Window* desk, vb::ui::Window* child) {
    // addChildWindow() ties the two windows together, and the connection below sees to the child's
    // end. The child is also the connection's context: if it is deleted first, Qt drops the
    // connection and nothing is deleted twice. By the time destroyed() is emitted the desk is no
    // longer a whole Window, so the function touches only the child.
    desk->addChildWindow(child);
    QObject::connect(desk, &QObject::destroyed, child, [child] { delete child; });
}

// A plain window with a light checked ground, at a fixed place on the screen.
vb::ui::Window* desk(QSizeF size) {
    // The fixed corner (100, 100) is in screen coordinates. Child windows are placed from the
    // desk's frame, so they follow if it changes.
    auto* w = new vb::ui::Window(QRectF(QPointF(100, 100), size), vb::ui::BorderlessWindowMask);
    auto* ground = new vb::ui::View(QRectF(QPointF(0, 0), size), nullptr);
    ground->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
    // Steps by two, so bands 20 wide alternate with gaps of 20. A desk 240 wide gets six bands, at
    // 0, 40, 80, 120, 160 and 200; the next would start at 240 and fails the test.
    for (int i = 0; i * 20 < size.width(); i += 2) {
        auto* band = new vb::ui::View(QRectF(i * 20, 0, 20, size.height()), ground);
        band->setBackgroundColor(QColor(222, 226, 232));
    }
    w->setContentView(ground);
    return w;
}

// A rounded card with a coloured disc, a picture to fly.
QImage card(QSizeF size) {
    // Sized in pixels, then given the pixel ratio so that the drawing below works in points. The
    // clear fill is needed because a new QImage holds undefined pixels and the card's corners are
    // not painted.
    QImage image((size * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(40, 90, 150));
    p.setBrush(QColor(80, 150, 220));
    // The inset of half a point keeps the outline inside the picture: a pen 1 wide reaches half a
    // point to each side of the path and would be cut off at the border.
    p.drawRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(size.width() / 2, size.height() / 2), size.height() / 4, size.height() / 4);
    return image;
}

// A round button face with a letter.
QImage disc(qreal side, const QColor& colour, const QString& letter) {
    // The side is rounded to whole pixels after scaling, so a fractional side still gives a square
    // picture.
    QImage image(QSize(qRound(side * kScale), qRound(side * kScale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // One point stays clear all round, so a side of 24 gives a disc 22 across with room for its
    // smooth edge. The letter is centred in the full square, which has the same centre.
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setPen(Qt::white);
    p.setFont(vb::ui::look::boldFont(side / 2));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, letter);
    return image;
}

// --- fly window -----------------------------------------------------------------------------

QxFlyWindow* flyOf(QWidget* w) {
    // Looks among the child windows, where keepWith() put the fly window. It gives null when the
    // desk holds none; flight() does not test for that, so it works only on a desk from
    // makeFlyDesk().
    for (vb::ui::Window* child : static_cast<vb::ui::Window*>(w)->childWindows())
        if (auto* fly = qobject_cast<QxFlyWindow*>(child)) return fly;
    return nullptr;
}

QWidget* makeFlyDesk() {
    vb::ui::Window* d = desk({240, 140});
    auto* fly = new QxFlyWindow;
    fly->setImage(card({48, 36}));
    // flight() stops the clock at 0.2 s, half of this. Change the two together.
    fly->setFlyDuration(0.4);
    // At rest in the desk's lower left part.
    const QRectF f = d->frame();
    // Window places are in screen coordinates, so the desk's corner is added: (100, 100) + (16,
    // 16) puts the window at (116, 116).
    fly->setFrameOrigin(f.topLeft() + QPointF(16, 16));
    keepWith(d, fly);
    fly->show();
    return d;
}

// Starts a flight on the window already at rest and stops it midway. `effect` is captured by value
// because the function runs later; registerWindowShots() pairs 0 with the fading-out picture and 1
// with the fading-in one.
ShotState flight(const QString& name, qint64 effect) {
    return {name, [effect](QWidget* w, ManualClock& clock) {
                QxFlyWindow* fly = flyOf(w);
                const QRectF f = static_cast<vb::ui::Window*>(w)->frame();
                fly->setFlyEffect(effect);
                // The two points are offsets from the desk's corner. Their midpoint, (120, 70), is
                // the centre of the 240 x 140 desk.
                fly->flyWithFrom(f.topLeft() + QPointF(40, 34), f.topLeft() + QPointF(200, 106), nullptr);
                clock.advanceSeconds(0.2);  // half of the flight
                // Moving the manual clock does not run Qt's event loop, so events posted during
                // the flight are handled here, before the state ends.
                QCoreApplication::processEvents();
            }};
}

// --- alert window -----------------------------------------------------------------------------

// The alert's content: a dark rounded panel with two lines, clear around it.
class AlertContent : public vb::ui::View {
public:
    using vb::ui::View::View;

protected:
    // Paints only the panel and its text. The 4-point rim and the area outside the rounded corners
    // stay untouched, and the panel's alpha of 220 out of 255 lets a little of the desk's bands
    // through.
    void drawRect(QPainter& p, const QRectF&) override {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF panel = qtRect(bounds()).adjusted(4, 4, -4, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 36, 44, 220));
        p.drawRoundedRect(panel, 10, 10);
        p.setPen(Qt::white);
        p.setFont(vb::ui::look::boldFont(vb::ui::look::Label));
        p.drawText(panel.adjusted(14, 12, -14, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("File checked"));
        p.setPen(QColor(200, 206, 214));
        p.setFont(vb::ui::look::font(vb::ui::look::Small));
        // Starts 20 points below the title, at 32 against 12, with the same side margins.
        p.drawText(panel.adjusted(14, 32, -14, 0), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("setup-tool.dmg holds no threat."));
    }
};

QWidget* makeAlertDesk() {
    vb::ui::Window* d = desk({300, 120});
    const QRectF f = d->frame();
    // Centred on the desk: 30 + 240 + 30 = 300 and 20 + 80 + 20 = 120. The content view below has
    // the same 240 x 80 size.
    auto* alert = new QxAlertWindow(QRectF(f.x() + 30, f.y() + 20, 240, 80));
    // Without a clear background the window would fill the rim that AlertContent leaves unpainted,
    // and the desk would not show there.
    alert->setBackgroundColor(Qt::transparent);
    alert->setContentView(new AlertContent(QRectF(0, 0, 240, 80), nullptr));
    // Called by hand, as the window is made in code and no nib is loaded that would do it. The
    // content is already in place by then.
    alert->awakeFromNib();
    keepWith(d, alert);
    alert->show();
    return d;
}

// --- pop buttons ---------------------------------------------------------------------------------

QWidget* makePopColumn() {
    auto* ground = new vb::ui::View(QRectF(0, 0, 80, 120), nullptr);
    ground->setBackgroundColor(Qt::white);
    auto* column = new QxPopButtonView(QRectF(10, 10, 60, 100), ground);
    // The order matters to the "pointer-over-middle" state, which takes the item at index 1, here
    // the larger disc with "M".
    column->refreshWithItems({QxPopButtonItem::itemWithImage(disc(24, QColor(76, 187, 86), "C"), nullptr, {}),
                              QxPopButtonItem::itemWithImage(disc(30, QColor(51, 153, 230), "M"), nullptr, {}),
                              QxPopButtonItem::itemWithImage(disc(24, QColor(222, 66, 52), "F"), nullptr, {})});
    return ground;
}

// Only moves the clock. The scene itself has to set the buttons going, and `seconds` picks the
// moment of that movement to show.
ShotState popAt(const QString& name, double seconds) {
    return {name, [seconds](QWidget*, ManualClock& clock) { clock.advanceSeconds(seconds); }};
}

}  // namespace

void registerWindowShots() {
    vb::ui::registerShot({QStringLiteral("QxFlyWindow"),
                          makeFlyDesk,
                          {{QStringLiteral("at-rest"), {}},
                           flight(QStringLiteral("fading-out-halfway"), 0),
                           flight(QStringLiteral("fading-in-halfway"), 1)}});

    vb::ui::registerShot({QStringLiteral("QxAlertWindow"), makeAlertDesk, {}});

    vb::ui::registerShot({QStringLiteral("QxPopButtonView"),
                          makePopColumn,
                          {popAt(QStringLiteral("popping"), 0.25),
                           popAt(QStringLiteral("in-place"), 0.5),
                           {QStringLiteral("pointer-over-middle"), [](QWidget* w, ManualClock& clock) {
                                // The same half second as "in-place", so the button's position is
                                // read after it has arrived and not on its way.
                                clock.advanceSeconds(0.5);
                                auto* column = w->findChild<QxPopButtonView*>();
                                const QxPopButtonItem* middle = column->items().at(1);
                                // mouseEvent() is given no position, so the pointer must be over
                                // the button before the call. Taking the centre through
                                // mapToGlobal() keeps this right wherever the window stands.
                                QCursor::setPos(middle->mapToGlobal(middle->rect().center()));
                                column->mouseEvent();
                            }}}});
}

}  // namespace vb::tools
