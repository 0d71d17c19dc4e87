#pragma once

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>

/** How long one run on the probe's audio thread may take before the probe ends the program. */
inline constexpr std::chrono::milliseconds kAudioThreadLimit{20000};

/** Nothing counted on the audio thread: no allocation, no lock, and no system call where those are trapped.
 */
inline void expectRealTimeSafe(const realtime::Report& report) {
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
}
