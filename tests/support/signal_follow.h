// SPDX-License-Identifier: GPL-3.0-or-later
// Follows a recording along the signal it should hold, frame by frame
// (16-bit stereo), and says where the sound broke off and how it went on:
// which frames of the signal were skipped, and what the recording holds in
// their place. A test then decides which breaks it forgives.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kadrelo::test {

struct SignalBreak {
    std::size_t at = 0;        // the recording's frame where the signal broke off
    std::size_t signalAt = 0;  // the signal's frame that should have played there
    long skipped = 0;          // signal frames never heard (below 0: heard again)
    std::size_t inserted = 0;  // recording frames between, that are not the signal's
    bool silent = false;       // those inserted frames are all silence
    // How much later the signal plays after the break than before it.
    long shift() const { return static_cast<long>(inserted) - skipped; }
};

struct SignalFollow {
    bool found = false;          // some of the signal is in the recording at all
    std::size_t start = 0;       // the recording's frame where the signal's first frame heard plays
    std::size_t firstHeard = 0;  // that frame of the signal
    std::size_t lastHeard = 0;   // the signal's last frame heard, plus one
    std::size_t end = 0;         // the recording's frame after it
    std::vector<SignalBreak> breaks;
    std::string describe() const;
};

// The signal must not be silent anywhere (noise, say): silence in the
// recording then tells the sound apart from what is not.
SignalFollow follow(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& signal);

// A PipeWire graph cycle on the test server, in frames.
inline constexpr std::size_t kServerCycle = 256;

// Which of the server's own faults a check forgives: PipeWire on a small
// machine now and then drops a whole graph cycle of any client's stream (a
// recorder's too), and, as often, plays or records a whole cycle of silence,
// in place of the sound or before it; a plain `pacat` into the test
// loudspeaker shows all three. Silence of a whole cycle is also what our own
// output makes when it runs dry there, so a check forgives it only where
// our output reported no underflow.
enum class ServerCycles {
    kDropped,            // only cycles missing from the sound
    kDroppedOrSilenced,  // those, and whole cycles of silence in place or put in
};

// Whether the recording holds the whole signal of `signalFrames` frames,
// every one exact and in order. With `lostCycles`, up to that many whole
// server cycles may be missing (or silent, as `forgiven` says), each break
// a whole number of cycles, shifting what follows by its own length or not
// at all; nothing else is forgiven.
::testing::AssertionResult holdsSignal(const SignalFollow& heard, std::size_t signalFrames, int lostCycles,
                                       ServerCycles forgiven = ServerCycles::kDropped);

}  // namespace kadrelo::test
