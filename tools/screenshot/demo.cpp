// A window that uses each helper of the view kit: a custom title bar with a
// header, a flipped list of rows with tracking, icons by name, badges with
// per-corner rounding and a spinning mark, three-part bezel buttons, a ring
// gauge drawn through a clip path and a gradient, attributed text with a link
// and a shadow, grey copies of images, a sliding panel, a sheet and a child
// window.
#include "tools/screenshot/demo.h"

#include "outside/QxUtility/image_caps.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace vb::tools {

namespace {

using namespace vb::ui;

// The pictures named in this file, such as "shield" and "bezel_on", are looked up under this
// identifier.
const QString kBundle = QStringLiteral("com.velbrin.tools.screenshot");

// Device pixels per point of the surface being painted, handed to imageNamed with the picture's
// name so that the lookup knows the density. A painter without a device counts as 1.
qreal scaleOf(QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

// --- header in the title bar ---------------------------------------------------------

class HeaderView : public View {
public:
    using View::View;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        // A pen is centred on its path, so the half-point inset keeps the one-point outline drawn
        // below inside the bounds; without it the outer half of the line would be cut off.
        const QPainterPath shape = roundedRectPath(r.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadii{10, 10, 2, 2});
        fillGradient(p, shape,
                     gradientStops({look::color(look::HeaderDark), look::color(look::HeaderLight),
                                    look::color(look::HeaderDark)}),
                     90);
        p.setPen(look::color(look::Separator));
        p.drawPath(shape);
        AttributedString title(QStringLiteral("Velbrin"),
                               TextAttributes(look::boldFont(look::Headline), look::color(look::Text)));
        TextAttributes rest(look::font(look::Headline), look::color(look::SecondaryText));
        title.append(QStringLiteral("  view kit"), rest);
        TextAttributes shadowed;
        shadowed.shadow = Shadow{QPointF(0, -1), 1.5, QColor(0, 0, 0, 90)};
        // The range of 7 from 0 is exactly the letters of "Velbrin", so the appended "  view kit"
        // gets no shadow. If the first word changes, this length has to change with it.
        title.addAttributes(0, 7, shadowed);
        drawTextCentredVertically(p, title, r, AttributedString::Center);
    }
};

// --- sidebar ------------------------------------------------------------------------------

class RowView : public View {
public:
    RowView(const QRectF& frame, QString title, QString icon, int badge, QWidget* parent)
        : View(frame, parent), title_(std::move(title)), icon_(std::move(icon)), badge_(badge) {
        // This area is what brings the mouseEntered and mouseExited calls that drive hover_.
        addTrackingArea(QRectF(), TrackingMouseEnteredAndExited | TrackingActiveAlways | TrackingInVisibleRect);
        addCursorRect(bounds(), Qt::PointingHandCursor);
    }
    // Read at paint time. SidebarView sets it straight after construction, before the row is
    // painted; code that changes it on a visible row has to call update() as well.
    bool selected = false;
    // Filled in for the Cleaner row and null in the other rows, so test it before use elsewhere.
    // The view is created with the row as its parent.
    View* mark = nullptr;

protected:
    // Selection wins over hover: a selected row under the pointer keeps its blue gradient and gets
    // no grey tint. Positions are written y up and qtRect turns them into painter coordinates.
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        if (selected) {
            fillGradient(p, r, gradientStops({QColor(74, 144, 217), QColor(40, 110, 190)}), 90);
        } else if (hover_) {
            p.fillRect(r, QColor(0, 0, 0, 18));
        }
        const QImage icon = imageNamed(kBundle, icon_, scaleOf(p));
        drawImage(p, icon, qtRect(QRectF(12, 5, 20, 20)));
        drawTextCentredVertically(
            p,
            AttributedString(title_, TextAttributes(look::font(look::Emphasis),
                                                    selected ? Qt::white : look::color(look::SidebarText))),
            qtRect(QRectF(38, 0, 100, 30)));
        // A count of 0, as for Home and Toolbox, draws no badge at all.
        if (badge_ > 0) {
            // In a row 170 wide the badge runs from x 136 to 160, and from y 8 to 22 it sits
            // centred in the 30 points of height. Radius 7 is half the height of 14, which makes
            // the ends round; the one radius of 2 leaves a single corner nearly square.
            const QRectF b = qtRect(QRectF(bounds().width() - 34, 8, 24, 14));
            p.fillPath(roundedRectPath(b, CornerRadii{7, 7, 7, 2}), selected ? Qt::white : look::color(look::Danger));
            drawText(p, QString::number(badge_), b.adjusted(0, 0, 0, 0),
                     TextAttributes(look::boldFont(look::Caption), selected ? look::color(look::Accent) : Qt::white),
                     AttributedString::Center);
        }
    }
    void mouseEntered(const Event&) override {
        hover_ = true;
        // The flag alone changes nothing on screen; the repaint asked for here reads it.
        update();
    }
    void mouseExited(const Event&) override {
        hover_ = false;
        update();
    }

private:
    QString title_, icon_;
    int badge_;
    bool hover_ = false;
};

