// SPDX-License-Identifier: GPL-3.0-or-later
// Where the samples of a block land on a waveform view, on numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/waveform_points.h"

namespace {

using kadrelo::app::WaveformPoints;

constexpr std::int32_t kValues = 1760;  // drawn values of a 3520-value block

struct LevelCase {
    std::int16_t value;
    std::int32_t height;
    int y;
};

TEST(WaveformPoints, EveryValueOfABlockLandsOnItsRow) {
    // 108.5 and 109.5 round to the even row; 32767 sits at the very top and
    // -32768 at the very bottom, as the divisor is 65535.
    const LevelCase cases[] = {
        {0, 217, 108},      {0, 232, 116},    {0, 219, 110},      {32767, 217, 0}, {32767, 232, 0}, {-32768, 217, 217},
        {-32768, 232, 232}, {16000, 217, 56}, {-16000, 232, 173}, {1, 217, 108},   {-1, 217, 109},
    };
    for (const LevelCase& c : cases) {
        const std::vector<std::int16_t> block(3520, c.value);
        const QPolygon points = WaveformPoints(block, kValues, 257, c.height);
        ASSERT_EQ(points.size(), kValues);
        for (const QPoint& p : points) {
            ASSERT_EQ(p.y(), c.y) << "value " << c.value << ", height " << c.height;
        }
    }
}

TEST(WaveformPoints, TimeRunsOverTheWidthInTruncatedSteps) {
    const std::vector<std::int16_t> block(3520, 0);
    for (std::int32_t width : {257, 456, 1760}) {
        const QPolygon points = WaveformPoints(block, kValues, width, 217);
        EXPECT_EQ(points.front().x(), 0);
        EXPECT_EQ(points.back().x(), width - 1) << "width " << width;
        for (int i = 1; i < points.size(); ++i) {
            ASSERT_GE(points[i].x(), points[i - 1].x()) << "width " << width << ", point " << i;
        }
    }
    // Fewer values than pixels: the x of i is (width * i) / n, cut down.
    const QPolygon few = WaveformPoints(block, 4, 10, 217);
    ASSERT_EQ(few.size(), 4);
    EXPECT_EQ(few[1].x(), 2);
    EXPECT_EQ(few[2].x(), 5);
    EXPECT_EQ(few[3].x(), 7);
    // 257 * 7 / 1760 is 1.02: several values share one column.
    EXPECT_EQ(WaveformPoints(block, kValues, 257, 217)[7].x(), 1);
    // Every x against the formula, for surfaces narrower and wider than n.
    for (std::int32_t width : {0, 1, 7, 253, 257, 456, 1759, 1760, 1761, 5000}) {
        for (std::int32_t n : {1, 3, 1760}) {
            const QPolygon points = WaveformPoints(block, n, width, 217);
            for (std::int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(points[i].x(), static_cast<std::int64_t>(width) * i / n)
                    << width << " / " << n << " at " << i;
            }
        }
    }
}

TEST(WaveformPoints, ASignalOnTheLeftChannelOnlyDrawsAComb) {
    std::vector<std::int16_t> block(3520, 0);
    for (std::size_t i = 0; i < block.size(); i += 2)
        block[i] = static_cast<std::int16_t>(i % 400 < 200 ? 20000 : -20000);
    const QPolygon points = WaveformPoints(block, kValues, 257, 217);
    ASSERT_EQ(points.size(), kValues);
    for (int i = 0; i < points.size(); ++i) {
        if (i % 2 == 1) {
            ASSERT_EQ(points[i].y(), 108) << "right-channel point " << i;
        } else {
            ASSERT_EQ(points[i].y(), i % 400 < 200 ? 42 : 175) << "left-channel point " << i;
        }
    }
}

TEST(WaveformPoints, OnlyTheFirstNValuesAreDrawn) {
    std::vector<std::int16_t> block(3520, 0);
    block[kValues] = 32767;  // the first value past n
    const QPolygon points = WaveformPoints(block, kValues, 257, 217);
    ASSERT_EQ(points.size(), kValues);
    EXPECT_EQ(points.back().y(), 108);
    // A block shorter than n gives the points it has, on n's time axis; none
    // at all for an empty block or n = 0.
    const std::vector<std::int16_t> shortBlock(10, 0);
    const QPolygon partial = WaveformPoints(shortBlock, 20, 200, 217);
    ASSERT_EQ(partial.size(), 10);
    EXPECT_EQ(partial.back().x(), 90);
    EXPECT_TRUE(WaveformPoints({}, kValues, 257, 217).isEmpty());
    EXPECT_TRUE(WaveformPoints(block, 0, 257, 217).isEmpty());
}

}  // namespace
