// Bringing a running application forward through the desktop handler, on a
// virtual display of the test's own: without a window manager the process's
// windows are raised over the others; with one (a stand-in that lists the
// clients on the root and takes the requests) the manager is asked for the
// process's topmost window; a process without a window, or no display, answers
// false.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/workspace/workspace.h"
#include "tests/support/virtual_display.h"

namespace {

namespace ws = vb::workspace;

// Sets DISPLAY while it lives.
class DisplayVariable {
public:
    explicit DisplayVariable(const QString& name)
        : old_(qgetenv("DISPLAY")), had_(qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("DISPLAY", name.toLatin1());
    }
    ~DisplayVariable() {
        if (had_)
            qputenv("DISPLAY", old_);
        else
            qunsetenv("DISPLAY");
    }

private:
    QByteArray old_;
    bool had_;
};

vb::RunningApplication application(pid_t pid) {
    vb::RunningApplication app;
    app.pid = pid;
    return app;
}

class WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.name().isEmpty()) GTEST_SKIP() << "no Xvfb";
        // The server resets whenever its last client leaves, which would take
        // a probe's window with it: a connection is held for the whole test.
        holder = xcb_connect(display.name().toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(holder));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        for (QProcess& probe : probes) {
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral(WORKSPACE_WINDOW_PROBE), QStringList());
            ASSERT_TRUE(probe.waitForStarted(5000));
            // One after the other, so that the second lies on top.
            const pid_t pid = pid_t(probe.processId());
            ASSERT_TRUE(waitFor([&] { return windowIndex(pid) >= 0 || probe.waitForFinished(0); }));
            ASSERT_EQ(probe.state(), QProcess::Running) << "the window probe ended: " << probe.exitCode();
        }
    }
    void TearDown() override {
        for (QProcess& probe : probes) {
            probe.kill();
            probe.waitForFinished(5000);
        }
        if (holder) xcb_disconnect(holder);
    }
    template <typename F>
    static bool waitFor(F condition) {
        QDeadlineTimer deadline(10000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(10);
        }
        return true;
    }
    // The window's place among the shown windows, bottom first; -1 when none.
    int windowIndex(pid_t pid) const {
        const auto windows = display.shownWindows();
        for (int i = 0; i < windows.size(); ++i)
            if (windows[i].pid == pid) return i;
        return -1;
    }
    pid_t topmost() const {
        const auto windows = display.shownWindows();
        return windows.isEmpty() ? 0 : windows.last().pid;
    }
    pid_t pid(int i) const { return pid_t(probes[i].processId()); }

    vb::test::VirtualDisplay display{QSize(400, 300)};
    QProcess probes[2];
    xcb_connection_t* holder = nullptr;
};

TEST_F(WindowActivationTest, RaisesTheProcessWindowsWithoutAWindowManager) {
    DisplayVariable variable(display.name());
    ASSERT_EQ(topmost(), pid(1));
    EXPECT_TRUE(ws::activateApplication(application(pid(0))));
    EXPECT_EQ(topmost(), pid(0));
    EXPECT_TRUE(ws::activateApplication(application(pid(1))));
    EXPECT_EQ(topmost(), pid(1));

    // This test shows no window on the display; nothing moves.
    EXPECT_FALSE(ws::activateApplication(application(::getpid())));
    EXPECT_EQ(topmost(), pid(1));
}

TEST_F(WindowActivationTest, AsksTheWindowManagerForTheProcessTopmostClient) {
    // A stand-in manager: takes the requests sent to the root and lists the
    // probes' windows as its clients, bottom first.
    xcb_connection_t* c = xcb_connect(display.name().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::vector<xcb_window_t> clients;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    ASSERT_NE(tree, nullptr);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    clients.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                        std::uint32_t(clients.size()), clients.data());
    xcb_flush(c);
    const xcb_atom_t activeAtom = atom("_NET_ACTIVE_WINDOW");

    auto nextActivation = [&](int waitMs) -> std::optional<xcb_client_message_event_t> {
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                std::optional<xcb_client_message_event_t> message;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                    message = *reinterpret_cast<xcb_client_message_event_t*>(event);
                std::free(event);
                if (message && message->type == activeAtom) return message;
            }
            QThread::msleep(10);
        }
        return std::nullopt;
    };

    {
        DisplayVariable variable(display.name());
        const pid_t stackedUnder = pid(0);
        EXPECT_TRUE(ws::activateApplication(application(stackedUnder)));
        // The manager decides: the handler itself raises nothing.
        EXPECT_EQ(topmost(), pid(1));
        EXPECT_FALSE(ws::activateApplication(application(::getpid())));
    }
    const auto message = nextActivation(5000);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->format, 32);
    EXPECT_EQ(message->data.data32[0], 2u);  // a pager's request
    const auto windows = display.shownWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(message->window, clients[0]);
    EXPECT_EQ(windows[0].pid, pid(0));
    // Only the one request: none for the process without a window.
    EXPECT_FALSE(nextActivation(300).has_value());
    xcb_disconnect(c);
}

TEST(WindowActivation, NoDisplayAnswersFalse) {
    DisplayVariable variable(QStringLiteral(":99999"));
    EXPECT_FALSE(ws::activateApplication(application(::getpid())));
}

}  // namespace
