#pragma once
// A page test's check that none of its steps held the main thread long, in
// the main thread's own processor time (which a busy machine does not
// lengthen as it does wall time):
//
//   vb::test::MainThreadProbe probe;
//   probe.setStep("scroll"); ...
//   vb::test::expectNoStepHeldTheMainThread(probe.finish());
//
// The bound is a tenth of a second, several times what any page step takes
// on a loaded machine: it catches work that grows out of hand with the rows
// (a step gone quadratic, files read or icons drawn on the main thread), not
// a few milliseconds more. The goals themselves are the page benchmarks'.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/main_thread_probe.h"

namespace vb::test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr double kStepCpuBoundMs = 400;
#else
inline constexpr double kStepCpuBoundMs = 100;
#endif

// Prints each step's longest processor time and expects it under the bound.
inline void expectNoStepHeldTheMainThread(const MainThreadProbe::Report& report) {
    for (const auto& step : report.steps) {
        std::printf("%s: the main thread's processor time in its longest wait %.1f ms\n", qPrintable(step.name),
                    step.cpuLongestMs);
        EXPECT_LT(step.cpuLongestMs, kStepCpuBoundMs) << qPrintable(step.name);
    }
}

}  // namespace vb::test
