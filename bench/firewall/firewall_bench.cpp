// One cycle of a connection group as the firewall service runs it every 2 s:
// the logs of the cycle handed over (addLogItemArray + addLogItemArrayEnd), and
// the dictionary made for the main application (convertToDict, which merges
// the logs per endpoint). A read of the device brings at most 5000 logs, so
// one group holds at most that many active logs; the time per log should stay
// flat from 50 to 5000.
//
//   bench_firewall [google benchmark flags]
//
// Endpoints: every fourth log shares its host and port with another, the rest
// are distinct (the merge's worst case is many distinct endpoints).

#include <benchmark/benchmark.h>

#include <memory>

#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"

namespace {

QList<QxFWTcpLogRef> makeLogs(int count, uint64_t bytes) {
    QList<QxFWTcpLogRef> logs;
    logs.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto log = std::make_shared<QxFWTcpLog>();
        log->index = uint64_t(i);
        log->protocol = i % 3 == 0 ? 17 : 6;
        log->active = log->connected = true;
        log->bytes_in = bytes + uint64_t(i);
        log->bytes_out = bytes / 2;
        log->domain = 2;
        const int endpoint = i % 4 == 0 ? i / 4 : i;
        log->remoteIp =
            QStringLiteral("10.%1.%2.%3").arg(endpoint >> 16 & 255).arg(endpoint >> 8 & 255).arg(endpoint & 255);
        if (i % 2 == 0) log->remoteHost = QStringLiteral("host%1.example.com").arg(endpoint);
        log->remotePort = 443;
        logs.append(log);
    }
    return logs;
}

void BM_Cycle(benchmark::State& state) {
    const int count = int(state.range(0));
    QxFWConnectionItem item;
    const QList<QxFWTcpLogRef> first = makeLogs(count, 1000);
    item.addLogItemArray(first, QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    uint64_t bytes = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QxFWTcpLogRef> logs = makeLogs(count, bytes += 1000);
        state.ResumeTiming();
        item.addLogItemArray(logs, QStringLiteral("1,1"));
        item.addLogItemArrayEnd(2.0);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Cycle)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ConvertToDict(benchmark::State& state) {
    const int count = int(state.range(0));
    QxFWConnectionItem item;
    item.addLogItemArray(makeLogs(count, 1000), QStringLiteral("1,1"));
    item.addLogItemArrayEnd(2.0);
    for (auto _ : state) benchmark::DoNotOptimize(item.convertToDict());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConvertToDict)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
