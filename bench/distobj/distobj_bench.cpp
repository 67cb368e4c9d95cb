// Distributed-object round trips between this process and the peer program,
// and the archive codec. Run under dbus-run-session.
// Counters: median_us and p99_us are per-call latencies in microseconds;
// items_per_second is calls (or archives) per second.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/distobj/distobj.h"
#include "tests/support/distobj_test_item.h"

namespace {

// Measures call latency by sending messages from this process to a second one over the session
// bus. main starts the peer, waits for its "ready" line and stores the proxy for the peer's root
// object here; the call benchmarks then use this one shared proxy, so it must be set before they
// run. The archive benchmark works in this process and needs just the class registration done in
// main. The proxy is released before the peer is killed.
vb::DistantObjectRef g_root;

// The object handed to the peer in BM_CallWithCallBack. Its single method multiplies its first
// argument by ten, so 4 gives 40; it reads a[0] unchecked and needs at least one argument.
class Counter : public vb::Vendable {
public:
    Counter() {
        addMethod("compute:", [](const QVariantList& a) { return QVariant(a[0].toLongLong() * 10); });
    }
};

// Times each call and reports the median and the 99th percentile.
template <class F>
void timedCalls(benchmark::State& state, F call) {
    // Growth beyond the 65,536 reserved samples never counts as latency, since each duration is
    // computed before push_back stores it. It does count in the overall benchmark time.
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A failed call ends the run here, before any counter is set, so no latency is reported
        // from a partial sample.
        if (!call()) {
            state.SkipWithError("call failed");
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        // With 200 samples the median is us[100] and the 99th percentile is us[198]. With a single
        // sample both are us[0].
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SmallCall(benchmark::State& state) {
    timedCalls(state, [] { return bool(g_root->call("add:to:", {1, 2})); });
}
// Real time is needed because this process mostly waits for the peer, and its own CPU time would
// leave that wait out.
BENCHMARK(BM_SmallCall)->MinTime(2.0)->UseRealTime();

void BM_ReadingSizedCall(benchmark::State& state) {
    QVariantMap reading;
    // The map is built once, outside the timed calls: twenty numbers from 0 to 28.5, plus a list
    // holding a nested map, so that nested values are encoded too.
    for (int i = 0; i < 20; ++i) reading.insert(QStringLiteral("key%1").arg(i), i * 1.5);
    reading.insert("fanArray", QVariantList{QVariantMap{{"fanId", 0}, {"fanSpeed", 2000}}});
    timedCalls(state, [&] { return bool(g_root->call("echo:", {reading})); });
}
BENCHMARK(BM_ReadingSizedCall)->MinTime(1.0)->UseRealTime();

// The server calls an object of this process back before it answers.
void BM_CallWithCallBack(benchmark::State& state) {
    auto counter = std::make_shared<Counter>();
    const QVariant ref = vb::objectValue(counter);
    timedCalls(state, [&] { return bool(g_root->call("callBack:with:", {ref, 4})); });
}
BENCHMARK(BM_CallWithCallBack)->MinTime(1.0)->UseRealTime();

// One-way sends, then one answered call so that every send was served.
void BM_OneWayCalls(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) g_root->callOneWay("add:to:", {i, 1});
        if (!g_root->call("add:to:", {1, 2})) state.SkipWithError("call failed");
    }
    // Each iteration counts 101 calls: the 100 sends and the answered call that closes them.
    state.SetItemsProcessed(state.iterations() * 101);
}
BENCHMARK(BM_OneWayCalls)->MinTime(1.0)->UseRealTime();

// Calls a worker thread sends for a later answer (on its own line to the
// bus), 100 in a batch, then every answer read: the reading loops' way.
void BM_WorkerLaterCalls(benchmark::State& state) {
    // The mutex guards the four flags. The main thread sets go to start a batch, and the worker
    // sets done once its answers are read, so each iteration times one whole batch including the
    // two thread wake-ups.
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false, done = false, stop = false, failed = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return go || stop; });
            if (stop) return;
            // Cleared while the lock is still held, so that one go starts exactly one batch. The
            // lock is then released for the calls, leaving the main thread free to wait.
            go = false;
            lock.unlock();
            std::vector<vb::PendingCallRef> sent;
            {
                // The batch object ends with this block, before the first result is asked for.
                vb::CallBatch batch;
                for (int i = 0; i < 100; ++i) sent.push_back(g_root->callLater("add:to:", {i, 1}));
            }
            bool ok = true;
            for (const auto& call : sent) ok = ok && bool(call->result());
            lock.lock();
            failed = failed || !ok;
            done = true;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        go = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        done = false;
    }
    {
        // The worker has reported its last batch by now and is waiting, or soon will be, so stop
        // makes it return. The join below must come before failed is read without the lock.
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    worker.join();
    if (failed) state.SkipWithError("call failed");
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WorkerLaterCalls)->MinTime(2.0)->UseRealTime();

// Builds a root with a flat list of children whose sizes go up in steps of 4096, so item2 has
// 8192.
std::shared_ptr<vb::test::TestItem> tree(int children) {
    auto root = std::make_shared<vb::test::TestItem>();
    root->name = "root";
    for (int i = 0; i < children; ++i) {
        auto c = std::make_shared<vb::test::TestItem>();
        c->name = QStringLiteral("/Users/tester/Library/Caches/item%1").arg(i);
        c->size = i * 4096;
        root->children.push_back(c);
    }
    return root;
}

void BM_ArchiveRoundTrip(benchmark::State& state) {
    const auto item = tree(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray bytes = vb::archivedData(item);
        // The name in this list must match the one main registers for TestItem. Encoding and
        // decoding are timed together, and one iteration counts as one archive however many
        // children it holds.
        auto back = vb::unarchiveObject<vb::test::TestItem>(bytes, {"TestItem"});
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveRoundTrip)->Arg(1)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run under dbus-run-session\n");
        return 1;
    }
    vb::registerArchiveClass<vb::test::TestItem>("TestItem");
    // The process id in the name keeps two runs on the same bus apart.
    const QString name = QStringLiteral("com.velbrin.bench.distobj.p%1").arg(getpid());
    QProcess peer;
    peer.start(QStringLiteral(DISTOBJ_PEER), {"serve", name});
    // The name is looked up only after the peer has reported ready, with ten seconds allowed for
    // its first output.
    if (!peer.waitForReadyRead(10000) || !peer.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the peer did not start\n");
        return 1;
    }
    g_root = vb::rootProxyForName(name);
    if (!g_root) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Released while the peer and the application object still exist; as a global it would
    // otherwise outlive both.
    g_root.reset();
    peer.kill();
    peer.waitForFinished();
    benchmark::Shutdown();
    return 0;
}
