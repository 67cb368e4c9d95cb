#include "tests/support/main_thread_probe.h"

#include "platform/dispatch/dispatch.h"

#include <algorithm>

#include <pthread.h>

namespace vb::test {

namespace {

double msOf(const timespec& t) { return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6; }

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
}

}  // namespace

MainThreadProbe::MainThreadProbe(std::chrono::microseconds interval) : interval_(interval) {
    pthread_getcpuclockid(pthread_self(), &mainClock_);
    samples_.reserve(1 << 16);
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            const auto queuedAt = std::chrono::steady_clock::now();
            timespec cpu{};
            clock_gettime(mainClock_, &cpu);
            const int step = step_.load();
            queued_.fetch_add(1);
            vb::dispatch::asyncMain([this, queuedAt, cpu, step] {
                const auto waited = std::chrono::steady_clock::now() - queuedAt;
                timespec now{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    samples_.push_back(
                        {std::chrono::duration<double, std::milli>(waited).count(), msOf(now) - msOf(cpu), step});
                }
                answered_.fetch_add(1);
            });
            std::this_thread::sleep_for(interval_);
        }
    });
}

MainThreadProbe::~MainThreadProbe() {
    stop();
    // Tasks still queued point at this probe: let them run before it goes.
    vb::dispatch::waitUntil([this] { return answered_.load() == queued_.load(); }, std::chrono::seconds(10));
}

void MainThreadProbe::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void MainThreadProbe::setStep(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    qsizetype index = steps_.indexOf(name);
    if (index < 0) {
        steps_ << name;
        index = steps_.size() - 1;
    }
    step_.store(int(index));
}

MainThreadProbe::Report MainThreadProbe::finish() {
    stop();
    vb::dispatch::waitUntil([this] { return answered_.load() == queued_.load(); }, std::chrono::seconds(10));
    std::lock_guard<std::mutex> lock(mutex_);
    Report report;
    report.probes = samples_.size();
    if (samples_.empty()) return report;
    const auto longest = std::max_element(samples_.begin(), samples_.end(),
                                          [](const Sample& a, const Sample& b) { return a.waitMs < b.waitMs; });
    report.longestStep = steps_.value(longest->step);
    std::vector<double> cpus;
    for (const Sample& s : samples_) {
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
    for (int step = 0; step < steps_.size(); ++step) {
        std::vector<double> waits, stepCpus;
        for (const Sample& s : samples_)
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
    std::vector<double> byStep(size_t(steps_.size()), -1.0);
    for (const Sample& s : samples_) byStep[size_t(s.step)] = std::max(byStep[size_t(s.step)], s.cpuMs);
    for (qsizetype i = 0; i < steps_.size(); ++i)
        if (byStep[size_t(i)] >= 0) report.cpuLongestByStepMs.emplace_back(steps_.at(i), byStep[size_t(i)]);
    return report;
}

}  // namespace vb::test
