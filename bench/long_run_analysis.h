// SPDX-License-Identifier: GPL-3.0-or-later
// Finds where a recorded sine tone breaks: gaps of silence, lost or
// repeated sound, anything that is not the tone going on smoothly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kadrelo::bench {

struct ToneBreaks {
    std::size_t firstFrame = 0;  // the tone's span in the recording
    std::size_t lastFrame = 0;
    std::vector<std::size_t> breaks;  // frames where the tone broke, one per event
};

// Looks at the first channel of interleaved 16-bit frames holding a tone of
// `frequency` at `rate`, from its first loud frame to its last, skipping the
// tone's own start and end.
ToneBreaks findToneBreaks(const std::vector<std::int16_t>& samples, int channels, double frequency, double rate);

}  // namespace kadrelo::bench
