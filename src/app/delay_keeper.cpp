// SPDX-License-Identifier: GPL-3.0-or-later
#include "delay_keeper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kadrelo::app {
namespace {
constexpr double kSmoothing = 1.0 / 16;
}  // namespace

DelayKeeper::DelayKeeper(std::int32_t leadFrames, std::int32_t toleranceFrames, std::int32_t leastFrames,
                         std::int32_t trimFrames, std::int32_t settleFrames, std::int32_t blockScale)
    : lead_(leadFrames),
      wanted_(leadFrames),
      tolerance_(toleranceFrames),
      least_(leastFrames),
      trim_(trimFrames),
      lumpTolerance_(trimFrames),
      shortTrim_(trimFrames),
      shortTolerance_(toleranceFrames),
      settle_(settleFrames),
      scale_(std::max(blockScale, 1)) {}

BlockPlacement DelayKeeper::place(bool started, std::int32_t aheadFrames, std::int32_t behindFrames,
                                  std::int32_t blockFrames) {
    if (!started || !trimmed_) lead_ = wanted_;
    if (!started) {
        blocks_ = 0;
        smoothed_ = 0;
        recent_.fill(0);
        freshSlot_ = true;
        skipPending_ = 0;
        trimmed_ = false;
        const std::int32_t ahead = lead_ - behindFrames;
        return ahead >= 0 ? fit(ahead, 0, blockFrames) : fit(0, -ahead, blockFrames);
    }
    const BlockPlacement p = placeStarted(aheadFrames, behindFrames, blockFrames);
    const std::int32_t rest = aheadFrames + blockFrames - p.skipFrames;  // still to play when written
    // Not in the first moments, while the read position is not known well:
    // the server drops there only what is late in fact.
    if (blocks_ > kUnmeasuredBlocks * scale_ && p.silenceFrames == 0 && aheadFrames < 0 && p.skipFrames < blockFrames &&
        rest < std::max(least_, 2 * readStep_)) {
        return {blockFrames - p.skipFrames, blockFrames};
    }
    return p;
}

BlockPlacement DelayKeeper::placeStarted(std::int32_t aheadFrames, std::int32_t behindFrames,
                                         std::int32_t blockFrames) {
    if (++blocks_ <= kUnmeasuredBlocks * scale_) return fit(0, 0, blockFrames);
    if (skipPending_ > 0) return fit(0, skipPending_, blockFrames);
    if (trimmed_ && wanted_ - lead_ > lumpTolerance_) {
        const std::int32_t more = wanted_ - lead_;
        lead_ = wanted_;
        forget();
        return fit(more, 0, blockFrames);
    }
    // Each 40 ms keeps the tightest lead its blocks found: a server that
    // reads in cycles longer than a block finds a short block's lead
    // higher or lower by where in a cycle it came, and the sound breaks
    // where it is lowest.
    const std::int32_t moved = aheadFrames + behindFrames - lead_;
    std::int32_t& slot = recent_[static_cast<std::size_t>(blocks_ / scale_) % recent_.size()];
    slot = blocks_ % scale_ == 0 || freshSlot_ ? moved : std::min(slot, moved);
    freshSlot_ = false;
    if (blocks_ % scale_ == scale_ - 1) smoothed_ += (slot - smoothed_) * kSmoothing;
    // The typical lead: the median of the last five. With short blocks,
    // each of them is the least of two 40 ms in a row, so that an output
    // that reads in cycles shows its tightest phase in every one: a 4 ms
    // block meets a 256-frame cycle in the same phase again only after 64 ms.
    std::array<std::int32_t, 5> sorted = recent_;
    if (scale_ > 1) {
        for (std::size_t i = 0; i < sorted.size(); ++i)
            sorted[i] = std::min(recent_[i], recent_[(i + recent_.size() - 1) % recent_.size()]);
    }
    std::nth_element(sorted.begin(), sorted.begin() + 2, sorted.end());
    const std::int32_t typical = sorted[2];
    const auto everyOne = [&](auto beyond) { return std::all_of(recent_.begin(), recent_.end(), beyond); };
    if (!trimmed_) {
        if (blocks_ < kTrimmedAtBlock * scale_) return fit(0, 0, blockFrames);
        trimmed_ = true;
        if (typical > trim_ || typical < -shortTrim_) return putBack(typical, blockFrames);
        forget();
        return fit(0, 0, blockFrames);
    }
    // Set right again while settling, once every block since it was last
    // set right says so (those before were forgotten then).
    if (blocks_ <= kSettledAtBlock * scale_ && (everyOne([this](std::int32_t m) { return m < -settle_; }) ||
                                                everyOne([this](std::int32_t m) { return m > settle_; }))) {
        return putBack(typical, blockFrames);
    }
    // Moved: when every one of the last blocks says so, or most of them and
    // the smoothed lead too, which rides out blocks delivered late for a
    // while (they catch up). A server that stalls its output for a moment
    // (PipeWire does, while clients join) moves the lead for good at once;
    // it goes back within a few blocks.
    // A lead short in every one of the last 40 ms by more than the short
    // tolerance is put back too: with a margin smaller than the tolerance
    // the sound would break at its tightest phase again and again.
    const bool shrank =
        (typical < -tolerance_ &&
         (smoothed_ < -tolerance_ || everyOne([this](std::int32_t m) { return m < -tolerance_; }))) ||
        (typical < -shortTolerance_ && everyOne([this](std::int32_t m) { return m < -shortTolerance_; }));
    const bool grew =
        typical > tolerance_ && (smoothed_ > tolerance_ || everyOne([this](std::int32_t m) { return m > tolerance_; }));
    return shrank || grew ? putBack(typical, blockFrames) : fit(0, 0, blockFrames);
}

// A lead that shrank gets the silence it lacks, one that grew loses the
// oldest sound.
BlockPlacement DelayKeeper::putBack(std::int32_t moved, std::int32_t blockFrames) {
    forget();
    return moved < 0 ? fit(-moved, 0, blockFrames) : fit(0, moved, blockFrames);
}

// Once put back, the leads measured before say nothing any more.
void DelayKeeper::forget() {
    recent_.fill(0);
    smoothed_ = 0;
    freshSlot_ = true;
}

// A skip longer than the block goes on into the next ones.
BlockPlacement DelayKeeper::fit(std::int32_t silence, std::int32_t skip, std::int32_t blockFrames) {
    skipPending_ = std::max(0, skip - blockFrames);
    if (skip > 0 && blockFrames - skip <= least_) return {silence, blockFrames};
    return {silence, skip};
}

}  // namespace kadrelo::app
