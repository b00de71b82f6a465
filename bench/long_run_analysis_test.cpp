// SPDX-License-Identifier: GPL-3.0-or-later
// The tone-break finder on made-up recordings with known faults.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "long_run_analysis.h"

namespace {

constexpr double kRate = 44000.0;
constexpr double kFrequency = 440.37;

// `seconds` of the tone in stereo between half-second silences, the frames
// of `drop` left out.
std::vector<std::int16_t> tone(double seconds, std::size_t dropAt = 0, std::size_t drop = 0, double ppm = 0) {
    std::vector<std::int16_t> s(44000, 0);
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t n = 0; n < frames; ++n) {
        if (n >= dropAt && n < dropAt + drop) continue;
        const auto v = static_cast<std::int16_t>(
            std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * kFrequency * (1 + ppm * 1e-6) / kRate *
                                           static_cast<double>(n))));
        s.push_back(v);
        s.push_back(v);
    }
    s.resize(s.size() + 44000, 0);
    return s;
}

std::size_t breaks(const std::vector<std::int16_t>& s) {
    return kadrelo::bench::findToneBreaks(s, 2, kFrequency, kRate).breaks.size();
}

TEST(LongRunAnalysis, CleanToneHasNoBreakAndItsSpanIsFound) {
    auto s = tone(3.0);
    const auto r = kadrelo::bench::findToneBreaks(s, 2, kFrequency, kRate);
    EXPECT_TRUE(r.breaks.empty());
    EXPECT_NEAR(static_cast<double>(r.lastFrame - r.firstFrame), 3.0 * kRate, 200.0);
}

TEST(LongRunAnalysis, EachKindOfFaultCountsAsOneBreak) {
    // A gap of silence inside the tone, as an underflow plays it.
    auto gap = tone(3.0);
    std::fill(gap.begin() + 2 * 80000, gap.begin() + 2 * 81760, 0);
    EXPECT_EQ(breaks(gap), 1u);

    // A lost block of sound: the tone jumps on.
    EXPECT_EQ(breaks(tone(3.0, 60000, 1760)), 1u);

    // One frame lost right at a crest, where the samples hardly change.
    const double period = kRate / kFrequency;
    const auto crest = static_cast<std::size_t>(std::lround(period * (std::floor(70000 / period) + 0.25)));
    EXPECT_EQ(breaks(tone(3.0, crest, 1)), 1u);

    // A click: one sample off.
    auto click = tone(3.0);
    click[2 * 90000] = static_cast<std::int16_t>(click[2 * 90000] + 2000);
    EXPECT_EQ(breaks(click), 1u);
}

// Resampled to follow drifting clocks, the tone's pitch is off by a few
// hundred ppm: no break; a frame lost at a crest still is one.
TEST(LongRunAnalysis, AToneOffByAFewHundredPpmBreaksOnlyWhereAFrameIsLost) {
    for (const double ppm : {-500.0, 220.0}) {
        EXPECT_EQ(breaks(tone(4.0, 0, 0, ppm)), 0u) << ppm;
        EXPECT_EQ(breaks(tone(4.0, 100000, 3, ppm)), 1u) << ppm;
    }
}

TEST(LongRunAnalysis, TwoFaultsFarApartAreTwoBreaks) {
    auto s = tone(4.0, 50000, 300);
    std::fill(s.begin() + 2 * 120000, s.begin() + 2 * 121000, 0);
    EXPECT_EQ(breaks(s), 2u);
}

}  // namespace
