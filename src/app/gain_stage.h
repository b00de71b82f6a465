// SPDX-License-Identifier: GPL-3.0-or-later
// The gain: a factor of 2^(v/8) for scroll value v, applied to every sample
// with rounding half to even and clipping.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

namespace kadrelo::app {

// 2^(v/8) computed in double precision, stored as a 32-bit float.
float gainForScroll(std::int16_t value);

// Multiplies each sample in place. At exactly 1.0 the samples are left
// untouched, bit for bit.
void applyGain(std::int16_t* samples, std::size_t count, float gain);

// The read-out: "扩音倍数:" and the gain with three decimals.
QString gainReadout(float gain);

}  // namespace kadrelo::app
