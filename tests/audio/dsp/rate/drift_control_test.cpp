// SPDX-License-Identifier: GPL-3.0-or-later
// The drift control against a model of the path: a queue that grows by the
// clocks' difference, less the speed the control asks for, measured as a
// server tells it: in steps of 256 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "audio/dsp/rate/drift_control.h"

using kadrelo::audio::dsp::DriftControl;

namespace {

constexpr std::int32_t kRate = 44000;
constexpr std::int32_t kBlock = 176;
constexpr double kMs = kRate / 1000.0;

struct Path {
    double drift;                 // the capture clock's lead over the output's, a fraction
    double queue = 40 * kMs / 4;  // frames, true
    double played = 0;            // the output's position, frames

    // One block: the control looks at the queue as measured, then the
    // output plays a block's time while the block arrives.
    void step(DriftControl& control) {
        const double told = std::floor(played / 256) * 256;  // the position as told
        control.observe(static_cast<std::int32_t>(std::lround(queue + (played - told))));
        queue += kBlock * (drift - control.speedPpm() * 1e-6);
        played += kBlock;
    }
};

TEST(DriftControl, ClocksThatAgreeLeaveTheSoundAlone) {
    DriftControl control(kBlock, kRate);
    Path path{0};
    for (int b = 0; b < 250 * 600; ++b) path.step(control);  // 10 minutes
    EXPECT_FALSE(control.engaged());
    EXPECT_EQ(control.speedPpm(), 0);
}

// Either way, and by a clock difference from small to the most there is:
// within 2 ms from 10 s on up to the 200 ppm of real clocks, a little more
// at five times that.
TEST(DriftControl, HoldsTheQueueAtItsReferenceAndFindsTheClocksDifference) {
    struct Case {
        double ppm;
        double withinMs;
    };
    for (const auto [ppm, withinMs] : {Case{200, 2}, Case{-200, 2}, Case{50, 2}, Case{-1000, 3}}) {
        DriftControl control(kBlock, kRate);
        Path path{ppm * 1e-6};
        std::vector<double> queues;
        for (int b = 0; b < 250 * 120; ++b) {  // 2 minutes
            queues.push_back(path.queue);
            path.step(control);
        }
        // The reference: the queue's mean over two seconds, 9 s in.
        const double start = std::accumulate(queues.begin() + 2250, queues.begin() + 2750, 0.0) / 500;
        double worst = 0;
        for (auto q = queues.begin() + 2500; q != queues.end(); ++q) worst = std::max(worst, std::abs(*q - start));
        EXPECT_TRUE(control.engaged()) << ppm;
        EXPECT_LT(worst, withinMs * kMs) << ppm << " ppm, from 10 s on";
        EXPECT_NEAR(control.differencePpm(), ppm, 3) << "found the clocks' difference";
        EXPECT_NEAR(control.speedPpm(), ppm, 40) << "and plays at about that speed";
        EXPECT_NEAR(path.queue, start, 0.3 * kMs) << ppm << " ppm, at the end";
    }
}

// A queue put back on purpose (a block dropped) is the new reference: the
// control does not pull it back to where it was, and keeps its speed.
TEST(DriftControl, ARebaseTakesTheQueueWhereItIsNow) {
    DriftControl control(kBlock, kRate);
    Path path{300e-6};
    for (int b = 0; b < 250 * 60; ++b) path.step(control);
    const double found = control.differencePpm();
    path.queue -= 10 * kMs;
    control.rebase();
    const double after = path.queue;
    for (int b = 0; b < 250 * 30; ++b) path.step(control);
    EXPECT_NEAR(path.queue, after, 1.5 * kMs);
    EXPECT_NEAR(control.differencePpm(), found, 10);

    control.reset();
    EXPECT_FALSE(control.engaged());
    EXPECT_EQ(control.speedPpm(), 0);
}

}  // namespace
