#pragma once
// Small pieces the monitor's windows share: texts, buttons and spinners placed
// in Qt coordinates, the corner place of the floating windows, the opacity
// fades on the current clock, and "%@" formats filled in order.

#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
namespace vb::web {
class WebPane;
}
namespace vb::ui {
class Animation;
class Window;
}  // namespace vb::ui

namespace qxmonitor {

QLabel* label(QWidget* parent, const QRect& frame, qreal pointSize, Qt::Alignment alignment = Qt::AlignLeft);
QPushButton* button(QWidget* parent, const QRect& frame, const QString& title, std::function<void()> action);
// A light rounded panel with a thin border, the body of the floating windows.
QWidget* panel(QWidget* parent, const QRect& frame);
// A busy bar, hidden until spinning.
QProgressBar* spinner(QWidget* parent, const QRect& frame);
void setSpinning(QProgressBar* bar, bool on);

// The icon of the bundle at a Mac path, `side` points square at 2x; the
// product's mark when the path is empty or has none.
QPixmap bundleIcon(const QString& bundlePath, int side);

// "%@" placeholders replaced by the arguments in order.
QString fill(QString format, const QStringList& args);

// The origin that puts a window of `size` in the top-right corner of the
// visible frame, 10 points in (Mac screen coordinates).
QPointF cornerOrigin(const QRectF& visible, QSizeF size);

// Animates the window's opacity to `alpha` over `duration` seconds on the
// current clock; `done` runs at the end.
std::shared_ptr<vb::ui::Animation> winInOutAnimationEffect(vb::ui::Window* window, double duration, double alpha,
                                                           std::function<void()> done = {});

// The web panes of the notice and update windows: made by the factory the
// program sets (the browser engine's), null while none is set.
using WebPaneFactory = std::function<std::unique_ptr<vb::web::WebPane>(QWidget* parent)>;
void setWebPaneFactory(WebPaneFactory factory);
std::unique_ptr<vb::web::WebPane> makeWebPane(QWidget* parent);

}  // namespace qxmonitor
