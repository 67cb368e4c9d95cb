#pragma once
// A virtual X display of the test's own (Xvfb) on a free display number,
// stopped with the object, and what stands on it: the top-level windows that
// are shown, with the process that owns each (as the window says), so that a
// test sees another program's windows open and close; and the pointer and
// keyboard, worked as a user works them (the xdotool program, Debian package
// xdotool).
//
//   vb::test::VirtualDisplay display(QSize(1280, 800));
//   ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb";
//   env.insert("DISPLAY", display.name());
//   for (const auto& w : display.shownWindows()) if (w.pid == child) ...

#include <sys/types.h>

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace vb::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(QSize size);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or "" when no display could be started.
    QString name() const { return name_; }

    struct Window {
        pid_t pid = 0;  // 0 when the window does not say
        QRect frame;    // on the screen
    };
    // The top-level windows that are mapped now, bottom first.
    QList<Window> shownWindows() const;

    // Whether the pointer and keyboard can be worked (xdotool is there).
    static bool hasInputTool();
    // Moves the pointer to `at` (screen pixels), and presses and releases
    // `button` (1 primary, 3 context) there; false when the tool failed.
    bool pointAt(QPoint at) const;
    bool clickAt(QPoint at, int button = 1) const;
    // Presses and releases the keys in turn ("Up", "Return").
    bool pressKeys(const QStringList& keys) const;

private:
    bool input(const QStringList& arguments) const;

    QProcess server_;
    QString name_;
};

}  // namespace vb::test
