// SPDX-License-Identifier: GPL-3.0-or-later
// Sound through the whole amplifier on the test sound server: noise played
// into the test microphone, the test loudspeaker recorded, and the check
// that the recordings hold what the amplifier should have made of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/device/backend.h"

namespace kadrelo::test {

// What the microphone heard and the loudspeaker played while a signal went
// into the microphone, each recorded twice: a break that only one recorder
// heard is that recorder's own.
struct Amplified {
    std::vector<std::vector<std::int16_t>> microphone;
    std::vector<std::vector<std::int16_t>> recordings;  // of the loudspeaker
    std::uint64_t underflows = 0;                       // of our output while the signal played
    kadrelo::audio::CaptureLosses captureLost{};        // by our capture, over the same time
    // The most the machine itself stopped within a quarter second meanwhile,
    // on PipeWire what the test microphone lost of all its stops (see
    // MachineStallWatch), or 0 where that cannot be told.
    double machineStoppedMs = 0;
};

// Plays `signal` into the microphone while it and the loudspeaker are
// recorded, with the Qt event loop (and so the pump) running throughout;
// `during` runs about 100 ms before the signal comes (the player started
// half a second before, in silence).
Amplified amplify(const std::vector<std::int16_t>& signal, const std::function<void()>& during = {});

// What the microphone heard of `signal`, from its first frame to its last:
// the recording of the two that lost least of it. On PipeWire the player's
// stream into the microphone loses a cycle now and then; the loudspeaker
// can only play what the microphone heard.
std::vector<std::int16_t> heardByMicrophone(const Amplified& played, const std::vector<std::int16_t>& signal);

// Whether a recorder heard `expected` whole, every sample exact and in
// order, and our output never ran dry while it played. A break that only
// one recorder heard is that recorder's own. On PipeWire a few whole graph
// cycles may be lost (see holdsSignal), or silent while our output reported
// no underflow, and its underflows do not fail the check by themselves: it
// reports some of its own as clients come and go.
::testing::AssertionResult heardExactly(const Amplified& played, const std::vector<std::int16_t>& expected,
                                        bool pipewire);

// The same for a run whose pump was held up once for `holdFrames`: the
// sound broke off once, lost at most the hold and a block in one piece,
// nothing was heard twice, and the sound went on exact at the same delay as
// before (give or take a server cycle).
::testing::AssertionResult heardThroughHold(const Amplified& played, const std::vector<std::int16_t>& expected,
                                            std::size_t holdFrames, bool pipewire);

// Plays with `play` and judges with `check`, played again after a machine
// stop as the support's unlessMachineStopped says.
::testing::AssertionResult unlessMachineStopped(
    const std::function<Amplified()>& play, const std::function<::testing::AssertionResult(const Amplified&)>& check);

// Noise through the amplifier at the gain of scroll value `scroll`, heard exactly.
::testing::AssertionResult amplifiesExactly(std::uint32_t seed, int scroll = 0,
                                            const std::function<void()>& during = {});

}  // namespace kadrelo::test
