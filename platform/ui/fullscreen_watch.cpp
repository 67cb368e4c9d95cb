/*
 * Tells whether a full-screen window of another process is active. A source answers what is active
 * and signals when that may have changed; each signal leads to check(), which asks the source
 * again and emits only when the answer flips. Without a source the answer stays false.
 */
#include "platform/ui/fullscreen_watch.h"

#include "platform/ui/x11.h"

#include <unistd.h>
#include <QCoreApplication>

namespace vb::ui {

namespace {
// The active window of the X11 desktop, followed on the root window.
class X11FullScreenSource : public FullScreenSource, public QAbstractNativeEventFilter {
public:
    X11FullScreenSource() {
        x11::watchRootProperties();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11FullScreenSource() override {
        if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }
    std::optional<ActiveWindowFacts> activeWindow() const override {
        const auto window = x11::activeWindow();
        if (!window) return std::nullopt;
        return ActiveWindowFacts{std::int64_t(x11::windowPid(*window)), x11::isFullScreen(*window)};
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The filter only listens: false leaves the X event to Qt's own handling.
        if (type == "xcb_generic_event_t" && x11::isActiveOrStateChange(message)) emit changed();
        return false;
    }
};
}  // namespace

FullScreenWatch::FullScreenWatch(std::unique_ptr<FullScreenSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    if (!source_ && x11::available()) source_ = std::make_unique<X11FullScreenSource>();
    if (source_) connect(source_.get(), &FullScreenSource::changed, this, &FullScreenWatch::check);
}

FullScreenWatch::~FullScreenWatch() = default;

void FullScreenWatch::check() {
    if (!source_) return;
    const auto active = source_->activeWindow();
    // No active window gives false. An unknown pid of 0 differs from this process's, so its
    // full-screen window counts as another program's.
    const bool other = active && active->fullScreen && active->pid != std::int64_t(::getpid());
    if (other == other_) return;
    other_ = other;
    emit otherFullScreenChanged(other_);
}

}  // namespace vb::ui
