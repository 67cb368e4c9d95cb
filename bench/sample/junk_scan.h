#pragma once
// The large sample Mac system of the junk-scan benchmarks and the junk scan
// over it, shared by bench_cleaner and bench_pages.
//
//   if (!vb::bench::ensureLargeSample(root)) return 1;   // generated once, then reused
//   vb::bench::useSample(root);                          // VELBRIN_ROOT and VELBRIN_USER
//   vb::bench::JunkScan scan;                            // main thread, after the root is set
//   scan.run(QxCleanerScanAll);

#include <QString>

#include <chrono>
#include <string>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

namespace vb::bench {

// The sample's user, and where bench_cleaner keeps the sample.
inline const QString kSampleLogin = QStringLiteral("demo");
inline const std::string kLargeSampleRoot = "/tmp/velbrin-bench-cleaner/root";

// Generates the large sample system (velbrin-samplemac --size large, user
// "demo") under `root` unless it is there already; false when it cannot be made.
bool ensureLargeSample(const std::string& root);
// Makes `root` the system root of this process, with the sample's user.
void useSample(const std::string& root);

// A cleaner manager of its own over the sample, with the languages a user
// unticks in the preferences (every one the sample applications carry, less
// those always kept) and no running applications.
struct JunkScan {
    JunkScan();
    // Scans the kinds to their end, keeping the main queue turning (aborts
    // after ten minutes).
    void run(int kinds);

    vb::UserDefaults appDefaults{"com.velbrin.tarvon", ""};
    vb::NotificationCenter center;
    QxExcludeManager exclude{appDefaults, center};
    QxCleanerManager manager{exclude};
};

}  // namespace vb::bench
