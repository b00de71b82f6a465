// SPDX-License-Identifier: GPL-3.0-or-later
// The rate adjuster passes sound untouched until engaged, engages without a
// seam, and plays at the speed it is told.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/rate/rate_adjuster.h"

using kadrelo::audio::dsp::RateAdjuster;

namespace {

constexpr std::int32_t kRate = 44000;
constexpr std::int32_t kBlock = 176;

// Stereo: a sine on the left, its negative on the right.
double sine(double frame, double hz = 1000, double amplitude = 8000) {
    return amplitude * std::sin(2 * std::numbers::pi * hz * frame / kRate);
}
std::vector<std::int16_t> sineBlock(std::int64_t first, std::int32_t frames) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(frames) * 2);
    for (std::int32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(sine(static_cast<double>(first + i))));
        block[static_cast<std::size_t>(2 * i)] = v;
        block[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(-v);
    }
    return block;
}

// Runs `blocks` sine blocks through, engaging before block `engageAt`
// (never when negative), and returns everything that came out.
// `expected`, when given, sums the frames that the speeds applied make of each block.
std::vector<std::int16_t> runSine(RateAdjuster& adjuster, int blocks, int engageAt, std::int32_t ppm = 0,
                                  double* expected = nullptr) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(RateAdjuster::outCapacity(kBlock)) * 2);
    adjuster.speed(ppm);
    for (int b = 0; b < blocks; ++b) {
        if (b == engageAt) adjuster.engage();
        const auto in = sineBlock(static_cast<std::int64_t>(b) * kBlock, kBlock);
        const std::int32_t made = adjuster.process(in.data(), kBlock, buffer.data());
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * made);
        if (expected != nullptr) *expected += kBlock / (1 + adjuster.currentPpm() * 1e-6);
    }
    return out;
}

TEST(RateAdjuster, PassesEveryFrameBitForBitUntilEngaged) {
    RateAdjuster adjuster(2, kRate);
    adjuster.speed(500);  // a speed alone engages nothing
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> out(static_cast<std::size_t>(RateAdjuster::outCapacity(300)) * 2);
    for (const std::int32_t frames : {176, 1, 23, 300, 0, 176}) {
        std::vector<std::int16_t> in(static_cast<std::size_t>(frames) * 2);
        for (auto& v : in) v = static_cast<std::int16_t>(sample(random));
        ASSERT_EQ(adjuster.process(in.data(), frames, out.data()), frames);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << frames << " frames";
    }
    EXPECT_FALSE(adjuster.engaged());
    EXPECT_EQ(adjuster.latency(), 0);
}

// Engaged in the middle of a sine, the output goes on with the same sine:
// one block comes out shorter by the look-ahead, once, and every frame
// after lies where it belongs, within the filter's small error.
TEST(RateAdjuster, EngagesWithoutASeam) {
    for (const int engageAt : {1, 5}) {
        RateAdjuster adjuster(2, kRate);
        const auto out = runSine(adjuster, 40, engageAt);
        ASSERT_TRUE(adjuster.engaged());
        EXPECT_GT(adjuster.latency(), 0);
        EXPECT_LT(adjuster.latency(), kRate / 1000) << "under a millisecond";
        ASSERT_EQ(out.size() / 2, static_cast<std::size_t>(40 * kBlock - adjuster.latency()));
        double worst = 0;
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            const double want = sine(static_cast<double>(i));
            worst = std::max(worst, std::abs(out[2 * i] - want));
            ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << "the channels stay apart, frame " << i;
        }
        EXPECT_LT(worst, 40) << "of an 8000 sine, engaged at block " << engageAt;
    }
}

