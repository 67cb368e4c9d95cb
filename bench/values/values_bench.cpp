// Writing property lists back within the bound of what was read: the time a
// crafted list takes to be refused (200 references to one 1 MB string; a
// 131-byte list of arrays each holding the next twice) and the time an
// ordinary list of 2,000 records takes to be written, in XML (0) and binary (1).
#include <benchmark/benchmark.h>

#include <QList>

#include "platform/values/plist.h"
#include "tests/support/unfolding_plist.h"

namespace {

QByteArray sharedString() {
    vb::test::SharedPlist p;
    const int big = p.string(QByteArray(1 << 20, 's'));
    return p.bytes(p.array(QList<int>(200, big)));
}

QByteArray doublingArrays() {
    vb::test::SharedPlist p;
    return p.bytes(p.doubling(p.array({}), 19));
}

QByteArray ordinary() {
    QVariantList apps;
    for (int i = 0; i < 2000; ++i)
        apps.append(QVariantMap{{"CFBundleIdentifier", "com.example.app"}, {"CFBundleVersion", "1.0"}, {"Index", i}});
    return vb::writePlist(apps, vb::PlistFormat::Binary, vb::kOwnPlistBound);
}

void writeBack(benchmark::State& state, const QByteArray& bytes, bool refused) {
    const vb::PlistResult read = vb::readPlist(bytes);
    if (!read.ok()) {
        state.SkipWithError("the list does not read");
        return;
    }
    const auto format = state.range(0) == 0 ? vb::PlistFormat::Xml : vb::PlistFormat::Binary;
    for (auto _ : state) {
        const QByteArray out = vb::writePlist(read.value, format, vb::plistWriteBound(read.bytesRead));
        if (out.isEmpty() != refused) state.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(out);
    }
    state.counters["input_bytes"] = double(bytes.size());
}

void BM_refuse_sharedString(benchmark::State& state) { writeBack(state, sharedString(), true); }
void BM_refuse_doublingArrays(benchmark::State& state) { writeBack(state, doublingArrays(), true); }
void BM_write_ordinary(benchmark::State& state) { writeBack(state, ordinary(), false); }

}  // namespace

BENCHMARK(BM_refuse_sharedString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refuse_doublingArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_ordinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
