/*
 * Works out the visible frame and menu-bar strip from the primary screen, unless replaced facts
 * are in force, which then answer instead of the desktop.
 */
#include "platform/ui/screen.h"

#include "platform/ui/geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace vb::ui::screen {

namespace {
std::optional<Facts>& replaced() {
    static std::optional<Facts> facts;
    return facts;
}
constexpr qreal kThickness = 22;
}  // namespace

qreal statusBarThickness() { return replaced() ? replaced()->statusBarThickness : kThickness; }

// On a 1440 by 900 screen with nothing reserved, the top moves from 0 to 22, leaving 878 of
// height, which is (0, 0, 1440, 878) once flipped.
QRectF visibleFrameFor(const QRectF& geometry, const QRectF& available, qreal thickness) {
    if (geometry.isEmpty() || available.isEmpty()) return QRectF(0, 0, 0, 0);
    QRectF area = available;
    // Nothing reserved at the top: the strip takes the top band of the screen.
    if (area.top() <= geometry.top()) area.setTop(geometry.top() + thickness);
    return macRectFromQt(area, geometry.height(), false);
}

QRectF visibleFrame() {
    if (replaced()) return replaced()->visibleFrame;
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return QRectF(0, 0, 0, 0);
    return visibleFrameFor(screen->geometry(), screen->availableGeometry(), kThickness);
}

QRectF menuBarStrip(const Facts& facts) {
    const QRectF& v = facts.visibleFrame;
    // With that frame the strip runs from 877 to 901.
    return QRectF(0, v.y() + v.height() - 1, v.width(), facts.statusBarThickness + 2);
}

QRectF menuBarStrip() { return menuBarStrip({visibleFrame(), statusBarThickness()}); }

// The former facts are saved before being overwritten, so scopes must end in reverse order.
ScopedFacts::ScopedFacts(const Facts& facts) : previous_(replaced()) { replaced() = facts; }
ScopedFacts::~ScopedFacts() { replaced() = previous_; }

}  // namespace vb::ui::screen