// Over ten seconds the speed glides to the one asked for, 30 ppm a tenth
// of a second at most; the frames that come out tell the speeds, and the
// sound stays a clean sine whose pitch moves by that much: nothing dropped,
// nothing repeated.
TEST(RateAdjuster, PlaysAtTheSpeedItIsTold) {
    for (const std::int32_t ppm : {1000, -1000, 200, -2000}) {
        RateAdjuster adjuster(2, kRate);
        constexpr int kBlocks = 2500;  // 10 s
        double expected = 0;
        const auto first = runSine(adjuster, 25, 0, ppm, &expected);
        EXPECT_LE(std::abs(adjuster.currentPpm()), 31) << "a tenth of a second in, one glide step";
        const auto out = runSine(adjuster, kBlocks, -1, ppm, &expected);
        ASSERT_NEAR(adjuster.currentPpm(), ppm, 8) << "in steps of 15 ppm";
        expected -= adjuster.latency();  // the look-ahead stays in
        EXPECT_NEAR(static_cast<double>((first.size() + out.size()) / 2), expected, 2) << ppm << " ppm";
        // A sine's next sample follows from the two before it; a frame
        // dropped or repeated breaks that by hundreds. (Past the first
        // frames, where the sine begins from nothing.)
        const double twoCos = 2 * std::cos(2 * std::numbers::pi * 1000 / kRate);
        double worst = 0;
        for (std::size_t i = 64; i < out.size() / 2; ++i)
            worst = std::max(worst, std::abs(out[2 * i] - twoCos * out[2 * i - 2] + out[2 * i - 4]));
        EXPECT_LT(worst, 20) << ppm << " ppm";
    }
}

// Speeds that change every 100 ms, for a minute, a little or through zero
// and back over the whole range: every change takes effect (the frames out
// follow the speeds applied), and the sine stays clean.
TEST(RateAdjuster, FollowsASpeedThatKeepsChanging) {
    struct Case {
        const char* name;
        std::int32_t (*speed)(int block);
        double slackFrames;  // how far the frames out may lie from the speeds'
    };
    const Case cases[] = {
        {"as the control wavers", [](int b) { return 200 + 40 * ((b / 25) % 2); }, 3},
        {"sweeping through zero",
         [](int b) { return static_cast<std::int32_t>(std::lround(1500 * std::sin(b * 0.003))); }, 600},
    };
    const double twoCos = 2 * std::cos(2 * std::numbers::pi * 1000 / kRate);
    for (const Case& c : cases) {
        RateAdjuster adjuster(2, kRate);
        adjuster.engage();
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(RateAdjuster::outCapacity(kBlock)) * 2);
        double expected = -adjuster.latency();
        std::int64_t made = 0;
        double worst = 0;
        std::int16_t last = 0, before = 0;
        for (int b = 0; b < 250 * 60; ++b) {
            adjuster.speed(c.speed(b));
            const auto in = sineBlock(static_cast<std::int64_t>(b) * kBlock, kBlock);
            const std::int32_t n = adjuster.process(in.data(), kBlock, buffer.data());
            expected += kBlock / (1 + adjuster.currentPpm() * 1e-6);
            for (std::int32_t i = 0; i < n; ++i, ++made) {
                const std::int16_t v = buffer[static_cast<std::size_t>(2 * i)];
                if (made >= 64) worst = std::max(worst, std::abs(v - twoCos * last + before));
                before = last;
                last = v;
            }
        }
        EXPECT_NEAR(static_cast<double>(made), expected, c.slackFrames) << c.name;
        EXPECT_LT(worst, 20) << c.name;
    }
}

TEST(RateAdjuster, ResetPassesFramesAsTheyAreAgain) {
    RateAdjuster adjuster(2, kRate);
    runSine(adjuster, 50, 0, 1500);
    adjuster.reset();
    EXPECT_FALSE(adjuster.engaged());
    EXPECT_EQ(adjuster.currentPpm(), 0);
    const auto in = sineBlock(0, kBlock);
    std::vector<std::int16_t> out(static_cast<std::size_t>(RateAdjuster::outCapacity(kBlock)) * 2);
    ASSERT_EQ(adjuster.process(in.data(), kBlock, out.data()), kBlock);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
}

}  // namespace
