// Desktop notices through a notification service on the test's private
// session bus: a stand-in for the desktop's daemon that records each Notify
// call and sends the user's answers as the daemon would.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "platform/dispatch/dispatch.h"
#include "platform/notifications/desktop_notices.h"
#include "tests/support/qt_app.h"

namespace {

// The same text serves as the bus name and as the interface of the signals sent below.
const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

// Plays the daemon's side of the exchange: start() claims the service name, Notify records what
// arrives and hands out an id, and emitSignal sends the user's answer for that id. The slots are
// exported under the interface named in the class info, which is how the bus finds Notify.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName, summary, body;
        QStringList actions;
        int timeout;
    };
    QList<Call> calls;

    explicit FakeNotificationDaemon(QDBusConnection bus) : bus_(bus) {}
    bool start() {
        // The object goes first, so a caller that sees the name already finds something to answer
        // it. If that fails, the name is not claimed.
        return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus_.registerService(kService);
    }
    void stop() {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }
    void emitSignal(const QString& name, uint id, const QVariant& detail) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal << id << detail;
        bus_.send(signal);
    }

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int timeout) {
        calls.append({appName, summary, body, actions, timeout});
        // The size is read after the append, so the first call gets 101 and the second 102.
        // deliver() works out the same number, so the two must change together.
        return uint(calls.size()) + 100;
    }

private:
    QDBusConnection bus_;
};

class DesktopNoticesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        // The name must be on the bus before a test delivers, or the notice would have nobody to
        // take it.
        ASSERT_TRUE(daemon.start());
    }
    void TearDown() override { daemon.stop(); }

    // Delivers one notice and waits until the daemon has it; answers its id.
    uint deliver(std::optional<bool>* answer) {
        // Counted before the delivery, so that the wait ends on this notice and not on an earlier
        // one.
        const int before = int(daemon.calls.size());
        vb::notices::desktopNoticeService()->deliver({"Velbrin", "CPU temperature is high", "95ºC"},
                                                     [answer](bool activated) { *answer = activated; });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return daemon.calls.size() > before; }));
        return uint(daemon.calls.size()) + 100;
    }

    // A connection of its own, apart from the default session connection, so the calls and signals
    // cross the bus as they would between two programs.
    FakeNotificationDaemon daemon{QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-daemon")};
};

TEST_F(DesktopNoticesTest, TheNoticeReachesTheServiceAndTheUsersClickComesBack) {
    std::optional<bool> answer;
    const uint id = deliver(&answer);
    // Refers into the daemon's list, which the next deliver() appends to, so it is read only
    // before then.
    const auto& call = daemon.calls.last();
    EXPECT_EQ(call.appName, "Velbrin");
    EXPECT_EQ(call.summary, "CPU temperature is high");
    EXPECT_EQ(call.body, "95ºC");
    EXPECT_EQ(call.actions.value(0), "default");  // a click on the notice itself
    EXPECT_EQ(call.timeout, -1);

    daemon.emitSignal("ActionInvoked", id + 7, QString("default"));  // another program's notice
    daemon.emitSignal("ActionInvoked", id, QString("default"));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    // The close that follows a click does not answer a second time.
    answer.reset();
    daemon.emitSignal("NotificationClosed", id, 2u);
    // One sender's signals arrive in order. Once the second notice has its answer, the earlier
    // close has been handled as well, so an answer still empty shows that it was ignored, without
    // a timed wait.
    std::optional<bool> second;
    const uint other = deliver(&second);
    daemon.emitSignal("NotificationClosed", other, 1u);  // expired
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_FALSE(answer.has_value());
}

TEST_F(DesktopNoticesTest, WithoutAServiceTheHandlerHearsNo) {
    // With the name given up, the notice cannot be shown, and the handler must still be told false
    // rather than be left waiting. TearDown calls stop() once more.
    daemon.stop();
    std::optional<bool> answer;
    vb::notices::desktopNoticeService()->deliver({"Velbrin", "Battery low", "20%"},
                                                 [&answer](bool activated) { answer = activated; });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST(NoticeCenterTest, TheInstalledCentreTakesTheNoticesAndTheRecorderPlaysAnswersOnce) {
    auto recorder = std::make_shared<vb::notices::NoticeRecorder>();
    int activations = 0;
    {
        vb::notices::ScopedNoticeCenter use(recorder);
        vb::notices::center().deliver({"Velbrin", "a", "b"}, [&](bool activated) { activations += activated; });
    }
    // Leaving the block takes the recorder out of use, but the shared pointer keeps it and its
    // notice alive for the checks below.
    EXPECT_NE(&vb::notices::center(), recorder.get());
    ASSERT_EQ(recorder->count(), 1);
    EXPECT_EQ(recorder->notices()[0].subtitle, "a");
    EXPECT_TRUE(recorder->answer(0, true));
    // Index 0 has been answered and index 1 was never delivered: both give false and leave the
    // handler uncalled, so activations stays at 1.
    EXPECT_FALSE(recorder->answer(0, true));
    EXPECT_FALSE(recorder->answer(1, true));
    EXPECT_EQ(activations, 1);
}

}  // namespace

#include "desktop_notices_test.moc"
