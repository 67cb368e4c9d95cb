/*
 * Supplies the shared building functions of the monitor's windows: child widgets with a fixed
 * geometry, icons, placeholder filling, corner placement, fades and web panes. The widgets belong
 * to the parent passed in, while animations and web panes go back to the caller as smart pointers.
 * The only state kept between calls is the web pane factory, which has to be set before
 * makeWebPane() can return a pane.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"

#include "platform/bundles/bundle.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "platform/web/web_pane.h"
#include "platform/workspace/icons.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace qxmonitor {

QLabel* label(QWidget* parent, const QRect& frame, qreal pointSize, Qt::Alignment alignment) {
    auto* text = new QLabel(parent);
    text->setGeometry(frame);
    QFont font = text->font();
    font.setPointSizeF(pointSize);
    text->setFont(font);
    text->setAlignment(alignment | Qt::AlignVCenter);
    return text;
}

QPushButton* button(QWidget* parent, const QRect& frame, const QString& title, std::function<void()> action) {
    auto* b = new QPushButton(title, parent);
    b->setGeometry(frame);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

namespace {
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 203, 208), 1));
        p.setBrush(QColor(250, 250, 250));
        // The half-point inset centres the 1-wide pen inside the widget: at a width of 100 the
        // line runs from 0.5 to 99.5 and no edge is cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};
}  // namespace

QWidget* panel(QWidget* parent, const QRect& frame) {
    auto* view = new Panel(parent);
    view->setGeometry(frame);
    return view;
}

QProgressBar* spinner(QWidget* parent, const QRect& frame) {
    auto* bar = new QProgressBar(parent);
    bar->setGeometry(frame);
    bar->setTextVisible(false);
    bar->setRange(0, 1);
    bar->hide();
    return bar;
}

void setSpinning(QProgressBar* bar, bool on) {
    // A range of 0 to 0 is how QProgressBar shows a busy state; 0 to 1 stops it.
    bar->setRange(0, on ? 0 : 1);
    bar->setVisible(on);
}

QPixmap bundleIcon(const QString& bundlePath, int side) {
    // The bundle (a folder of this machine, not of the Mac's tree) with an
    // icon of its own shows it; otherwise the product's mark, not the
    // desktop's icon of an unknown file.
    QImage image;
    if (!bundlePath.isEmpty()) image = vb::workspace::bundleIconImage(vb::Bundle::fromHostPath(bundlePath), side * 2);
    if (image.isNull()) image = QxMonitorImage(QStringLiteral("productLogo"));
    // Twice the side in pixels with a ratio of 2 gives `side` points: 32 becomes 64 pixels shown
    // as 32. A picture that is not square is stretched to fit.
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(side * 2, side * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QString fill(QString format, const QStringList& args) {
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        if (at < 0) break;
        format.replace(at, 2, arg);
        // The search goes on after the inserted text, so a "%@" inside an argument stays: "%@ of
        // %@" with "a%@" and "b" gives "a%@ of b". Surplus arguments are dropped and surplus
        // placeholders remain.
        from = at + arg.size();
    }
    return format;
}

QPointF cornerOrigin(const QRectF& visible, QSizeF size) {
    // The y axis points up, so y plus height is the upper edge: a 300 x 200 window in a 1440 x 800
    // frame at 0,0 gets 1130, 590.
    return {visible.x() + visible.width() - size.width() - 10, visible.y() + visible.height() - size.height() - 10};
}

std::shared_ptr<vb::ui::Animation> winInOutAnimationEffect(vb::ui::Window* window, double duration, double alpha,
                                                           std::function<void()> done) {
    if (!window) return nullptr;
    // The guarded pointer lets the fade outlive the window; later steps then do nothing.
    QPointer<vb::ui::Window> target = window;
    auto fade = vb::ui::ValueAnimation::create(
        window->alphaValue(), alpha,
        [target](double value) {
            if (target) target->setAlphaValue(value);
        },
        duration, vb::ui::AnimationCurve::Linear);
    fade->setContext(window);
    if (done) fade->setDidEnd(std::move(done));
    fade->startAnimation();
    return fade;
}

namespace {
WebPaneFactory& paneFactory() {
    static WebPaneFactory factory;
    return factory;
}
}  // namespace

void setWebPaneFactory(WebPaneFactory factory) { paneFactory() = std::move(factory); }

std::unique_ptr<vb::web::WebPane> makeWebPane(QWidget* parent) {
    // Callers have to expect null here.
    if (!paneFactory()) {
        vb::log("monitor: no web pane is available");
        return nullptr;
    }
    return paneFactory()(parent);
}

}  // namespace qxmonitor