// Paints the spinner picture upright and keeps no angle of its own. The turning is applied from
// outside, by spin() in the "animating" state.
class MarkView : public View {
public:
    using View::View;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        drawImage(p, imageNamed(kBundle, "spinner", scaleOf(p)), qtRect(bounds()));
    }
};

// Builds its rows once, in the constructor, and keeps them in the order of the entries table.
// After that it paints just its own ground and right-hand line; the rows paint themselves.
class SidebarView : public View {
public:
    explicit SidebarView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
        setBackgroundColor(QColor(226, 231, 237));
        const struct {
            const char* title;
            const char* icon;
            int badge;
        } entries[] = {
            {"Home", "shield", 0}, {"Cleaner", "broom", 3}, {"Security", "shield", 12}, {"Toolbox", "broom", 0}};
        // Flipped: rows go down from the top, 30 points each after a half row.
        for (int i = 0; i < 4; ++i) {
            // The tops fall at 12, 42, 72 and 102, counted downwards because isFlipped() returns
            // true. Without the flip the same numbers would stack the rows from the bottom, with
            // Home lowest.
            auto* row = new RowView(QRectF(0, 12 + i * 30, frame.width(), 30), entries[i].title, entries[i].icon,
                                    entries[i].badge, this);
            row->setAutoresizingMask(ViewWidthSizable);
            rows.append(row);
        }
        rows[0]->selected = true;
        // The running mark of the cleaner row (its own coordinates are y up).
        rows[1]->mark = new MarkView(QRectF(frame.width() - 58, 7, 16, 16), rows[1]);
    }
    bool isFlipped() const override { return true; }
    // Plain pointers to child views. The shot states rely on the order: index 1 is Cleaner, whose
    // mark spins, and index 2 is Security, which is hovered.
    QList<RowView*> rows;

protected:
    void drawRect(QPainter& p, const QRectF& dirty) override {
        // The base class paints first so that the separator ends up on top of what it draws.
        View::drawRect(p, dirty);
        const QRectF r = qtRect(bounds());
        p.fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), look::color(look::Separator));
    }
};

// --- bezel buttons -------------------------------------------------------------------------

class BezelButton : public View {
public:
    // The given state decides the bezel picture, the icon's colour and the text colour together,
    // and a click flips all three through on_.
    BezelButton(const QRectF& frame, QString title, bool on, QWidget* parent)
        : View(frame, parent), title_(std::move(title)), on_(on) {}

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        const qreal scale = scaleOf(p);
        const QImage bezel = imageNamed(kBundle, on_ ? "bezel_on" : "bezel_off", scale);
        // The bezel picture is treated as three equal parts. The outer two keep their width and
        // the middle one takes the rest: with a picture 30 points wide, the caps are 10 each and a
        // button of 120 gets a middle of 100. The button has to be wider than two caps, or the
        // middle width would turn negative.
        const float cap = float(imagePointSize(bezel).width() / 3);
        const QImage stretched = qx::image(bezel, cap, float(bounds().width()) - 2 * cap, cap);
        drawImage(p, stretched, qtRect(bounds()));
        QImage icon = imageNamed(kBundle, "shield", scale);
        if (!on_) icon = desaturatedCopy(icon);
        drawImage(p, icon, qtRect(QRectF(6, 4, 16, 16)));
        drawTextCentredVertically(p,
                                  AttributedString(title_, TextAttributes(look::font(look::Label),
                                                                          on_ ? Qt::white : look::color(look::Grid))),
                                  qtRect(QRectF(26, 0, bounds().width() - 30, bounds().height())));
    }
    // A press changes nothing; the toggle waits for the release.
    void mouseDown(Event&) override {}
    void mouseUp(Event& e) override {
        // The release point arrives in window coordinates and has to be converted before it is
        // tested against the bounds. If the test fails, the button keeps its state.
        if (mouse(convertPointFromWindow(e.locationInWindow()), bounds())) {
            on_ = !on_;
            update();
        }
    }

private:
    QString title_;
    bool on_;
};

// --- gauge -----------------------------------------------------------------------------------

