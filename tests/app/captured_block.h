// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks through the amplifier over the simulated devices: the bytes of one
// captured block (3520 samples) that all hold one value, and what the
// output plays of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/amplifier_constants.h"
#include "audio/device/simulated/simulated_backend.h"

namespace kadrelo::test {

inline std::vector<std::uint8_t> block(std::int16_t value) {
    std::vector<std::int16_t> samples(3520, value);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    return std::vector<std::uint8_t>(bytes, bytes + 7040);
}

// Everything the output has queued, played out.
inline std::vector<std::uint8_t> playAll(kadrelo::audio::SimulatedPlayback& output) {
    std::vector<std::uint8_t> played;
    while (auto bytes = output.finishNext()) played.insert(played.end(), bytes->begin(), bytes->end());
    return played;
}

// Whether the output plays exactly `expected` and then nothing, after the
// silence that the first block of a run gets ahead of it (the run's lead:
// the block was read at once, so it has not aged) when `first`, and after
// none otherwise. `expected` must not begin with silence.
inline ::testing::AssertionResult playsAfterLead(kadrelo::audio::SimulatedPlayback& output,
                                                 const std::vector<std::uint8_t>& expected, bool first) {
    const std::vector<std::uint8_t> played = playAll(output);
    std::size_t silent = 0;
    while (silent < played.size() && played[silent] == 0) ++silent;
    silent -= silent % 4;
    const std::size_t lead = first ? static_cast<std::size_t>(kadrelo::app::kLeadFrames) * 4 : 0;
    if (silent != lead) {
        return ::testing::AssertionFailure() << silent / 4 << " frames of silence ahead, not " << lead / 4;
    }
    if (!std::equal(played.begin() + static_cast<long>(silent), played.end(), expected.begin(), expected.end())) {
        return ::testing::AssertionFailure() << "other sound after the silence (" << played.size() - silent
                                             << " bytes, " << expected.size() << " expected)";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kadrelo::test
