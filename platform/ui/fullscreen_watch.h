#pragma once
// Follows whether another program's full-screen window is the active one, in
// place of the Space change and the system UI-mode event: the monitor's
// floating windows drop to the normal level while it is, and come back to the
// front when it is not (no active window, or one of this process's own).
//
//   vb::ui::FullScreenWatch watch;                     // the desktop's source
//   QObject::connect(&watch, &vb::ui::FullScreenWatch::otherFullScreenChanged,
//                    [&](bool other) { other ? back() : forefront(); });
//
// On X11 the source reads the root window's active window and its state and
// follows their changes on the root window; elsewhere nothing is ever
// reported. Tests give the watch a FakeFullScreenSource and set what is
// active.

#include "platform_ui_export.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

namespace vb::ui {

struct ActiveWindowFacts {
    std::int64_t pid = 0;  // the owning process; 0 when unknown
    bool fullScreen = false;
};

class PLATFORM_UI_EXPORT FullScreenSource : public QObject {
    Q_OBJECT
public:
    // Nothing active: none.
    virtual std::optional<ActiveWindowFacts> activeWindow() const = 0;
signals:
    // Something the answer depends on changed.
    void changed();
};

class PLATFORM_UI_EXPORT FakeFullScreenSource : public FullScreenSource {
    Q_OBJECT
public:
    std::optional<ActiveWindowFacts> activeWindow() const override { return active_; }
    void setActive(std::optional<ActiveWindowFacts> active) {
        active_ = active;
        emit changed();
    }

private:
    std::optional<ActiveWindowFacts> active_;
};

class PLATFORM_UI_EXPORT FullScreenWatch : public QObject {
    Q_OBJECT
public:
    // Null source: the desktop's (X11), or none.
    explicit FullScreenWatch(std::unique_ptr<FullScreenSource> source = nullptr, QObject* parent = nullptr);
    ~FullScreenWatch() override;
    // Another program's full-screen window is active now.
    bool otherFullScreen() const { return other_; }
    // Reads the source again (the source's changes do it too).
    void check();

signals:
    // Reported when the answer changes; the watch starts at false.
    void otherFullScreenChanged(bool otherFullScreen);

private:
    std::unique_ptr<FullScreenSource> source_;
    bool other_ = false;
};

}  // namespace vb::ui
