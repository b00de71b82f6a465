// SPDX-License-Identifier: GPL-3.0-or-later
// The newest captured block, handed from the sound thread to the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/latest_block.h"

using kadrelo::app::LatestBlock;

namespace {

// Checks the hand-over from a writer, which fills back() and calls publish(), to a reader, which
// calls take() and looks at front() when that returns true. The first test walks through the
// states in one thread; the second runs both sides at once and looks for mixed or out-of-order
// blocks. Each block holds one repeated value, so a single differing sample shows that two blocks
// were mixed.
void fill(LatestBlock& latest, std::size_t n, std::int16_t value) { std::fill_n(latest.back(), n, value); }

TEST(LatestBlock, TheReaderTakesTheNewestBlockOnce) {
    LatestBlock latest;
    latest.reset(4);
    EXPECT_FALSE(latest.take()) << "nothing published yet";
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(4, 0)) << "silence until then";

    fill(latest, 4, 1);
    latest.publish();
    fill(latest, 4, 2);
    latest.publish();
    ASSERT_TRUE(latest.take());
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(4, 2)) << "the newest of two";
    EXPECT_FALSE(latest.take()) << "taken already";
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(4, 2)) << "and still shown";

    fill(latest, 4, 3);
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(4, 2)) << "a block being written is not seen";
    latest.publish();
    ASSERT_TRUE(latest.take());
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(4, 3));

    latest.reset(6);
    EXPECT_FALSE(latest.take());
    EXPECT_EQ(latest.front(), std::vector<std::int16_t>(6, 0)) << "a reset shows silence of the new size";
}

// A writer that never waits and a reader that looks whenever it likes: every
// block taken is whole, and the blocks come newer and newer.
TEST(LatestBlock, BlocksTakenWhileTheWriterGoesOnAreWholeAndInOrder) {
    constexpr std::size_t kSamples = 512;
    constexpr int kBlocks = 20000;
    LatestBlock latest;
    latest.reset(kSamples);
    std::thread writer([&] {
        for (int i = 1; i <= kBlocks; ++i) {
            // With 20000 blocks the remainder never wraps: the values rise from 1 to 20000, fit in
            // 16 bits and can be compared for order.
            fill(latest, kSamples, static_cast<std::int16_t>(i % 30000));
            latest.publish();
        }
    });
    int taken = 0, torn = 0, backwards = 0;
    std::int16_t last = 0;
    bool done = false;
    // The reader may miss blocks, so it stops on the last value, not on a count. That works only
    // because the final block stays available until it is taken.
    while (!done) {
        if (!latest.take()) {
            std::this_thread::yield();
            continue;
        }
        const auto& block = latest.front();
        ++taken;
        if (std::any_of(block.begin(), block.end(), [&](std::int16_t v) { return v != block[0]; })) ++torn;
        if (block[0] < last) ++backwards;
        last = block[0];
        done = block[0] == kBlocks % 30000;
    }
    writer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
}

}  // namespace
