/*
 * Starts an Xvfb server as a child process and asks it, over a fresh xcb connection for each
 * query, which top-level windows are viewable. Pointer and keyboard input goes through short-lived
 * xdotool processes aimed at the same display. The display gets its name only once the server's
 * socket exists and the server is still running, so an empty name marks a display that never came
 * up; the window query and the input calls test for it before they do anything.
 */
#include "tests/support/virtual_display.h"

#include "tests/support/own_processes.h"
#include "tests/support/wait.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QFile>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>

namespace vb::test {

using namespace std::chrono_literals;

VirtualDisplay::VirtualDisplay(QSize size) {
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    // The first number depends on the process id, so test processes running side by side tend to
    // start apart: pid 1234 gives 90 + 34 = 124, then 131, 138 and so on up to 989.
    for (int n = 90 + ::getpid() % 400; n < 990 && name_.isEmpty(); n += 7) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral(":%1").arg(n), "-screen", "0", screen, "-nolisten", "tcp", "-br"});
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(QProcess::nullDevice());
        endWithThisProcess(server_);
        server_.start();
        if (!server_.waitForStarted(5000)) return;
        // The wait also ends when the server exits, so a lost race for the number does not use up
        // the ten seconds. That is why the state is tested again before the name is set.
        if (waitUntil([&] { return QFile::exists(socket) || server_.state() == QProcess::NotRunning; }, 10s,
                      "the virtual display") &&
            server_.state() == QProcess::Running)
            name_ = QStringLiteral(":%1").arg(n);
        else
            server_.waitForFinished(1000);  // another run took the number meanwhile
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (server_.state() != QProcess::NotRunning) endProcess(pid_t(server_.processId()), 2s);
    // Destroying a QProcess that still runs kills it with a warning, so the end is awaited here
    // first.
    server_.waitForFinished(5000);
}

QList<VirtualDisplay::Window> VirtualDisplay::shownWindows() const {
    QList<Window> windows;
    if (name_.isEmpty()) return windows;
    xcb_connection_t* c = xcb_connect(name_.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even when the connection failed, so the error state has to be
    // asked for, and that object still has to be released.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* pidName = "_NET_WM_PID";
    // The 1 asks for the atom only if it already exists. If no program has named it yet, the
    // answer is XCB_ATOM_NONE and every window keeps pid 0.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(pidName)), pidName), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = children[i];
            // A window can vanish after the tree was read; its reply is then null and it is
            // skipped.
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown) continue;
            Window window;
            if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
                window.frame = QRect(g->x, g->y, g->width, g->height);
                std::free(g);
            }
            if (pidAtom != XCB_ATOM_NONE) {
                if (xcb_get_property_reply_t* p = xcb_get_property_reply(
                        c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
                    // One 32-bit value is four bytes long. A window without the property has
                    // length 0 and keeps pid 0.
                    if (xcb_get_property_value_length(p) == 4)
                        window.pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(p)));
                    std::free(p);
                }
            }
            windows << window;
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return windows;
}

bool VirtualDisplay::hasInputTool() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

bool VirtualDisplay::input(const QStringList& arguments) const {
    if (name_.isEmpty()) return false;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    endWithThisProcess(tool);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        endProcess(pid_t(tool.processId()));
        tool.waitForFinished(1000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash counts as failure too.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool VirtualDisplay::pointAt(QPoint at) const {
    return input({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool VirtualDisplay::clickAt(QPoint at, int button) const {
    return pointAt(at) && input({QStringLiteral("click"), QString::number(button)});
}

bool VirtualDisplay::pressKeys(const QStringList& keys) const {
    return input(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
}

}  // namespace vb::test
