// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device/capture_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using kadrelo::audio::CaptureClock;
using namespace std::chrono_literals;

// A server's cycle hands over what it holds in fragments, one right after
// another: the step is what one cycle brings, and a fragment longer than
// the cycle is a step of its own. Capture starts within a cycle, and its
// first delivery brings only a part of one (or a backlog).
TEST(CaptureClock, TheStepIsWhatEachCycleBrings) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> burst;  // fragments delivered together
        std::chrono::microseconds every;
        std::uint64_t step;
    };
    for (const Case& c :
         {Case{"fragments on their own", {440}, 10000us, 440},
          Case{"a cycle in three fragments", {440, 440, 144}, 23273us, 1024},
          Case{"a cycle in two", {512, 512}, 23273us, 1024}, Case{"a short cycle", {256}, 5818us, 256}}) {
        SCOPED_TRACE(c.what);
        CaptureClock clock;
        EXPECT_EQ(clock.step(), 0u);
        const auto start = CaptureClock::Clock::now();
        for (int cycle = 0; cycle < 20; ++cycle) {
            auto at = start + cycle * c.every;
            for (std::size_t i = cycle == 0 ? c.burst.size() - 1 : 0; i < c.burst.size(); ++i) {
                clock.delivered(c.burst[i], at);
                at += 50us;
            }
            if (cycle < 3) EXPECT_EQ(clock.step(), 0u) << "a few deliveries are no measure";
        }
        EXPECT_EQ(clock.step(), c.step);
    }
}

// Between deliveries the frames captured go on at the rate, up to what the
// server may hold back.
TEST(CaptureClock, TheEstimateRunsOnUpToWhatIsHeldBack) {
    CaptureClock clock;
    const auto at = CaptureClock::Clock::now();
    clock.delivered(1024, at);
    EXPECT_EQ(clock.estimate(at + 10ms, 44000, 1024), 1024u) << "not running";
    clock.running(true);
    EXPECT_EQ(clock.estimate(at + 10ms, 44000, 1024), 1024u + 440);
    EXPECT_EQ(clock.estimate(at + 30ms, 44000, 1024), 2048u);
    EXPECT_EQ(clock.estimate(at - 1ms, 44000, 1024), 1024u);
}

}  // namespace
