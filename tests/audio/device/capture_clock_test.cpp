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
        CaptureClock clock(44000);
        EXPECT_EQ(clock.steps().step, 0u);
        const auto start = CaptureClock::Clock::now();
        for (int cycle = 0; cycle < 20; ++cycle) {
            auto at = start + cycle * c.every;
            for (std::size_t i = cycle == 0 ? c.burst.size() - 1 : 0; i < c.burst.size(); ++i) {
                clock.delivered(c.burst[i], at);
                at += 50us;
            }
            if (cycle < 3) {
                EXPECT_EQ(clock.steps().step, 0u) << "a few deliveries are no measure";
            }
        }
        EXPECT_EQ(clock.steps().step, c.step);
    }
}

// The step is what the server mostly hands over of late, the lump the
// most, as long as it keeps doing so: a lump that comes again and again
// counts, a few late deliveries (the machine held the server up) and a
// backlog at the start do not.
TEST(CaptureClock, TheStepAndTheLumpFollowWhatTheServerKeepsDoing) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> cycles;  // cycles handed over at once, one entry per delivery
        std::uint64_t step, lump;
    };
    const std::vector<std::uint64_t> steady(20, 1);
    auto with = [&](std::vector<std::uint64_t> head, std::vector<std::uint64_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<std::uint64_t> lumpy;
    for (int i = 0; i < 8; ++i) lumpy.insert(lumpy.end(), {3, 1, 2});
    for (const Case& c : {Case{"steady", steady, 1024, 1024}, Case{"lumpy", with(steady, lumpy), 2048, 3072},
                          Case{"four late deliveries", with(steady, {4, 1, 1, 3, 1, 2, 1, 1, 3, 1}), 1024, 1024},
                          Case{"a backlog first", with({5, 4}, steady), 1024, 1024},
                          Case{"lumpy no more", with(lumpy, steady), 1024, 1024}}) {
        SCOPED_TRACE(c.what);
        CaptureClock clock(44000);
        auto at = CaptureClock::Clock::now();
        for (std::uint64_t n : c.cycles) {
            at += n * 23273us;
            clock.delivered(n * 1024, at);
        }
        clock.delivered(1024, at + 23273us);  // ends the last step
        EXPECT_EQ(clock.steps().step, c.step);
        EXPECT_EQ(clock.steps().lump, c.lump);
    }
}

// Between deliveries the frames captured go on at the rate, up to what the
// server may hold back.
TEST(CaptureClock, TheEstimateRunsOnUpToWhatIsHeldBack) {
    CaptureClock clock(44000);
    const auto at = CaptureClock::Clock::now();
    clock.delivered(1024, at);
    EXPECT_EQ(clock.estimate(at + 10ms, 1024), 1024u) << "not running";
    clock.running(true);
    EXPECT_EQ(clock.estimate(at + 10ms, 1024), 1024u + 440);
    EXPECT_EQ(clock.estimate(at + 30ms, 1024), 2048u);
    EXPECT_EQ(clock.estimate(at - 1ms, 1024), 1024u);
}

// A graph of 256-frame cycles that delivers 440-frame fragments holds a
// different part of a fragment back at each delivery: the count follows
// what has been captured, not what was last delivered, and never goes back.
TEST(CaptureClock, TheEstimateFollowsWhatWasCapturedWhateverAGraphHoldsBack) {
    constexpr std::uint64_t kCycle = 256, kFragment = 440;
    CaptureClock clock(44000);
    clock.running(true);
    const auto start = CaptureClock::Clock::now();
    const auto cycleAt = [&](std::uint64_t n) {
        return start + std::chrono::microseconds(n * kCycle * 1000000 / 44000);
    };
    std::uint64_t delivered = 0, last = 0, worst = 0;
    bool forward = true;
    for (std::uint64_t n = 1; n <= 400; ++n) {
        // Between the cycles the count runs on; it never goes back.
        for (int k = 1; k < 10; ++k) {
            const std::uint64_t now =
                clock.estimate(cycleAt(n - 1) + (cycleAt(n) - cycleAt(n - 1)) * k / 10, kFragment);
            forward = forward && now >= last;
            last = now;
        }
        const std::uint64_t captured = n * kCycle;
        for (; delivered + kFragment <= captured; delivered += kFragment) clock.delivered(kFragment, cycleAt(n));
        const std::uint64_t now = clock.estimate(cycleAt(n), kFragment);
        forward = forward && now >= last;
        last = now;
        if (n > 100) worst = std::max(worst, captured > now ? captured - now : now - captured);
    }
    EXPECT_TRUE(forward) << "the count went back";
    EXPECT_LE(worst, 2u) << "frames off what was captured";
}

// A server that holds nothing back (fragments on its own timer): right at
// a delivery, the count is what was delivered. Sound dropped for want of a
// buffer is not counted, before it or after; nor is what came before a
// stop, once capture runs again.
TEST(CaptureClock, WhatFoundNoBufferAndWhatCameBeforeAStopAreNotCounted) {
    constexpr std::uint64_t kFragment = 440;
    CaptureClock clock(44000);
    clock.running(true);
    auto at = CaptureClock::Clock::now();
    std::uint64_t delivered = 0;
    const auto fragments = [&](int n) {
        for (int i = 0; i < n; ++i) {
            at += 10ms;
            clock.delivered(kFragment, at);
            delivered += kFragment;
        }
    };
    fragments(60);
    ASSERT_EQ(clock.estimate(at, kFragment), delivered);
    at += 50ms;
    clock.delivered(0, at, 5 * kFragment);  // the queue ran empty meanwhile
    fragments(3);
    EXPECT_EQ(clock.estimate(at, kFragment), delivered) << "after sound that found no buffer";
    clock.running(false);
    at += 300ms;
    clock.running(true);
    fragments(2);
    EXPECT_EQ(clock.estimate(at, kFragment), delivered) << "after a stop";
}

}  // namespace
