#pragma once
// How long work queued for the main thread waits there while something runs:
// a thread queues a task on the main queue every millisecond and notes how
// long each waited (wall time) and how much processor time the main thread
// spent meanwhile (the work queued ahead of it, without the time a loaded
// machine kept the main thread off a processor).
//
//   vb::test::MainThreadProbe probe;          // on the main thread
//   probe.setStep("scan");
//   runTheScan();                             // keeps the main queue turning
//   const auto report = probe.finish();
//   // report.longestMs, report.p99Ms, report.longestStep
//
// Steps name the parts of a scenario; each wait counts for the step during
// which its task was queued.
//
// A wait is the main queue's, not the probe's own: it runs from the moment
// the task was queued to the moment the main thread ran it, or finish() was
// called (the probe's own teardown is not the main thread's work). When the
// probing thread itself was held up while queuing (over a millisecond: put
// off a processor, or waiting on a lock of the allocator), the moment the
// task was surely queued is when the call returned, and the wait counts from
// there; such probes are counted apart.

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>

namespace vb::test {

// The processor time the calling thread spends in `work`, in milliseconds:
// what a step holds the main thread for, whatever the machine's load.
double threadCpuMs(const std::function<void()>& work);

class MainThreadProbe {
public:
    // One step's waits (a task counts for the step it was queued in).
    struct StepReport {
        QString name;
        std::size_t probes = 0;
        double p99Ms = 0, longestMs = 0;
        double cpuP99Ms = 0, cpuLongestMs = 0;
    };
    struct Report {
        std::size_t probes = 0;
        double medianMs = 0, p99Ms = 0, longestMs = 0;  // waits on the main queue
        QString longestStep;                            // the step of the longest wait
        double longestQueuedAtS = 0;  // when that task was queued (steady clock, seconds), to find it in a trace
        std::size_t heldUp = 0;       // probes whose queuing held the probing thread up over a millisecond
        double cpuMedianMs = 0, cpuP99Ms = 0, cpuLongestMs = 0;  // the main thread's processor time
        std::vector<double> waitsMs;                             // every wait, sorted
        std::vector<StepReport> steps;                           // in the order they were named; none empty
    };

    // Made on the main thread; probing starts at once, in the step "" until
    // setStep() names one.
    explicit MainThreadProbe(std::chrono::microseconds interval = std::chrono::milliseconds(1));
    ~MainThreadProbe();
    MainThreadProbe(const MainThreadProbe&) = delete;
    MainThreadProbe& operator=(const MainThreadProbe&) = delete;

    // Any thread.
    void setStep(const QString& name);
    // Tasks queued so far, and those that have run.
    std::size_t queued() const { return queued_.load(); }
    std::size_t answered() const { return answered_.load(); }

    // Main thread: stops probing, lets the last tasks run (keeping the main
    // queue turning for up to 10 s) and reports. Called again, it gives the
    // same report (a scenario may end the probing before what it made is let
    // go of).
    Report finish();

private:
    using Clock = std::chrono::steady_clock;
    // One probe task: the probing thread fills in the queuing, the main
    // thread the run.
    struct Slot {
        Clock::time_point queuedAt, queuedBy;  // before and after the queuing call
        timespec cpuAtQueue{};                 // the main thread's processor time when queued
        int step = 0;
        Clock::time_point ranAt;
        double cpuMs = 0;  // the main thread's processor time from the queuing to the run
    };
    void stop();
    Report collect();  // stops probing and makes the report

    clockid_t mainClock_{};
    std::chrono::microseconds interval_;
    std::atomic<bool> stop_{false};
    std::atomic<int> step_{0};
    std::atomic<std::size_t> queued_{0}, answered_{0};
    mutable std::mutex mutex_;
    QStringList steps_{QString()};
    std::vector<std::unique_ptr<Slot>> slots_;
    std::optional<Report> finished_;
    std::thread thread_;
};

}  // namespace vb::test
