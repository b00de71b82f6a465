// SPDX-License-Identifier: GPL-3.0-or-later
#include "delay_keeper.h"

#include <algorithm>
#include <cmath>

namespace kadrelo::app {
namespace {
// The first blocks after the start are left out of the reference: the
// output's read position is known only once the server has first answered.
constexpr std::int32_t kSettleFrom = 5;
constexpr std::int32_t kSettleUntil = 25;  // a second of blocks
constexpr double kSmoothing = 1.0 / 16;
}  // namespace

DelayKeeper::DelayKeeper(std::int32_t leadFrames, std::int32_t toleranceFrames, std::int32_t leastFrames)
    : lead_(leadFrames), tolerance_(toleranceFrames), least_(leastFrames) {}

BlockPlacement DelayKeeper::place(bool started, std::int32_t aheadFrames, std::int32_t behindFrames,
                                  std::int32_t blockFrames) {
    if (!started) {
        blocks_ = 0;
        sum_ = 0;
        settled_ = false;
        skipPending_ = 0;
        const std::int32_t ahead = lead_ - behindFrames;
        return ahead >= 0 ? fit(ahead, 0, blockFrames) : fit(0, -ahead, blockFrames);
    }
    const std::int32_t delay = aheadFrames + behindFrames;
    ++blocks_;
    if (!settled_) {
        if (blocks_ > kSettleFrom) sum_ += delay;
        if (blocks_ == kSettleUntil) {
            reference_ = static_cast<std::int32_t>(sum_ / (kSettleUntil - kSettleFrom));
            smoothed_ = reference_;
            settled_ = true;
        }
        return fit(0, 0, blockFrames);
    }
    if (skipPending_ > 0) return fit(0, skipPending_, blockFrames);
    smoothed_ += (delay - smoothed_) * kSmoothing;
    const auto moved = static_cast<std::int32_t>(std::lround(smoothed_)) - reference_;
    if (std::abs(moved) <= tolerance_) return fit(0, 0, blockFrames);
    smoothed_ = reference_;
    return moved < 0 ? fit(-moved, 0, blockFrames) : fit(0, moved, blockFrames);
}

// A skip longer than the block goes on into the next ones.
BlockPlacement DelayKeeper::fit(std::int32_t silence, std::int32_t skip, std::int32_t blockFrames) {
    skipPending_ = std::max(0, skip - blockFrames);
    if (skip > 0 && blockFrames - skip <= least_) {
        skipPending_ = std::max(0, skip - blockFrames);
        return {silence, blockFrames};
    }
    return {silence, skip};
}

}  // namespace kadrelo::app
