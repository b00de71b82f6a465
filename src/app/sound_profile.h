// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers of the sound path in each latency mode.
//
// Standard: 40 ms blocks, two output buffers, and the jitter buffer's own
// numbers (a 32768-byte cap, flowing again above 1024 bytes).
//
// Low latency: 4 ms blocks (176 frames) and servers that buffer little.
// The delay from microphone to loudspeaker is a block, plus the lead the
// output keeps ahead of a fresh block, plus the server's own; the lead
// covers the server's read step and its capture step, as in the standard
// mode, with a margin of 2 ms instead of 10 (3.5 ms on a graph: see
// graphMarginFrames). The jitter buffer is the same
// ring with smaller numbers: a dry ring flows again above 512 bytes (128
// frames: less than a block, so the first block after a gap flows at once),
// and at most 8192 bytes (2048 frames, 46 ms) stay queued, so that sound
// can never pile up beyond what the delay keeper puts right at once. The
// delay keeper looks at its blocks over the same times as in the standard
// mode (its block counts grow tenfold), and allows the lead to wander by
// 8 ms, above the 5.8 ms steps in which a PipeWire graph delivers.
#pragma once

#include <cstdint>

#include "amplifier_constants.h"
#include "audio/playback/i_wave_out_opus.h"
#include "latency_mode.h"

namespace kadrelo::app {

struct SoundProfile {
    std::int32_t framesPerBuffer;  // a captured block, and an output buffer
    std::int32_t captureBuffers;
    std::int32_t playbackBuffers;
    bool smallBuffers;           // the servers keep little queued (WAVE_SMALL_BUFFERS)
    bool wakeOnCapture;          // the sound thread sleeps until a block is captured
    std::int32_t jitterMaxFill;  // the jitter buffer's cap, bytes
    std::int32_t jitterFlowThreshold;
    std::int32_t leadMarginFrames;
    std::int32_t leadUnknownFrames;  // until the server's steps are known
    // The margin where the output's reads show a graph's cycle.
    std::int32_t graphMarginFrames;
    std::int32_t toleranceFrames;  // see DelayKeeper
    std::int32_t trimFrames;
    std::int32_t shortTrimFrames;
    std::int32_t shortToleranceFrames;
    std::int32_t lumpToleranceFrames;
    std::int32_t settleFrames;
    std::int32_t keeperBlockScale;  // blocks per 40 ms
    // Clocks that drift apart are followed by resampling (drift_control.h),
    // not only by the delay keeper's putting the lead back, which a queue
    // of a few milliseconds would hear as a click every minute or so.
    bool followDrift;
    // How often the window's tick (Timer1) looks for a new block to show:
    // the sound thread carries the blocks, so with blocks that reach the
    // scope 25 times a second a look every 10 ms is enough, and a thousand
    // wake-ups a second fewer.
    int viewTickMs;

    // What the scope and 波形S draw from: a 40 ms block whatever the mode.
    static constexpr std::int32_t kScopeFrames = kFramesPerBuffer;
    std::int32_t blocksPerScope() const { return kScopeFrames / framesPerBuffer; }
    // `cycleFrames`: the graph's cycle as the output's reads show it, 0
    // while unknown or not a graph.
    std::int32_t leadFor(std::int32_t deliveryFrames, std::int32_t lumpFrames, std::int32_t readFrames,
                         std::int32_t cycleFrames) const {
        const std::int32_t margin = cycleFrames > 0 ? graphMarginFrames : leadMarginFrames;
        return leadForSteps(deliveryFrames, lumpFrames, readFrames, margin, leadUnknownFrames);
    }
};

inline constexpr SoundProfile kStandardProfile{
    .framesPerBuffer = kFramesPerBuffer,
    .captureBuffers = kCaptureBuffers,
    .playbackBuffers = kPlaybackBuffers,
    .smallBuffers = false,
    .wakeOnCapture = false,
    .jitterMaxFill = IWaveOut_Opus::kMaxFill,
    .jitterFlowThreshold = IWaveOut_Opus::kFlowThreshold,
    .leadMarginFrames = kLeadMarginFrames,
    .leadUnknownFrames = kLeadFrames,
    .graphMarginFrames = kLeadMarginFrames,
    .toleranceFrames = kDelayToleranceFrames,
    .trimFrames = kStartTrimFrames,
    .shortTrimFrames = kStartTrimFrames,
    .shortToleranceFrames = kDelayToleranceFrames,
    .lumpToleranceFrames = kStartTrimFrames,
    .settleFrames = kStartSettleFrames,
    .keeperBlockScale = 1,
    .followDrift = false,
    .viewTickMs = kPumpIntervalMs,
};

inline constexpr std::int32_t kSmallBlockFrames = kFramesPerSecond / 250;  // 176 frames, 4 ms

inline constexpr SoundProfile kLowLatencyProfile{
    .framesPerBuffer = kSmallBlockFrames,
    .captureBuffers = 160,  // 640 ms, as in the standard mode
    .playbackBuffers = 4,
    .smallBuffers = true,
    .wakeOnCapture = true,
    .jitterMaxFill = 8192,
    .jitterFlowThreshold = 512,
    .leadMarginFrames = kFramesPerSecond * 2 / 1000,
    .leadUnknownFrames = kFramesPerSecond * 10 / 1000,
    // PipeWire's PulseAudio front end moves what the output writes into its
    // graph, and hands captured sound over, on a loop that is not
    // real-time and now and then runs a cycle late (8.7 ms between two
    // captured fragments instead of 5.8, dozens of times in a few seconds
    // with a handful of other clients): at a margin of 2 ms the output ran
    // dry in 3 of 100 runs of the end-to-end test, at 3.5 ms in none.
    .graphMarginFrames = kFramesPerSecond * 35 / 10000,
    .toleranceFrames = kFramesPerSecond * 8 / 1000,
    .trimFrames = kFramesPerSecond * 4 / 1000,
    // A start's lead found short is set right from 1 ms on: the margin is
    // only 2 ms.
    .shortTrimFrames = kFramesPerSecond * 1 / 1000,
    // And a lead that stays short of it by 3 ms, in every one of the last
    // 40 ms, is put back: a PipeWire graph's timing can move under a run
    // after its start was set right. (The drift control keeps the queue
    // within 2 ms of its level.)
    .shortToleranceFrames = kFramesPerSecond * 3 / 1000,
    // How much more lead a server turned lumpy must want before it is given
    // it: a busy PulseAudio server hands over two or three of its small
    // fragments at once now and then without being lumpy, and taking that
    // for a lump put 2 to 6 ms of silence into the sound once in a few runs.
    .lumpToleranceFrames = kFramesPerSecond * 8 / 1000,
    .settleFrames = kFramesPerSecond * 6 / 1000,
    .keeperBlockScale = kFramesPerBuffer / kSmallBlockFrames,
    .followDrift = true,
    .viewTickMs = 10,
};

constexpr const SoundProfile& soundProfile(LatencyMode mode) {
    return mode == LatencyMode::Low ? kLowLatencyProfile : kStandardProfile;
}

}  // namespace kadrelo::app