class GaugeView : public View {
public:
    using View::View;
    // A fraction from 0 to 1. Painting does not clamp it, so a value outside that range would
    // carry the needle past the ends of the ring. Call update() after changing it on a visible
    // gauge.
    qreal progress = 0.62;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        // A half dial whose centre is the middle of the bottom edge (y up).
        const qreal w = bounds().width(), h = bounds().height();
        // The smaller limit wins, so the dial fits both ways. A frame of 200 by 130 gives min(126,
        // 96) = 96, and the inner edge of the ring is then at 48.
        const qreal radius = std::min(h - 4, w / 2 - 4);
        const QPointF centre = qtPoint(QPointF(w / 2, 4));
        p.fillPath(ringSectorPath(centre, radius, radius / 2, 30, 150), look::color(look::GaugeRing));
        {
            // The angle falls from 150 at progress 0 to 30 at progress 1; 0.62 gives 150 - 74.4 =
            // 75.6. The inner block ends the clip before the needle and the number are drawn,
            // which would otherwise be cut to the filled sector.
            ClipScope clip(p, ringSectorPath(centre, radius, radius / 2, 150, 150 - 120 * progress, true));
            // The gradient spans the width of the whole dial and not just the filled part, so a
            // rising value uncovers further colours instead of squeezing all three into a short
            // arc.
            fillGradient(
                p, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, radius),
                gradientStops({look::color(look::Good), look::color(look::Warning), look::color(look::Danger)}), 0);
        }
        p.save();
        p.translate(centre);
        // The dial's angles grow anticlockwise, while QPainter turns clockwise for positive
        // values, hence the minus sign. It must use the same formula as the clip above, or the
        // needle would leave the end of the coloured arc.
        p.rotate(-(150 - 120 * progress));
        p.setPen(QPen(QColor(60, 70, 80), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 0), QPointF(radius * 0.9, 0));
        p.restore();
        p.setBrush(QColor(60, 70, 80));
        // Drawn after restore(), so the centre is given in view coordinates again, and after the
        // needle, so the hub covers its start.
        p.drawEllipse(centre, 5, 5);
        // Rounded and not truncated, since a product such as 0.57 * 100 can land just below the
        // whole number.
        drawText(p, QStringLiteral("%1 %").arg(qRound(progress * 100)), qtRect(QRectF(0, 14, w, 24)),
                 TextAttributes(look::boldFont(look::Title), look::color(look::Text)), AttributedString::Center);
    }
};

// --- texts and images -------------------------------------------------------------------------

class TextPanel : public View {
public:
    TextPanel(const QRectF& frame, QWidget* parent) : View(frame, parent) {
        // The link part shows the hand.
        addCursorRect(QRectF(0, 0, 200, 24), Qt::PointingHandCursor);
    }

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        p.fillPath(roundedRectPath(r, 6), Qt::white);
        TextAttributes head(look::boldFont(look::Headline), look::color(look::Text));
        head.shadow = Shadow{QPointF(0, -2), 2, QColor(40, 110, 190, 110)};
        drawText(p, QStringLiteral("2.4 GB of junk found"), r.adjusted(10, 8, -10, 0), head);
        AttributedString body(QStringLiteral("Logs, caches and language files can go. "),
                              TextAttributes(look::font(look::Body), look::color(look::SecondaryText)));
        // This run carries a link target and sets no font or colour of its own, unlike the runs on
        // both sides.
        TextAttributes link;
        link.link = QStringLiteral("velbrin://details");
        body.append(QStringLiteral("Show details"), link);
        body.append(QStringLiteral(" or clean them all now."),
                    TextAttributes(look::font(look::Body), look::color(look::SecondaryText)));
        // The three runs are drawn as one string, so the link sits inside the sentence. The
        // rectangle starts 36 points below the top, clear of the heading at 8, and stops 6 above
        // the bottom.
        body.draw(p, r.adjusted(10, 36, -10, -6));
    }
};

class ImagesPanel : public View {
public:
    using View::View;

protected:
    // Each picture is followed by its grey copy. The step of 40 is 32 points of picture and a gap
    // of 8, so the last one ends at 152 in the frame of 160.
    void drawRect(QPainter& p, const QRectF&) override {
        const qreal s = scaleOf(p);
        const QImage shield = imageNamed(kBundle, "shield", s);
        const QImage broom = imageNamed(kBundle, "broom", s);
        drawImage(p, shield, qtRect(QRectF(0, 0, 32, 32)));
        drawImage(p, desaturatedCopy(shield), qtRect(QRectF(40, 0, 32, 32)));
        drawImage(p, broom, qtRect(QRectF(80, 0, 32, 32)));
        drawImage(p, desaturatedCopy(broom), qtRect(QRectF(120, 0, 32, 32)), 0.5);
    }
};

