/*
 * A background thread repeatedly makes a slot, stamps it, queues a main-thread task pointing at it
 * and sleeps; the task writes its run time and processor time back into the same slot. setStep()
 * publishes an index into steps_ through an atomic, which the loop copies into each new slot. Once
 * the thread is joined, queued_ equal to answered_ means that no task can still touch the probe.
 * finish() waits up to ten seconds for that, then sorts the slots' figures into totals and
 * per-step results.
 */
#include "tests/support/main_thread_probe.h"

#include "platform/dispatch/dispatch.h"

#include <algorithm>
#include <cstdio>

#include <pthread.h>

namespace vb::test {

namespace {

double msOf(const timespec& t) { return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6; }

// Expects ascending input and takes an element without interpolating: 4 values at q 0.5 give index
// 2, the upper middle one, and 200 values at 0.99 give index 198. The min keeps q = 1 inside the
// vector.
double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
}

}  // namespace

double threadCpuMs(const std::function<void()>& work) {
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return msOf(after) - msOf(before);
}

MainThreadProbe::MainThreadProbe(std::chrono::microseconds interval) : interval_(interval) {
    // Takes the clock of the constructing thread, so that the probing thread can read the main
    // thread's processor time from outside. Constructed on another thread, the probe would
    // subtract unrelated clocks.
    pthread_getcpuclockid(pthread_self(), &mainClock_);
    slots_.reserve(1 << 16);
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            // The slot is made before the clock starts: only the queuing counts.
            auto owned = std::make_unique<Slot>();
            // The raw pointer stays good after the move below and when slots_ grows, because the
            // vector holds pointers and the slot itself never moves.
            Slot* slot = owned.get();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_.push_back(std::move(owned));
            }
            slot->step = step_.load();
            clock_gettime(mainClock_, &slot->cpuAtQueue);
            // Counted before the task is queued, so answered_ cannot overtake queued_.
            queued_.fetch_add(1);
            slot->queuedAt = Clock::now();
            vb::dispatch::asyncMain([this, slot] {
                slot->ranAt = Clock::now();
                timespec now{};
                // Runs on the main thread, so this reads the same clock as mainClock_ did at
                // queuing and the difference is meaningful.
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                slot->cpuMs = msOf(now) - msOf(slot->cpuAtQueue);
                answered_.fetch_add(1);
            });
            slot->queuedBy = Clock::now();
            std::this_thread::sleep_for(interval_);
        }
    });
}

MainThreadProbe::~MainThreadProbe() {
    // Joining comes first: while the thread runs, queued_ can still grow and the equality awaited
    // below would not be final.
    stop();
    // Tasks still queued point at this probe: let them run before it goes.
    vb::dispatch::waitUntil([this] { return answered_.load() == queued_.load(); }, std::chrono::seconds(10));
}

void MainThreadProbe::stop() {
    stop_.store(true);
    // The joinable() test lets the destructor call this again after finish() has already joined.
    if (thread_.joinable()) thread_.join();
}

void MainThreadProbe::setStep(const QString& name) {
    // VB_PROBE_STEPS=1 prints when each step begins, to find it in a trace.
    static const bool print = qEnvironmentVariableIntValue("VB_PROBE_STEPS") == 1;
    if (print)
        std::fprintf(stderr, "probe step \"%s\" at %.3f s (steady clock)\n", qPrintable(name),
                     std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    // Guards steps_ against collect(). A name used before gets its old index back, so returning to
    // a step adds to its figures instead of opening a second entry.
    std::lock_guard<std::mutex> lock(mutex_);
    qsizetype index = steps_.indexOf(name);
    if (index < 0) {
        steps_ << name;
        index = steps_.size() - 1;
    }
    step_.store(int(index));
}

MainThreadProbe::Report MainThreadProbe::finish() {
    // The first report is kept because collect() measures against the moment it is called;
    // collecting again later would move that cut-off.
    if (!finished_) finished_ = collect();
    return *finished_;
}

MainThreadProbe::Report MainThreadProbe::collect() {
    // From here on the main thread runs the probe's teardown (it joins the
    // probing thread, then lets the last tasks run): no wait counts past now.
    const Clock::time_point finishing = Clock::now();
    stop();
    vb::dispatch::waitUntil([this] { return answered_.load() == queued_.load(); }, std::chrono::seconds(10));
    std::lock_guard<std::mutex> lock(mutex_);
    Report report;
    struct Sample {
        double waitMs;
        double cpuMs;
        int step;
        double queuedAtS;
    };
    std::vector<Sample> samples;
    samples.reserve(slots_.size());
    for (const auto& slot : slots_) {
        if (slot->ranAt == Clock::time_point()) continue;  // never ran (the wait for the last ones timed out)
        const Clock::time_point ran = std::min(slot->ranAt, finishing);
        Clock::time_point from = slot->queuedAt;
        // For a task queued at 0 ms whose queuing call returned at 3 ms and which ran at 5 ms, the
        // wait is 2 ms, not 5.
        if (slot->queuedBy - slot->queuedAt > std::chrono::milliseconds(1)) {
            ++report.heldUp;
            from = slot->queuedBy;
        }
        // The difference is negative when the task ran before the queuing call returned, or was
        // queued after `finishing`; both count as no wait.
        const double waitMs = std::max(0.0, std::chrono::duration<double, std::milli>(ran - from).count());
        samples.push_back({waitMs, slot->cpuMs, slot->step,
                           std::chrono::duration<double>(slot->queuedAt.time_since_epoch()).count()});
    }
    report.probes = samples.size();
    if (samples.empty()) return report;
    const auto longest = std::max_element(samples.begin(), samples.end(),
                                          [](const Sample& a, const Sample& b) { return a.waitMs < b.waitMs; });
    report.longestStep = steps_.value(longest->step);
    report.longestQueuedAtS = longest->queuedAtS;
    std::vector<double> cpus;
    for (const Sample& s : samples) {
        report.waitsMs.push_back(s.waitMs);
        cpus.push_back(s.cpuMs);
    }
    std::sort(report.waitsMs.begin(), report.waitsMs.end());
    std::sort(cpus.begin(), cpus.end());
    report.medianMs = quantile(report.waitsMs, 0.5);
    report.p99Ms = quantile(report.waitsMs, 0.99);
    report.longestMs = report.waitsMs.back();
    report.cpuMedianMs = quantile(cpus, 0.5);
    report.cpuP99Ms = quantile(cpus, 0.99);
    report.cpuLongestMs = cpus.back();
    // Goes by index, which gives the order of first naming. Index 0 is the unnamed step, left out
    // like the others when no sample fell in it.
    for (int step = 0; step < steps_.size(); ++step) {
        std::vector<double> waits, stepCpus;
        for (const Sample& s : samples)
            if (s.step == step) {
                waits.push_back(s.waitMs);
                stepCpus.push_back(s.cpuMs);
            }
        if (waits.empty()) continue;
        std::sort(waits.begin(), waits.end());
        std::sort(stepCpus.begin(), stepCpus.end());
        report.steps.push_back({steps_.at(step), waits.size(), quantile(waits, 0.99), waits.back(),
                                quantile(stepCpus, 0.99), stepCpus.back()});
    }
    return report;
}

}  // namespace vb::test
