// Cost of one localised-text lookup: pages look up dozens of texts when they
// are built, and list cells look texts up while they draw.
#include <benchmark/benchmark.h>

#include "platform/bundles/resources.h"

namespace {

void setUp() {
    static const bool done = [] {
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.test.main"));
        return true;
    }();
    (void)done;
}

// Found in the caller's own table.
void BM_LocalStringOwnTable(benchmark::State& state) {
    setUp();
    const QString key = QStringLiteral("own");
    for (auto _ : state) benchmark::DoNotOptimize(QXLOCALESTRING(key));
}
BENCHMARK(BM_LocalStringOwnTable);

// Found only in the last fallback table: the whole chain is walked.
void BM_LocalStringLastFallback(benchmark::State& state) {
    setUp();
    const QString key = QStringLiteral("from-7");
    for (auto _ : state) benchmark::DoNotOptimize(QXLOCALESTRING(key));
}
BENCHMARK(BM_LocalStringLastFallback);

// Found nowhere: the key itself.
void BM_LocalStringMissing(benchmark::State& state) {
    setUp();
    const QString key = QStringLiteral("no-such-key");
    for (auto _ : state) benchmark::DoNotOptimize(QXLOCALESTRING(key));
}
BENCHMARK(BM_LocalStringMissing);

}  // namespace
