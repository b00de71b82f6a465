// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device/read_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kadrelo::audio::ReadSteps;

constexpr std::uint32_t kFrame = 4;

// Answers about 100 ms apart, after a first one that marks where the stream
// stands and a first move that may hold a part of a read: the step is the
// cycle that every later move is made of, at most the latency the server
// set the stream up with, and that latency where the moves share no cycle.
TEST(ReadSteps, TheStepIsTheCycleEveryMoveIsMadeOf) {
    struct Case {
        const char* what;
        std::uint32_t configured;
        std::vector<std::int64_t> moves;  // frames; the first is the part of a read
        std::uint32_t step;
    };
    for (const Case& c : {
             Case{"a PulseAudio null sink's 20 ms reads", 880, {300, 3520, 4400, 5280, 4400}, 880},
             Case{"a PipeWire graph of 512-frame cycles", 880, {100, 4096, 4608, 5120, 4608}, 512},
             Case{"a graph of 256-frame cycles", 880, {7, 4352, 4608, 3840, 4352}, 256},
             Case{"a 48000 Hz graph of 512-frame cycles resampling the stream: 469 1/3 frames a cycle",
                  880,
                  {3, 4224, 4693, 3755, 4224, 4694},
                  470},
             Case{"a sink that reads a little more than 20 ms as it keeps up with its clock",
                  880,
                  {1, 4402, 4403, 3520, 5281, 3521, 5282, 4403, 3522, 5283},
                  880},
             Case{"moves of any size: a sink that reads what the time says", 880, {0, 4400, 4431, 3500, 4377}, 880},
             Case{"moves sharing less than a cycle could be", 880, {0, 4128, 4160, 4192, 4128}, 880},
             Case{"moves that share more than the latency", 880, {0, 3520, 5280, 3520}, 880},
             Case{"too few moves to tell", 880, {100, 4096, 4608}, 880},
             Case{"nothing told", 0, {}, 0},
             Case{"moves alone", 0, {100, 4096, 4608, 5120}, 512},
         }) {
        SCOPED_TRACE(c.what);
        ReadSteps steps(kFrame);
        steps.configured(c.configured);
        std::int64_t at = 1000000;
        steps.answer(at);
        for (std::int64_t m : c.moves) steps.answer(at += m * kFrame);
        EXPECT_EQ(steps.step(), c.step);
    }
}

// What would put odd moves among the whole cycles does not: an answer that
// finds the position where it was, one that finds it gone back (a sink that
// rewound), a stream that stood still. A move off whole frames is no cycle.
TEST(ReadSteps, OnlyMovesOfWholeReadsCount) {
    ReadSteps steps(kFrame);
    steps.configured(880);
    std::int64_t at = 0;
    const auto moves = [&](std::initializer_list<std::int64_t> frames) {
        for (std::int64_t f : frames) steps.answer(at += f * kFrame);
    };
    moves({0, 300, 4096, 4608, 5120});
    ASSERT_EQ(steps.step(), 512u);
    moves({0, 0, -700, 300, 4608});
    EXPECT_EQ(steps.step(), 512u) << "a rewind marks anew";
    steps.restart();
    moves({1000, 200, 4096});
    EXPECT_EQ(steps.step(), 512u) << "after standing still, the first move is left out";
    steps.answer(at += 4096 * kFrame + 2);
    EXPECT_EQ(steps.step(), 880u) << "a move off whole frames";
}

// A graph changes its cycle when clients come and go: the step follows once
// the moves of the old cycle are gone, and a new run starts from the latency.
TEST(ReadSteps, FollowsAChangedCycleAndForgetsAtANewRun) {
    ReadSteps steps(kFrame);
    steps.configured(880);
    std::int64_t at = 0;
    steps.answer(at);
    steps.answer(at += 100 * kFrame);
    for (int i = 0; i < 20; ++i) steps.answer(at += (i % 2 ? 4352 : 4608) * kFrame);
    EXPECT_EQ(steps.step(), 256u);
    for (int i = 0; i < 15; ++i) steps.answer(at += (i % 2 ? 4608 : 4096) * kFrame);
    EXPECT_EQ(steps.step(), 256u) << "one move of the old cycle is still kept";
    steps.answer(at += 5120 * kFrame);
    EXPECT_EQ(steps.step(), 512u);
    steps.clear();
    for (int i = 0; i < 3; ++i) steps.answer(at += 4352 * kFrame);
    EXPECT_EQ(steps.step(), 880u);
}

}  // namespace
