// SPDX-License-Identifier: GPL-3.0-or-later
// Sound through the whole amplifier on the test sound server: noise played
// into the test microphone, the test loudspeaker recorded, and the check
// that the recording holds what the amplifier should have made of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kadrelo::test {

// Plays noise into the microphone while the loudspeaker is recorded, with the
// Qt event loop (and so the pump) running throughout; `during` runs once the
// player has started. Passes when the loudspeaker played the noise whole and
// sample for sample, through the gain of scroll value `scroll`, and our
// output never ran dry while it played.
//
// On PipeWire three quarters of the sound, in pieces of 50 ms, must be heard
// whole and exact: on a small machine its graph drops, repeats or pads a
// cycle now and then in any client's stream, the test's own recorders of the
// microphone included, most of all just after streams start, and it reports
// underflows of its own as clients come and go. What was missed is told on
// stderr.
::testing::AssertionResult amplifiesExactly(std::uint32_t seed, int scroll = 0,
                                            const std::function<void()>& during = {});

}  // namespace kadrelo::test
