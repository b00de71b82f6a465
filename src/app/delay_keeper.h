// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the delay from the microphone to the loudspeaker where the start of
// a run set it, by saying where each captured block goes.
//
// The first block of a run starts the output. It gets as much silence ahead
// of it as the run keeps queued ahead of a fresh block, less what it has
// aged since it was captured; a block older than that loses its start
// instead, or all of it. The output keeps time from then on, so a block that
// comes late (the pump was held up, the server delivered late) still plays
// in its own place, its late part dropped: the oldest sound is lost, and no
// delay stays behind.
//
// The delay can still move when the two devices run on clocks of their own,
// or when the capture device had to drop sound. So each block's delay is
// measured (what is queued ahead of it plus what was captured since its
// end) against what the start settled on, and a delay that has moved by
// more than the tolerance is put back: with silence when it has shrunk, by
// dropping the oldest sound when it has grown.
#pragma once

#include <cstdint>

namespace kadrelo::app {

struct BlockPlacement {
    std::int32_t silenceFrames = 0;  // put ahead of the block
    std::int32_t skipFrames = 0;     // dropped from its start; the whole block when it equals its length
};

class DelayKeeper {
public:
    // `leadFrames`: queued ahead of a fresh block; `toleranceFrames`: how far
    // the delay may wander (the servers' read positions come in steps) before
    // it is put back; `leastFrames`: a rest of a block shorter than this is
    // dropped with the rest (too short to start the output with).
    DelayKeeper(std::int32_t leadFrames, std::int32_t toleranceFrames, std::int32_t leastFrames);

    // Where the next block goes. `started`: the output has had sound since the
    // run began; `aheadFrames`: what is queued ahead of where the block would
    // go (below 0 when the output has played past it); `behindFrames`: what
    // was captured since the block's end.
    BlockPlacement place(bool started, std::int32_t aheadFrames, std::int32_t behindFrames, std::int32_t blockFrames);

    // The delay the run settled on, in frames beyond a block; 0 until then.
    std::int32_t settledFrames() const { return settled_ ? reference_ : 0; }

private:
    BlockPlacement fit(std::int32_t silence, std::int32_t skip, std::int32_t blockFrames);

    std::int32_t lead_;
    std::int32_t tolerance_;
    std::int32_t least_;
    std::int32_t blocks_ = 0;  // placed since the output started
    std::int64_t sum_ = 0;     // of the delays measured while settling
    bool settled_ = false;
    std::int32_t reference_ = 0;
    double smoothed_ = 0;           // the delay, smoothed over about 16 blocks
    std::int32_t skipPending_ = 0;  // still to drop, beyond the block that began it
};

}  // namespace kadrelo::app
