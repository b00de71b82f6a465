// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between frames and milliseconds: in double precision, rounded
// to nearest with ties to even, and an overflow error when the result leaves
// the signed 32-bit range.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

inline std::int32_t roundToInt32(double value) {
    double r = std::nearbyint(value);  // the default rounding mode: ties to even
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) {
        throw std::overflow_error("value out of range");
    }
    return static_cast<std::int32_t>(r);
}

inline std::int32_t framesForMs(std::uint32_t rate, std::int32_t milliseconds) {
    return roundToInt32(static_cast<double>(rate) / 1000.0 * milliseconds);
}

inline std::int32_t msForFrames(std::uint32_t rate, std::int32_t frames) {
    return roundToInt32(1000.0 / static_cast<double>(rate) * frames);
}
