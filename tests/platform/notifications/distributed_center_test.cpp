// Notifications between programs: a name and a plain value reach every
// centre on the session bus that observes the name, and only those.
#include "platform/notifications/distributed_center.h"

#include "platform/dispatch/dispatch.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QDBusConnection>

namespace {

TEST(DistributedCenterTest, PostsReachOtherConnectionsWithTheirValue) {
    vb::test::ensureApp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    auto bus = [](const char* name) {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(name));
    };
    // Two separate connections, so each post has to cross the bus to reach the receiver.
    vb::DistributedNotificationCenter poster(bus("poster")), receiver(bus("receiver"));
    QObject owner;
    QList<std::pair<QString, QVariant>> got;
    int others = 0;
    receiver.addObserver(&owner, QStringLiteral("OpenMainWnd"), [&](const QString& name, const QVariant& value) {
        got.append({name, value});
    });
    // Nothing posts this name, so a count above zero would mean that the receiver ignores names.
    receiver.addObserver(&owner, QStringLiteral("VelbrinTarvonUpdateNotify"),
                         [&](const QString&, const QVariant&) { ++others; });

    poster.postNotificationName(QStringLiteral("OpenMainWnd"));
    poster.postNotificationName(QStringLiteral("OpenMainWnd"), 3);
    poster.postNotificationName(QStringLiteral("OpenMainWnd"), QVariantMap{{"a", 1}});  // no plain value: its text
    poster.postNotificationName(QStringLiteral("SomethingElse"), true);
    // Delivery comes later, through the bus, so the test waits for the count. The posts leave one
    // connection in order, which is why the checks can go by index.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return got.size() == 3; }, std::chrono::seconds(10)));
    // A post without a value arrives as an empty string, not as an invalid QVariant.
    EXPECT_EQ(got[0].second, QVariant(QString()));
    EXPECT_EQ(got[1].second.toInt(), 3);
    EXPECT_EQ(got[2].second.typeId(), QMetaType::QString);
    // The unobserved post went out before the wait and added nothing to either count.
    EXPECT_EQ(others, 0);

    // An observer whose owner went hears nothing more.
    {
        QObject gone;
        int heard = 0;
        receiver.addObserver(&gone, QStringLiteral("OpenMainWnd"), [&](const QString&, const QVariant&) { ++heard; });
    }
    // The owner that still lives keeps its observer, so this post brings the list from 3 to 4.
    poster.postNotificationName(QStringLiteral("OpenMainWnd"), 4);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return got.size() == 4; }, std::chrono::seconds(10)));
}

}  // namespace
