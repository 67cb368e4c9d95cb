// The main-thread probe sees work that holds the main thread, names the step
// it happened in, and sees nothing on an idle main thread.
#include "tests/support/main_thread_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Work of `ms` milliseconds of this thread's processor time (at least as long
// in wall time, however loaded the machine).
void work(double ms) {
    const double end = threadCpuMs() + ms;
    while (threadCpuMs() < end) {}
}

TEST(MainThreadProbe, AThirtyMillisecondTaskShowsAsAWaitOfAtLeastThirtyInItsStep) {
    vb::test::ensureApp();
    vb::test::MainThreadProbe probe;
    probe.setStep("before");
    ASSERT_TRUE(vb::test::waitUntil([&] { return probe.answered() >= 20; }, "the probe's first tasks"));

    probe.setStep("busy");
    // Hold the main thread from the moment a probe task waits behind us (the
    // main queue does not turn meanwhile, so it waits for all of the work).
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (probe.queued() == probe.answered()) ASSERT_LT(Clock::now(), deadline) << "no probe task was queued";
    const std::size_t behind = probe.queued();
    work(30);
    probe.setStep("after");
    ASSERT_TRUE(vb::test::waitUntil([&] { return probe.answered() >= behind + 20; }, "the probe's later tasks"));

    const vb::test::MainThreadProbe::Report report = probe.finish();
    EXPECT_GE(report.longestMs, 30.0);
    EXPECT_EQ(report.longestStep, "busy");
    EXPECT_GE(report.cpuLongestMs, 30.0);
    EXPECT_LE(report.p99Ms, report.longestMs);
    EXPECT_EQ(report.probes, report.waitsMs.size());
    EXPECT_EQ(report.probes, probe.queued());
    // Per step: the work shows in its own step only.
    const auto step = [&](const char* name) {
        for (const auto& s : report.steps)
            if (s.name == QLatin1String(name)) return s;
        ADD_FAILURE() << "no step " << name;
        return vb::test::MainThreadProbe::StepReport{};
    };
    EXPECT_GE(step("busy").cpuLongestMs, 30.0);
    EXPECT_GE(step("busy").longestMs, 30.0);
    EXPECT_LT(step("before").cpuLongestMs, 30.0);
    std::size_t perStep = 0;
    for (const auto& s : report.steps) perStep += s.probes;
    EXPECT_EQ(perStep, report.probes);
    // Asked again, the probe gives the same report.
    const vb::test::MainThreadProbe::Report again = probe.finish();
    EXPECT_EQ(again.probes, report.probes);
    EXPECT_EQ(again.longestMs, report.longestMs);
}

TEST(MainThreadProbe, AnIdleMainThreadStaysUnderTwoMilliseconds) {
    vb::test::ensureApp();
    vb::test::MainThreadProbe probe;
    probe.setStep("idle");
    ASSERT_TRUE(vb::test::waitUntil([&] { return probe.answered() >= 300; }, "300 probes"));
    const vb::test::MainThreadProbe::Report report = probe.finish();
    EXPECT_GE(report.probes, 300u);
    // Typical waits: on a machine busy with other work (or a virtual one whose
    // host is), the odd wait also holds time the main thread was kept off a
    // processor, in wall time and in its own processor time alike.
    EXPECT_LT(report.medianMs, 2.0);
    EXPECT_LT(report.cpuMedianMs, 2.0);
    // (The longest wait may be a probe queued before the step was named, while
    // this test still held the main thread: it names no step.)
}

}  // namespace
