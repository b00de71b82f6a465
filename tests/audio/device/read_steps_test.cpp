// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device/read_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kadrelo::audio::ReadSteps;

// How far the read position moved between answers about 100 ms apart, and
// what the server set the stream up with: the step is the cycle that every
// move is made of, at most that latency, and the latency where the moves
// share no cycle.
TEST(ReadSteps, TheStepIsTheCycleEveryMoveIsMadeOf) {
    struct Case {
        const char* what;
        std::uint32_t configured;
        std::vector<std::uint64_t> moves;
        std::uint32_t step;
    };
    for (const Case& c : {
             Case{"a PulseAudio null sink's 20 ms reads", 880, {3520, 4400, 5280, 4400}, 880},
             Case{"a PipeWire graph of 512-frame cycles", 880, {4096, 4608, 5120, 4608}, 512},
             Case{"a graph of 256-frame cycles", 880, {4352, 4608, 3840, 4352}, 256},
             Case{"moves of any size: a sink that reads what the time says", 880, {4400, 4403, 3521, 4399}, 880},
             Case{"cycles longer than the latency: no more than it", 880, {4096, 5120, 4096}, 880},
             Case{"moves that happen to share more than the read", 880, {3520, 5280, 3520}, 880},
             Case{"too few moves to tell", 880, {4096, 4608}, 880},
             Case{"nothing known", 0, {}, 0},
             Case{"moves alone", 0, {4096, 4608, 5120}, 512},
         }) {
        SCOPED_TRACE(c.what);
        ReadSteps steps;
        steps.configured(c.configured);
        for (std::uint64_t m : c.moves) steps.moved(m);
        EXPECT_EQ(steps.step(), c.step);
    }
}

// A graph changes its cycle when clients come and go: the step follows once
// the moves of the old cycle are gone, and a new run starts from nothing.
TEST(ReadSteps, FollowsAChangedCycleAndForgetsAtANewRun) {
    ReadSteps steps;
    steps.configured(880);
    for (int i = 0; i < 20; ++i) steps.moved(i % 2 ? 4352 : 4608);
    EXPECT_EQ(steps.step(), 256u);
    for (int i = 0; i < 15; ++i) steps.moved(i % 2 ? 4608 : 4096);
    EXPECT_EQ(steps.step(), 256u) << "one move of the old cycle is still kept";
    steps.moved(5120);
    EXPECT_EQ(steps.step(), 512u);
    steps.clear();
    steps.moved(4352);
    steps.moved(4608);
    EXPECT_EQ(steps.step(), 880u);
}

}  // namespace
