// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/gain_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Independent of the floating-point rounding: the float gain is an integer
// mantissa times a power of two, so the product is an exact integer ratio
// rounded here with integer arithmetic.
std::int16_t reference(std::int16_t x, float gain) {
    int exponent = 0;
    // frexp gives a fraction from 0.5 up to 1 and a power of two. A float has 24 significant bits,
    // so fraction times 2^24 is a whole number and the cast loses nothing. Gain 1.0 gives fraction
    // 0.5, exponent 1, mantissa 2^23 and, below, shift 23.
    double fraction = std::frexp(static_cast<double>(gain), &exponent);
    auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 24));
    std::int64_t product = static_cast<std::int64_t>(x) * mantissa;
    int shift = 24 - exponent;
    std::int64_t y;
    if (shift <= 0) {
        y = product * (std::int64_t{1} << -shift);
    } else {
        std::int64_t unit = std::int64_t{1} << shift;
        // Division truncates towards zero, so negative products are rounded up in magnitude to get
        // the floor, which keeps r between 0 and unit - 1. For -3 at gain 0.5 the exact value is
        // -1.5: q is -2 and r is exactly half.
        std::int64_t q = product >= 0 ? product / unit : -((-product + unit - 1) / unit);  // floor
        std::int64_t r = product - q * unit;
        std::int64_t half = unit / 2;
        // Ties go to the even neighbour: 2.5 has q = 2 and stays, 3.5 has q = 3 and becomes 4.
        if (r > half || (r == half && (q & 1) != 0)) ++q;
        y = q;
    }
    // Clipping comes after rounding, so the limits apply to the final whole number.
    if (y > 32767) y = 32767;
    if (y < -32768) y = -32768;
    return static_cast<std::int16_t>(y);
}

TEST(GainStage, GainFollowsTheScrollValueInEighthOctaves) {
    EXPECT_EQ(kadrelo::app::gainForScroll(0), 1.0f);
    EXPECT_EQ(kadrelo::app::gainForScroll(8), 2.0f);
    EXPECT_EQ(kadrelo::app::gainForScroll(-8), 0.5f);
    EXPECT_EQ(kadrelo::app::gainForScroll(24), 8.0f);
    EXPECT_EQ(kadrelo::app::gainForScroll(-24), 0.125f);
    // One step is the eighth root of two. The comparison is exact, to the last bit of the float.
    EXPECT_EQ(kadrelo::app::gainForScroll(1), 1.0905077f);
}

TEST(GainStage, ReadOutShowsThreeDecimals) {
    EXPECT_EQ(kadrelo::app::gainReadout(kadrelo::app::gainForScroll(0)), QStringLiteral("扩音倍数:1.000"));
    EXPECT_EQ(kadrelo::app::gainReadout(kadrelo::app::gainForScroll(1)), QStringLiteral("扩音倍数:1.091"));
    EXPECT_EQ(kadrelo::app::gainReadout(kadrelo::app::gainForScroll(-24)), QStringLiteral("扩音倍数:0.125"));
    EXPECT_EQ(kadrelo::app::gainReadout(kadrelo::app::gainForScroll(24)), QStringLiteral("扩音倍数:8.000"));
}

TEST(GainStage, RoundsHalfToEvenAndClips) {
    struct Case {
        int scroll;
        std::int16_t in, out;
    };
    // 4095 at gain 8 is 32760 and still fits, while -4096 lands exactly on -32768.
    const Case cases[] = {{8, 1000, 2000}, {8, 20000, 32767},   {8, -20000, -32768}, {-8, 3, 2},
                          {-8, 5, 2},      {-8, 7, 4},          {-8, -3, -2},        {-16, 1, 0},
                          {-16, 3, 1},     {24, -4096, -32768}, {24, 4095, 32760},   {0, -32768, -32768}};
    for (const auto& c : cases) {
        std::int16_t s = c.in;
        kadrelo::app::applyGain(&s, 1, kadrelo::app::gainForScroll(static_cast<std::int16_t>(c.scroll)));
        EXPECT_EQ(s, c.out) << "scroll " << c.scroll << ", sample " << c.in;
    }
}

TEST(GainStage, EveryScrollValueAndEverySampleMatchesTheReference) {
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i - 32768);
    for (int v = -24; v <= 24; ++v) {
        float gain = kadrelo::app::gainForScroll(static_cast<std::int16_t>(v));
        std::vector<std::int16_t> samples = all;
        kadrelo::app::applyGain(samples.data(), samples.size(), gain);
        int mismatches = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The counter goes up only on a mismatch, so all are counted but just the first three
            // are printed.
            if (samples[i] != reference(all[i], gain) && mismatches++ < 3) {
                ADD_FAILURE() << "scroll " << v << ", sample " << all[i] << ": " << samples[i] << " instead of "
                              << reference(all[i], gain);
            }
        }
        EXPECT_EQ(mismatches, 0) << "scroll " << v;
    }
}

}  // namespace
