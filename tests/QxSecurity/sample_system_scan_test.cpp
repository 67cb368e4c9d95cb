// End to end: a full scan of the generated sample Mac system finds exactly the
// trojans planted in it, by signature and by the family checks.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"

namespace {

// Generates a Mac system under a temporary root, plants trojans in it, runs one full scan and
// compares what was reported with what was planted. The scanner reports each hit to the collector,
// which sorts it by spec() into family-check hits and signature hits. Reports arrive while the
// test waits, so the collector's fields are written and read under its mutex.
class Collector : public QxTorjanScanDelegate {
public:
    void addTorjanPath(const QxTorjanResultItemsRef& hit) override {
        std::lock_guard lock(mutex);
        (hit->spec() ? family : files) << hit->path();
    }
    bool scanTorjanProcess(float progress, const QString& item) override {
        std::lock_guard lock(mutex);
        ++reports;
        // Progress 1.0 alone is not the end: the item must be null as well, and an empty string
        // that is not null would not count.
        if (progress == 1.0f && item.isNull()) ended = true;
        return false;
    }
    std::mutex mutex;
    QStringList files, family;
    int reports = 0;
    bool ended = false;
};

TEST(SampleSystemScan, FindsExactlyThePlantedTrojans) {
    vb::test::FixtureRoot root;
    const vb::samplemac::Summary generated = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(generated.ok()) << generated.error.toStdString();
    const vb::samplemac::TrojanSummary planted =
        vb::samplemac::plantTrojans({.root = root.root(), .login = "tester", .records = 500});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
    ASSERT_EQ(planted.signatures.size(), 500);

    auto clock = std::make_shared<vb::test::InstantClock>();
    vb::ScopedClock scoped(clock);
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    QxTrustFileManager trust(defaults);
    QxAntiTrojan anti;
    QxTorjanScan scanner(&trust, &anti);
    Collector collector;
    ASSERT_TRUE(scanner.startScan(&collector));
    EXPECT_TRUE(
        vb::test::waitUntil([&] { return scanner.isStopScan(); }, std::chrono::seconds(120), "the full scan's end"));
    // The collector is declared after the scanner and so destroyed before it. The scan is stopped
    // here, after a timeout too, so that it does not report to a dead collector.
    scanner.stopCurrentScan();

    std::lock_guard lock(collector.mutex);
    EXPECT_TRUE(collector.ended);
    EXPECT_GT(collector.reports, int(generated.files));
    QStringList files = collector.files, expected = planted.files;
    // Hits may come in any order, so both sides are sorted. Duplicates stay in the lists, so a
    // file reported twice fails the comparison.
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    QStringList family = collector.family, expectedFamily = planted.familyPaths;
    family.sort();
    expectedFamily.sort();
    EXPECT_EQ(family, expectedFamily);
}

}  // namespace
