// End to end: the inventory of a generated sample system lists exactly the
// bundles the generator planted, kind by kind, with the last-use dates the
// running QxDaemon keeps for them.
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "platform/dispatch/clock.h"
#include "tests/QxSoftware/sample_services.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

#include <gtest/gtest.h>

namespace {

// Compares two independent accounts of one sample system: the generator's summary and what the
// inventory manager finds by scanning. The tree is generated first, then the daemon is started on
// it and is ready before the manager is built. The paths are compared for each kind, the dates by
// bundle identifier.
TEST(SampleInventory, ListsWhatTheGeneratorPlantedWithTheDaemonsDates) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    const vb::samplemac::Summary planted = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    vb::test::LastUseDaemon daemon;
    ASSERT_TRUE(daemon.start(QStringLiteral(VELBRIN_DAEMON_PROGRAM), root.root()));

    QxDaemonConnection link;  // the service's own name
    QxLocalManager manager(&link);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !manager.loadingWithFlag(0); }, "every scan's end"));
    for (const int kind :
         {QxSoftKindApplication, QxSoftKindPlugin, QxSoftKindWidget, QxSoftKindScreenSaver, QxSoftKindPreferencePane}) {
        SCOPED_TRACE(kind);
        QStringList listed;
        for (const auto& soft : manager.softsWithFlag(kind).value_or(QxSoftList{})) listed << soft->bundlePath();
        // Order is not part of the check, but a bundle listed twice still fails it.
        listed.sort();
        QStringList expected = planted.software.value(kind);
        expected.sort();
        // Keeps an empty scan from matching an empty expectation.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(listed, expected);
    }
    int dated = 0;
    for (const auto& soft : manager.softsWithFlag(2).value_or(QxSoftList{})) {
        const auto it = planted.lastUsed.constFind(soft->bundleID());
        // Software without a planted date is passed over here; the count at the end makes sure
        // that each planted date was met.
        if (it == planted.lastUsed.constEnd()) continue;
        EXPECT_EQ(soft->latestTime(), *it) << soft->bundleID().toStdString();
        ++dated;
    }
    EXPECT_EQ(dated, planted.lastUsed.size());
}

}  // namespace
