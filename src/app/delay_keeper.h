// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the delay from the microphone to the loudspeaker where the start of
// a run set it, by saying where each captured block goes.
//
// The first block of a run starts the output. It gets as much silence ahead
// of it as the run keeps queued ahead of a fresh block (the lead), less what
// it has aged since it was captured; a block older than that loses its
// start instead, or all of it. The output keeps time from then on, so a
// block that comes late (the pump was held up, the server delivered late)
// still plays in its own place, its late part dropped: the oldest sound is
// lost, and no delay stays behind.
//
// Where the output starts reading the first block is known only once it
// runs (a server reads in chunks, and the first one is taken at whatever
// moment its clock says). So once the lead has been measured for a while,
// it is set right, once, when it lies off by more than a few milliseconds:
// every start then keeps the same delay. For a little longer the read
// position can still be off (an answer from a stall of the output's start
// is taken into it for about 0.7 s), so until then a lead that every recent
// block finds off by more than the settling tolerance is set right again.
//
// The lead can still shrink or grow: when the two devices run on clocks of
// their own, or when the server lost captured sound (the blocks after it
// then come late for good). So each block's lead is measured, what is
// queued ahead of it plus what was captured since its end, and put back
// once it has stayed moved by more than the tolerance: in most of the last
// few blocks and on average, or in every one of them. It is put back with
// silence when it shrank, by dropping the oldest sound when it grew. Blocks delivered late move it for
// a moment only, as the next ones catch up; each plays as it can.
//
// A block that the output has played past all but a short rest of goes out
// as silence in its own place. The server reads a step at a time, up to a
// step ahead of where it says it reads; a rest shorter than two steps may
// be read with the silence after it before the next block is written, even
// when that comes a moment later (after a hold-up the backlog goes out
// block by block). The sound after a gap then starts with a whole block,
// and what the server could not read in time lies next to the gap.
#pragma once

#include <array>
#include <cstdint>

namespace kadrelo::app {

struct BlockPlacement {
    std::int32_t silenceFrames = 0;  // put ahead of the block
    std::int32_t skipFrames = 0;     // dropped from its start; the whole block when it equals its length
                                     // (with as much silence: silence in its place)
};

class DelayKeeper {
public:
    // `leadFrames`: queued ahead of a fresh block; `toleranceFrames`: how far
    // the lead may wander (it is measured in the steps in which the servers
    // deliver) before it is put back; `leastFrames`: a rest of a block
    // shorter than this is dropped with the rest (too short to start the
    // output with); `trimFrames`: how far off the start's lead may lie
    // before it is set right; `settleFrames`: how far, in the half second after,
    // before it is set right again; `blockScale`: blocks per 40 ms, so that
    // blocks shorter than that are looked at over the same times.
    DelayKeeper(std::int32_t leadFrames, std::int32_t toleranceFrames, std::int32_t leastFrames,
                std::int32_t trimFrames, std::int32_t settleFrames, std::int32_t blockScale = 1);

    // Where the next block goes. `started`: the output has had sound since the
    // run began; `aheadFrames`: what is queued ahead of where the block would
    // go (below 0 when the output has played past it); `behindFrames`: what
    // was captured since the block's end.
    BlockPlacement place(bool started, std::int32_t aheadFrames, std::int32_t behindFrames, std::int32_t blockFrames);

    // The lead wanted from now on (the server's steps decide it, and they
    // show only once it delivers). A run takes it at its start, and until
    // its start's lead is set right; after that it keeps its own, so that a
    // start never moves later on: unless more is wanted by over the lump
    // tolerance (the server turned lumpy, and every lump would be heard as
    // a gap), which is then taken for the rest of the run, with a moment of
    // silence once.
    void wantLead(std::int32_t leadFrames) { wanted_ = leadFrames; }
    // The lump tolerance: the trim tolerance unless set. A server that
    // delivers in small fragments hands over a few of them at once now and
    // then without being lumpy.
    void lumpTolerance(std::int32_t frames) { lumpTolerance_ = frames; }
    // How far short the start's lead may lie before it is set right: the
    // trim tolerance unless set. A lead short by more than its margin
    // breaks the sound; one that lies long only costs latency.
    void shortTrim(std::int32_t frames) { shortTrim_ = frames; }
    // How far short the lead may stay, in every one of the last 40 ms, before
    // it is put back: the tolerance unless set.
    void shortTolerance(std::int32_t frames) { shortTolerance_ = frames; }
    // The frames the server takes from the output at a read; 0 while unknown.
    void readStep(std::int32_t frames) { readStep_ = frames; }
    std::int32_t lead() const { return lead_; }
    // The start's lead is set right and settled: from now on the lead moves
    // only when it is put back.
    bool settled() const { return trimmed_ && blocks_ > kSettledAtBlock * scale_; }

private:
    // Counted in 40 ms blocks (times blockScale for shorter ones).
    // The output's read position is known well only once the server has
    // answered a few times: the blocks of the first moments are not measured.
    static constexpr std::int32_t kUnmeasuredBlocks = 4;
    // The start's lead is set right at this block, from the last few
    // measured (the answers about the read position then cover its chunks).
    static constexpr std::int32_t kTrimmedAtBlock = 14;
    // Until this block the start's lead is looked at again: the read
    // position's answers from the start's first moments are gone from it
    // after about 0.7 s, and five blocks more show where the lead stands.
    static constexpr std::int32_t kSettledAtBlock = 28;

    BlockPlacement placeStarted(std::int32_t aheadFrames, std::int32_t behindFrames, std::int32_t blockFrames);
    BlockPlacement fit(std::int32_t silence, std::int32_t skip, std::int32_t blockFrames);
    BlockPlacement putBack(std::int32_t moved, std::int32_t blockFrames);
    void forget();

    std::int32_t lead_;
    std::int32_t wanted_;
    std::int32_t tolerance_;
    std::int32_t least_;
    std::int32_t trim_;
    std::int32_t lumpTolerance_;
    std::int32_t shortTrim_;
    std::int32_t shortTolerance_;
    std::int32_t settle_;
    std::int32_t scale_;
    bool trimmed_ = false;                  // the start's lead was set right
    std::int32_t blocks_ = 0;               // placed since the output started
    std::array<std::int32_t, 5> recent_{};  // the last leads, less the lead wanted: the least of each 40 ms
    bool freshSlot_ = true;                 // the next block begins its 40 ms anew
    double smoothed_ = 0;                   // how far the lead moved, smoothed over about 16 times 40 ms
    std::int32_t skipPending_ = 0;          // still to drop, beyond the block that began it
    std::int32_t readStep_ = 0;
};

}  // namespace kadrelo::app
