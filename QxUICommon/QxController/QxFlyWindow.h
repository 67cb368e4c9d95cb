#pragma once
// QxFlyWindow: a borderless window that carries an image from one screen point
// to another while fading it in or out.
//
//   auto* fly = new QxFlyWindow;
//   fly->setImage(QxFlyWindow::imageWithView(miniWindow->contentView()));
//   fly->setFlyDuration(0.3);
//   fly->setFlyEffect(1);                            // 0 fade out, 1 fade in
//   fly->flyWithFrom(statusItemPoint, miniWindowCentre, [] { showMiniWindow(); });
//
// Points are screen points (bottom-left origin); the window is centred on
// each. At the end (or when the flight is stopped) the window is ordered out
// and the completion handler runs once on the main thread.
//
// The monitor program builds this class from the same source.

#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QImage>
#include <functional>
#include <memory>

class QxFlyWindow : public vb::ui::Window {
    Q_OBJECT
public:
    // init: borderless, content (0, 0, 64, 64), not released when closed, not
    // movable by its background, clear and not opaque, no shadow, level
    // floating + 3000.
    QxFlyWindow();
    ~QxFlyWindow() override;

    // A picture of the view's bounds as it draws now.
    static QImage imageWithView(QWidget* view);

    QImage image() const { return image_; }
    // Keeps the image, sizes the window to it at its origin and shows it.
    void setImage(const QImage& image);
    double flyDuration() const { return flyDuration_; }
    void setFlyDuration(double seconds) { flyDuration_ = seconds; }
    qint64 flyEffect() const { return flyEffect_; }
    void setFlyEffect(qint64 effect) { flyEffect_ = effect; }
    const std::function<void()>& completionHandler() const { return completionHandler_; }
    void setCompletionHandler(std::function<void()> handler) { completionHandler_ = std::move(handler); }

    void flyWithFrom(QPointF from, QPointF to, std::function<void()> completionHandler);

    // The running flight (null when none); stopping it ends the flight.
    std::shared_ptr<vb::ui::ViewAnimation> animation() const { return animation_; }
    vb::ui::View* imageView() const { return imageView_; }

private:
    void animationDidEnd();

    QImage image_;
    double flyDuration_ = 0;
    qint64 flyEffect_ = 0;
    std::function<void()> completionHandler_;
    vb::ui::View* imageView_ = nullptr;
    std::shared_ptr<vb::ui::ViewAnimation> animation_;
};