// Shape and text are worked out from the current bounds on each paint, which lets animateFrame
// change the panel's width as well as its place.
class SlidePanel : public View {
public:
    using View::View;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        p.fillPath(roundedRectPath(r, CornerRadii{0, 8, 8, 0}), look::color(look::Accent));
        drawTextCentredVertically(
            p, AttributedString(QStringLiteral("sliding panel"), TextAttributes(look::font(look::Label), Qt::white)),
            r.adjusted(10, 0, 0, 0));
    }
};

// A speech bubble for the child window: rounded body and a tail at the bottom.
class BubbleView : public View {
public:
    using View::View;

protected:
    void drawRect(QPainter& p, const QRectF&) override {
        // The bottom 10 points are left free for the tail.
        const QRectF body = qtRect(QRectF(0, 10, bounds().width(), bounds().height() - 10));
        QPainterPath shape = roundedRectPath(body, 8);
        QPainterPath tail;
        const QPointF tip = qtPoint(QPointF(30, 0));
        tail.moveTo(tip);
        // The tail rises 11 points from its tip while the gap under the body is 10, so the two
        // overlap by one point and unite into a single outline.
        tail.lineTo(tip + QPointF(-8, -11));
        tail.lineTo(tip + QPointF(8, -11));
        tail.closeSubpath();
        shape = shape.united(tail);
        // One fill for the united shape matters because the colour is translucent: filling body
        // and tail separately would darken the strip where they overlap.
        p.fillPath(shape, QColor(40, 48, 60, 230));
        drawTextCentredVertically(
            p, AttributedString(QStringLiteral("Monitor is on"), TextAttributes(look::boldFont(look::Body), Qt::white)),
            body, AttributedString::Center);
    }
};

// --- the window --------------------------------------------------------------------------------

class DemoWindow : public TitleBarWindow {
public:
    DemoWindow() : TitleBarWindow(QRectF(80, 80, 680, 440)) {
        // Has to come before the content height is read below: 440 less this 65 leaves the 375
        // that the layout starts from.
        setTitleBarHeight(65);
        setTrafficLightButtonsLeftMargin(7);
        setCenterTrafficLightButtons(false);
        setFullScreenButtonRightMargin(7);
        setCenterFullScreenButton(true);
        // Centred in the title bar, at x 149.5 and y 10. The parent passed here keeps the view, so
        // the pointer is not needed afterwards.
        auto* header = new HeaderView(QRectF((680 - 381) / 2.0, (65 - 45) / 2.0, 381, 45), titleBarView());
        (void)header;

        View* content = contentView();
        content->setBackgroundColor(look::color(look::WindowBackground));
        const qreal H = content->frame().height();  // 375
        sidebar = new SidebarView(QRectF(0, 0, 170, H), content);
        sidebar->setAutoresizingMask(ViewHeightSizable);

        // Right side, placed from the bottom-left as the views give it.
        gauge = new GaugeView(QRectF(190, H - 150, 200, 130), content);
        auto* text = new TextPanel(QRectF(410, H - 150, 250, 130), content);
        (void)text;
        // Three widths of the same bezel show that just its middle part stretches. With gaps of 14
        // the buttons start at 190, 274 and 408; the middle one starts switched off to show the
        // other bezel and the grey icon.
        const qreal widths[] = {70, 120, 190};
        qreal x = 190;
        for (int i = 0; i < 3; ++i) {
            new BezelButton(QRectF(x, 150, widths[i], 24),
                            i == 1 ? QStringLiteral("Monitor") : QStringLiteral("Firewall"), i != 1, content);
            x += widths[i] + 14;
        }
        new ImagesPanel(QRectF(190, 96, 160, 32), content);
        slide = new SlidePanel(QRectF(190, 20, 140, 50), content);
    }

    SidebarView* sidebar = nullptr;
    GaugeView* gauge = nullptr;
    SlidePanel* slide = nullptr;
    // This body runs before the base class destroys the child views, so both animations stop while
    // the mark and the panel they move still exist. The pointers stay null unless the "animating"
    // state was applied.
    ~DemoWindow() override {
        for (const auto& animation : {spinning, sliding})
            if (animation) animation->stopAnimation();
    }
    std::shared_ptr<Animation> spinning, sliding;
};

