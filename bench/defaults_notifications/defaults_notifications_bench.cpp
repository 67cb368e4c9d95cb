// Cost of the user-defaults write-through and of posting a notification.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

namespace {

// A defaults file of `state.range(0)` keys; each iteration changes one key
// (read the file, merge, write it atomically).
void BM_DefaultsSetObject(benchmark::State& state) {
    QTemporaryDir dir;
    vb::UserDefaults defaults("com.velbrin.bench", dir.filePath("com.velbrin.bench.plist"));
    for (int i = 0; i < state.range(0); ++i) defaults.setObject(QString("value %1").arg(i), QString("key%1").arg(i));
    qint64 n = 0;
    for (auto _ : state) defaults.setInteger(++n, "counter");
}
BENCHMARK(BM_DefaultsSetObject)->Arg(10)->Arg(200);

void BM_DefaultsSynchronizeUnchanged(benchmark::State& state) {
    QTemporaryDir dir;
    vb::UserDefaults defaults("com.velbrin.bench", dir.filePath("com.velbrin.bench.plist"));
    for (int i = 0; i < state.range(0); ++i) defaults.setObject(QString("value %1").arg(i), QString("key%1").arg(i));
    for (auto _ : state) benchmark::DoNotOptimize(defaults.synchronize());
}
BENCHMARK(BM_DefaultsSynchronizeUnchanged)->Arg(10)->Arg(200);

void BM_DefaultsRead(benchmark::State& state) {
    vb::UserDefaults global("NSGlobalDomain", QString());
    vb::UserDefaults defaults("com.velbrin.bench", QString(), &global);
    defaults.registerDefaults({{"QuickScanFlags", 0x6E}});
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.integerForKey("QuickScanFlags"));  // falls through to registered
}
BENCHMARK(BM_DefaultsRead);

// One post to `state.range(0)` observers of which every fourth matches.
void BM_NotificationPost(benchmark::State& state) {
    vb::NotificationCenter center;
    static int owners[1000];
    int calls = 0;
    for (int i = 0; i < state.range(0); ++i)
        center.addObserver(&owners[i % 1000], i % 4 == 0 ? "Tick" : "Other", nullptr,
                           [&calls](const vb::Notification&) { ++calls; });
    for (auto _ : state) center.postNotificationName("Tick");
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_NotificationPost)->Arg(8)->Arg(200);

}  // namespace
