#pragma once
// A virtual X display of the test's own (Xvfb) on a free display number,
// stopped with the object, and what stands on it: the top-level windows that
// are shown, with the process that owns each (as the window says), so that a
// test sees another program's windows open and close.
//
//   vb::test::VirtualDisplay display(QSize(1280, 800));
//   ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb";
//   env.insert("DISPLAY", display.name());
//   for (const auto& w : display.shownWindows()) if (w.pid == child) ...

#include <sys/types.h>

#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>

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

private:
    QProcess server_;
    QString name_;
};

}  // namespace vb::test
