// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device/read_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kadrelo::audio::ReadSteps;

constexpr std::uint32_t kFrame = 4;
constexpr bool kCycles = true;
constexpr bool kSink = false;

// Answers about 100 ms apart, after a first one that marks where the stream
// stands and a first move that may hold a part of a cycle. A graph's step
// is the cycle that every later move is made of, at most the latency the
// server set the stream up with, and that latency until one fits; a sink's
// is the latency. The cycle is told apart, also beyond the latency, and
// only once the moves fit one.
TEST(ReadSteps, AGraphsStepIsTheCycleEveryMoveIsMadeOfASinksItsLatency) {
    struct Case {
        const char* what;
        bool cycles;
        std::uint32_t configured;
        std::vector<std::int64_t> moves;  // frames; the first is the part of a cycle
        std::uint32_t step;
        std::uint32_t cycle;
    };
    for (const Case& c : {
             Case{"a graph of 512-frame cycles", kCycles, 880, {100, 4096, 4608, 5120, 4608}, 512, 512},
             Case{"a graph of 256-frame cycles", kCycles, 880, {7, 4352, 4608, 3840, 4352}, 256, 256},
             Case{"a graph of 128-frame cycles", kCycles, 880, {7, 4352, 4224, 4480, 4352, 4096}, 128, 128},
             Case{"a 48000 Hz graph of 512-frame cycles resampling the stream: 469 1/3 frames a cycle",
                  kCycles,
                  880,
                  {3, 4225, 4693, 3755, 4223, 4694},
                  470,
                  470},
             Case{"cycles longer than the latency", kCycles, 880, {9, 4096, 5120, 4096, 6144}, 880, 1024},
             Case{"moves of any size", kCycles, 880, {9, 4400, 4431, 3500, 4377}, 880, 0},
             Case{"moves that are no whole number of a cycle of at least 128",
                  kCycles,
                  880,
                  {9, 4128, 4224, 4192, 4160},
                  880,
                  0},
             Case{"too few moves to tell", kCycles, 880, {100, 4096, 4608, 5120}, 880, 0},
             Case{"nothing told", kCycles, 0, {}, 0, 0},
             Case{"moves alone", kCycles, 0, {100, 4096, 4608, 5120, 4096}, 512, 512},
             Case{"a null sink's 20 ms reads", kSink, 880, {300, 3520, 4400, 5280, 4400}, 880, 0},
             Case{"a null sink reading 10 ms for another stream",
                  kSink,
                  880,
                  {1320, 3960, 4400, 4840, 3960, 3520},
                  880,
                  0},
         }) {
        SCOPED_TRACE(c.what);
        ReadSteps steps(kFrame, c.cycles);
        steps.configured(c.configured);
        std::int64_t at = 1000000;
        steps.answer(at);
        for (std::int64_t m : c.moves) steps.answer(at += m * kFrame);
        EXPECT_EQ(steps.step(), c.step);
        EXPECT_EQ(steps.cycle(), c.cycle);
    }
}

// What would put odd moves among the whole cycles does not: an answer that
// finds the position where it was, one that finds it gone back, a stream
// that stood still. A move that fits no step leaves the step where it was.
TEST(ReadSteps, OnlyMovesOfWholeCyclesCount) {
    ReadSteps steps(kFrame, kCycles);
    steps.configured(880);
    std::int64_t at = 0;
    const auto moves = [&](std::initializer_list<std::int64_t> frames) {
        for (std::int64_t f : frames) steps.answer(at += f * kFrame);
    };
    moves({0, 300, 4096, 4608, 5120, 4096});
    ASSERT_EQ(steps.step(), 512u);
    moves({0, 0, -700, 300, 4352});
    EXPECT_EQ(steps.step(), 256u) << "a position gone back marks anew";
    steps.restart();
    moves({1000, 200, 4224});
    EXPECT_EQ(steps.step(), 128u) << "after standing still, the first move is left out";
    moves({4396});
    EXPECT_EQ(steps.step(), 128u) << "a move that fits no step";
}

// A graph changes its cycle when clients come and go: the step follows once
// the moves of the old cycle are gone, and a new run starts from the latency.
TEST(ReadSteps, FollowsAChangedCycleAndForgetsAtANewRun) {
    ReadSteps steps(kFrame, kCycles);
    steps.configured(880);
    std::int64_t at = 0;
    steps.answer(at);
    steps.answer(at += 100 * kFrame);
    for (int i = 0; i < 40; ++i) steps.answer(at += (i % 2 ? 4352 : 4608) * kFrame);
    EXPECT_EQ(steps.step(), 256u);
    for (int i = 0; i < 31; ++i) steps.answer(at += (i % 2 ? 4608 : 4096) * kFrame);
    EXPECT_EQ(steps.step(), 256u) << "one move of the old cycle is still kept";
    steps.answer(at += 5120 * kFrame);
    EXPECT_EQ(steps.step(), 512u);
    steps.clear();
    for (int i = 0; i < 4; ++i) steps.answer(at += 4352 * kFrame);
    EXPECT_EQ(steps.step(), 880u);
    EXPECT_EQ(steps.cycle(), 0u);
}

}  // namespace
