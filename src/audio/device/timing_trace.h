// SPDX-License-Identifier: GPL-3.0-or-later
// A timing trace of the sound path, for finding where time goes: off unless
// KADRELO_TIMING_TRACE names a file, and then each note is a few stores into
// a fixed table (no allocation, no lock), written out as text when the
// program ends. A note costs one test of a flag while the trace is off.
#pragma once

#include <cstdint>

namespace kadrelo::audio::trace {

// Each line of the file: microseconds (steady clock), the thread (0, 1, ...
// in order of their first note), the event, a, b.
enum class Event : std::uint8_t {
    CaptureFragment,  // a: bytes the server delivered; b: 1 for a hole (silence), 2 for an overflow (a: -1)
    CaptureDone,      // a: bytes of the capture buffer just finished
    PumpBlock,        // a: what ReadBuffers returned
    Lead,             // a: the lead wanted ahead of a fresh block, frames; b: frames the server delivers at a time
    Lump,             // a: the most frames it lately delivered at once, while it keeps doing so
    ReadStep,         // a: the frames the server takes from the output at a read
    Placement,        // a: frames of silence put ahead of a block (below 0: dropped from it); b: its delay, frames
    OutputFill,       // a: the engine's buffer index filled; b: frames queued in the stream before it
    OutputWrite,      // a: bytes written in the stream so far; b: the estimated read position
    OutputBack,       // a: the stream position the buffer handed back ends at; b: the estimated read position
    OutputTiming,     // a: the server's read position; b: bytes written
    OutputUnderflow,  // a: bytes written; b: the read position last known
    Drift,            // a: the queue's smoothed offset from where the start set it, tenths of frames; b: the speed, ppm
};

bool enabled();
void note(Event event, std::int64_t a = 0, std::int64_t b = 0);

}  // namespace kadrelo::audio::trace
