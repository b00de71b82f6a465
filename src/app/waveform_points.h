// SPDX-License-Identifier: GPL-3.0-or-later
// Where each sample of a block lands on a waveform view: time runs left to
// right over the width, value 0 lies at half the height, positive values above
// it, and the full 16-bit range spans the whole height.
#pragma once

#include <QPolygon>

#include <cstdint>
#include <span>

namespace kadrelo::app {

// One point per value for the first n values of `block` (fewer when the block
// is shorter), on a surface of width x height pixels:
//   x = (width * i) / n, truncated;
//   y = (0.5 - v / 65535) * height, rounded half to even.
// The divisor is 65535, so 32767 lands on 0 and -32768 on `height`.
QPolygon WaveformPoints(std::span<const std::int16_t> block, std::int32_t n, std::int32_t width, std::int32_t height);

}  // namespace kadrelo::app
