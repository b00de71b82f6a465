// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier's fixed audio numbers: one format on both sides.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kadrelo::app {

inline constexpr std::int32_t kFramesPerSecond = 44000;                  // not 44100
inline constexpr std::int32_t kBytesPerSample = 2;                       // signed 16-bit
inline constexpr std::int32_t kChannels = 2;                             // interleaved stereo
inline constexpr std::int32_t kFramesPerBuffer = kFramesPerSecond / 25;  // 1760 frames, 40 ms
inline constexpr std::int32_t kCaptureBuffers = 16;                      // 640 ms
inline constexpr std::int32_t kPlaybackBuffers = 2;                      // 80 ms
inline constexpr std::int32_t kBlocksPerRead = 1;
inline constexpr int kPumpIntervalMs = 1;
// What the output keeps queued ahead of a fresh block: the margin against a
// block that comes late (the pump held up, the server delivering late).
// The delay from microphone to loudspeaker is a block plus this, plus the
// server's own. At 20 ms a busy core broke the sound now and then; a
// PulseAudio null sink reads 20 ms at a time, and the lead is measured
// from before such a read.
inline constexpr std::int32_t kLeadFrames = kFramesPerSecond * 40 / 1000;
// A server that moves sound in larger steps (PipeWire's graph cycle: 1024
// frames, 23 ms, in a virtual machine) may hand a block over up to a step
// late and read the output up to a step early: the lead then covers two
// steps and this margin. One that turned lumpy (several cycles at once,
// again and again) hands a block over up to its lump late.
inline constexpr std::int32_t kLeadMarginFrames = kFramesPerSecond * 10 / 1000;
constexpr std::int32_t leadForDelivery(std::int32_t deliveryFrames, std::int32_t lumpFrames = 0) {
    return std::max(kLeadFrames, deliveryFrames + std::max(deliveryFrames, lumpFrames) + kLeadMarginFrames);
}
// How far off the lead a start may land before it is set right: the
// measured lead wavers by a little less.
inline constexpr std::int32_t kStartTrimFrames = kFramesPerSecond * 3 / 1000;
// How far off it may still be found in the half second after, before it is set
// right again: beyond what the lead moves by when a client joins (10 to
// 12 ms seen on PipeWire; a moment of silence for that would be worse), and
// short of what an answer from a stalled start can throw the first setting
// off by (up to the 25 ms an answer may lie below the others and be kept).
inline constexpr std::int32_t kStartSettleFrames = kFramesPerSecond * 15 / 1000;
// How far the delay from microphone to loudspeaker may wander before it is
// put back: beyond what measuring it wavers by (the steps in which the
// servers deliver captured sound), and well within the lead.
inline constexpr std::int32_t kDelayToleranceFrames = kFramesPerSecond * 25 / 1000;
// Gain steps: 2^(1/8) per scroll-bar unit, over -24 .. 24 (0.125 .. 8).
inline constexpr int kGainStepsPerOctave = 8;
inline constexpr int kGainScrollMin = -24;
inline constexpr int kGainScrollMax = 24;

}  // namespace kadrelo::app
