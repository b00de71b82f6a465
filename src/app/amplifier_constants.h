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
// What the output keeps queued ahead of a fresh block, measured from the
// server's read position: the margin against a block that comes late (the
// pump held up, the server delivering late). The delay from microphone to
// loudspeaker is a block plus this, plus the server's own.
//
// The server reads the output up to a read step early (a PulseAudio null
// sink 20 ms at a time, a PipeWire graph a cycle), and hands a block over
// up to a capture step late (10 ms fragments; a graph's cycle where that is
// longer; a server turned lumpy, several cycles at once again and again, up
// to its lump). The lead covers both and this margin: at less, a busy core
// broke the sound now and then on PulseAudio.
inline constexpr std::int32_t kLeadMarginFrames = kFramesPerSecond * 10 / 1000;
// Until both steps are known: what a PulseAudio null sink needs.
inline constexpr std::int32_t kLeadFrames = kFramesPerSecond * 40 / 1000;
// A graph that runs in longer cycles than the latency it set the output up
// with reads the output a cycle at a time too; its capture shows them (the
// read step the output tells stops at that latency). The capture's step
// stands in even where the output's reads show a shorter cycle: on
// PipeWire's PulseAudio front end (235-frame fragments, 128-frame reads) a
// lead with the cycle in its place ran dry in 5 of 40 low-latency runs, the
// server now and then holding well less of the output than its reads told.
// (With small blocks the margin and the lead until the steps are known are
// smaller: see sound_profile.h.)
constexpr std::int32_t leadForSteps(std::int32_t deliveryFrames, std::int32_t lumpFrames, std::int32_t readFrames,
                                    std::int32_t marginFrames = kLeadMarginFrames,
                                    std::int32_t unknownFrames = kLeadFrames) {
    const std::int32_t late = std::max(deliveryFrames, lumpFrames);
    if (deliveryFrames <= 0 || readFrames <= 0) {
        return std::max(unknownFrames, deliveryFrames + late + marginFrames);
    }
    return std::max(readFrames, deliveryFrames) + late + marginFrames;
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