// Moves the pointer over a point of the window (window coordinates, y up)
// the way the platform would.
void movePointer(QWidget* window, QPointF point) {
    // Qt counts y from the top. In a window 440 high, the middle of the third row is at y 288 from
    // the bottom and becomes 152: 65 of title bar, 72 down to the row and 15 to its middle.
    const QPointF local(point.x(), window->height() - point.y());
    QMouseEvent move(QEvent::MouseMove, local, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent to the native window and not to a widget, so Qt works out which widget is under the
    // pointer as for real input. windowHandle() is null until the native window exists, so it has
    // to be created first. The call is synchronous: the hover is set when it returns.
    QCoreApplication::sendEvent(window->windowHandle(), &move);
}

}  // namespace

// Registers one subject whose states all start from a new DemoWindow. The static_casts in the
// states rest on that factory and need changing if it returns something else.
void registerDemoShots() {
    registerShot(
        {QStringLiteral("demo"),
         [] { return new DemoWindow; },
         {
             {QStringLiteral("normal"), {}},
             {QStringLiteral("hover"),
              [](QWidget* w, ManualClock&) {
                  // Over the third row: its tracking area highlights it.
                  auto* demo = static_cast<DemoWindow*>(w);
                  RowView* row = demo->sidebar->rows[2];
                  // A null view asks for window coordinates, the form movePointer takes.
                  movePointer(w, row->convertPointToView(QPointF(60, 15), nullptr));
              }},
             {QStringLiteral("animating"),
              [](QWidget* w, ManualClock& clock) {
                  auto* demo = static_cast<DemoWindow*>(w);
                  demo->spinning = spin(demo->sidebar->rows[1]->mark, 1.0);
                  // Half way, at 0.2 of 0.4 seconds, the panel is near x 315 with a width of 180,
                  // between its start at 190 and 140 and its end at 440 and 220.
                  demo->sliding = animateFrame(demo->slide, QRectF(440, 20, 220, 50), 0.4, AnimationCurve::EaseInOut);
                  demo->gauge->progress = 0.2;
                  // Linear from 0.2 to 0.9 in 1.4 seconds, so the 0.2 seconds below add 0.7 / 7 =
                  // 0.1 and the gauge is pictured at 0.3, as "30 %". The callback holds a plain
                  // pointer to the window, so the animation is stopped before this function
                  // returns.
                  auto needle = ValueAnimation::create(
                      0.2, 0.9,
                      [demo](double v) {
                          demo->gauge->progress = v;
                          demo->gauge->update();
                      },
                      1.4, AnimationCurve::Linear);
                  needle->startAnimation();
                  clock.advanceSeconds(0.2);  // half way through the slide
                  needle->stopAnimation();
              }},
             {QStringLiteral("sheet"),
              [](QWidget* w, ManualClock&) {
                  auto* demo = static_cast<DemoWindow*>(w);
                  auto* sheet = new Window(QRectF(0, 0, 340, 120), BorderlessWindowMask);
                  // Passing the window's own flags matters: setParent with a parent alone would
                  // clear them and turn the sheet into a plain child widget. The demo window now
                  // owns it.
                  sheet->setParent(demo, sheet->windowFlags());
                  sheet->setBackgroundColor(QColor(248, 248, 248));
                  auto* panel = new TextPanel(QRectF(10, 40, 320, 70), sheet->contentView());
                  (void)panel;
                  // The buttons are placed from the right: this one ends at 330, 10 points from
                  // the edge, and the next ends at 224, leaving a gap of 12.
                  new BezelButton(QRectF(236, 8, 94, 24), QStringLiteral("Clean"), true, sheet->contentView());
                  new BezelButton(QRectF(130, 8, 94, 24), QStringLiteral("Cancel"), false, sheet->contentView());
                  demo->beginSheet(sheet);
              }},
             {QStringLiteral("child-window"),
              [](QWidget* w, ManualClock&) {
                  auto* demo = static_cast<DemoWindow*>(w);
                  auto* bubble = new Window(QRectF(0, 0, 180, 60), BorderlessWindowMask);
                  bubble->setParent(demo, bubble->windowFlags());
                  // Together with the transparent background this lets the demo window show
                  // through around the rounded corners and beside the tail.
                  bubble->setOpaque(false);
                  bubble->setBackgroundColor(Qt::transparent);
                  bubble->setLevel(FloatingWindowLevel);
                  new BubbleView(QRectF(0, 0, 180, 60), bubble->contentView());
                  const QRectF f = demo->frame();
                  // Placed relative to the demo's current frame, so it lands over the same part of
                  // the window wherever that window is on the screen.
                  bubble->setFrame(QRectF(f.x() + 420, f.y() + 60, 180, 60));
                  demo->addChildWindow(bubble);
                  bubble->orderFront();
              }},
         }});
}

}  // namespace vb::tools
