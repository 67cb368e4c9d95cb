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

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <time.h>

namespace vb::test {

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
        double medianMs = 0, p99Ms = 0, longestMs = 0;           // waits on the main queue
        QString longestStep;                                     // the step of the longest wait
        double cpuMedianMs = 0, cpuP99Ms = 0, cpuLongestMs = 0;  // the main thread's processor time
        std::vector<double> waitsMs;                             // every wait, sorted
        std::vector<StepReport> steps;                           // in the order they were named; none empty
        // The main thread's longest processor time per step, in step order.
        std::vector<std::pair<QString, double>> cpuLongestByStepMs;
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
    // queue turning for up to 10 s) and reports.
    Report finish();

private:
    struct Sample {
        double waitMs;
        double cpuMs;
        int step;
    };
    void stop();

    clockid_t mainClock_{};
    std::chrono::microseconds interval_;
    std::atomic<bool> stop_{false};
    std::atomic<int> step_{0};
    std::atomic<std::size_t> queued_{0}, answered_{0};
    mutable std::mutex mutex_;
    QStringList steps_{QString()};
    std::vector<Sample> samples_;
    std::thread thread_;
};

}  // namespace vb::test
