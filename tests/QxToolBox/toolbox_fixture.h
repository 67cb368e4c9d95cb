#pragma once
// A toolbox under a private system root: the web addresses pointed at a
// scripted loopback server, a manual clock, the notifications and experience
// types recorded, and helpers that write application archives.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"

namespace vb::test {

// Points the service addresses of QxGlobalManager at `addresses` while it lives.
class ScopedAddresses {
public:
    explicit ScopedAddresses(const QVariantMap& addresses);
    ~ScopedAddresses();

private:
    QTemporaryDir dir_;
};

// A zip (written by the ditto stand-in) of one application bundle "<name>.app".
QByteArray applicationZip(FixtureRoot& root, const QString& name, const QString& identifier, const QString& version);
// A zip of the given entries (name, content), written as they are named.
QByteArray rawZip(const QList<QPair<QByteArray, QByteArray>>& entries);
QString md5Hex(const QByteArray& data);
// An application bundle's description with these identifier and versions.
inline AppBundleSpec bundleSpec(const QString& identifier, const QString& shortVersion = "1.0",
                                const QString& version = "1") {
    AppBundleSpec spec;
    spec.identifier = identifier;
    spec.shortVersion = shortVersion;
    spec.version = version;
    return spec;
}
// The action dictionary of (identifier, version) in today's usage record of
// the current system root.
QVariantMap usageCounts(const QString& identifier, const QString& version);

// The GUI application (icons are drawn) before any member makes a core one.
struct GuiAppFirst {
    GuiAppFirst();
};

class ToolboxTest : public ::testing::Test, private GuiAppFirst {
protected:
    ToolboxTest();
    ~ToolboxTest() override;

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Names of the notifications seen, in order.
    QStringList noteNames() const;
    int count(const char* name) const;
    // Serves `body` at `path` of the test server.
    void serve(const QString& path, const QByteArray& body, std::chrono::milliseconds delay = {});

    FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock;
    vb::ScopedClock useClock;
    HttpTestServer server;
    std::unique_ptr<ScopedAddresses> addresses;
    QList<vb::Notification> notes;
    QList<int> experiences;
};

}  // namespace vb::test
