// SPDX-License-Identifier: GPL-3.0-or-later
// One notch: deep at its frequency, narrow, and silent as it moves.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/howl/notch.h"

using kadrelo::audio::dsp::Notch;

namespace {

constexpr double kRate = 44000;

// The level, in dB, at which a sine of `hz` leaves a notch at 1000 Hz held at `gain`.
double levelThrough(double hz, double gain) {
    Notch notch(1000, kRate, 1);
    notch.moveTo(gain, 1);
    double in = 0, out = 0;
    for (int i = 0; i < 44000; ++i) {
        float x = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kRate));
        const float original = x;
        notch.apply(&x);
        if (i >= 22000) {  // once it has settled
            in += original * original;
            out += x * x;
        }
    }
    return 10 * std::log10(out / in);
}

TEST(Notch, IsDeepAtItsFrequencyAndATenthOfAnOctaveWide) {
    EXPECT_NEAR(levelThrough(1000, std::pow(10.0, -24 / 20.0)), -24, 0.3);
    EXPECT_NEAR(levelThrough(1000, std::pow(10.0, -6 / 20.0)), -6, 0.2);
    // Full depth: half the power a twentieth of an octave either side.
    EXPECT_NEAR(levelThrough(1000 * std::pow(2.0, 0.05), 0), -3, 0.3);
    EXPECT_NEAR(levelThrough(1000 * std::pow(2.0, -0.05), 0), -3, 0.3);
    // Away from it the sound keeps its level.
    for (const double hz : {500.0, 1250.0, 2000.0, 8000.0}) EXPECT_NEAR(levelThrough(hz, 0.063), 0, 0.5) << hz;
}

// A sine an octave away while the notch appears, deepens and lifts: a
// sine's next sample follows from the two before it, and what breaks that
// stays below -60 dBFS. A jump of depth in one sample breaks it by far more.
double worstBreak(int rampFrames) {
    Notch notch(1000, kRate, 1);
    const double twoCos = 2 * std::cos(2 * std::numbers::pi * 2000 / kRate);
    std::vector<double> y;
    double worst = 0;
    for (int i = 0; i < 44000 * 2; ++i) {
        if (i == 4400) notch.moveTo(std::pow(10.0, -6 / 20.0), rampFrames);    // appears
        if (i == 22000) notch.moveTo(std::pow(10.0, -24 / 20.0), rampFrames);  // deepens
        if (i == 44000) notch.moveTo(1, rampFrames);                           // lifts
        float x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2000 * i / kRate));
        notch.apply(&x);
        y.push_back(x);
        if (y.size() >= 3) {
            const std::size_t n = y.size() - 1;
            worst = std::max(worst, std::abs(y[n] - twoCos * y[n - 1] + y[n - 2]));
        }
    }
    return 20 * std::log10(worst);
}

TEST(Notch, NeverClicks) {
    EXPECT_LT(worstBreak(880), -60) << "dBFS, depth changes spread over 20 ms";
    EXPECT_GT(worstBreak(1), -60) << "dBFS, the measure hears a jump";
}

TEST(Notch, OutOfTheSoundOnceLifted) {
    Notch notch(3000, kRate, 2);
    EXPECT_TRUE(notch.idle());
    notch.moveTo(0.5, 10);
    EXPECT_FALSE(notch.idle());
    float frame[2] = {0.25f, -0.25f};
    for (int i = 0; i < 10; ++i) notch.apply(frame);
    EXPECT_DOUBLE_EQ(notch.gain(), 0.5);
    notch.moveTo(1, 10);
    for (int i = 0; i < 10; ++i) notch.apply(frame);
    EXPECT_TRUE(notch.idle());
}

}  // namespace
