// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform_points.h"

#include <algorithm>
#include <cmath>

namespace kadrelo::app {

QPolygon WaveformPoints(std::span<const std::int16_t> block, std::int32_t n, std::int32_t width, std::int32_t height) {
    const std::int32_t count = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(block.size()));
    QPolygon points(count);
    if (count == 0) return points;
    QPoint* out = points.data();
    // x = (width * i) / n, truncated, stepped without a division per point
    // (and without the product's overflow): each step adds width / n and
    // carries width % n. x divides by n, not by the values present, so a
    // short block keeps the time axis of a full one.
    const std::int32_t w = std::max(width, 0);
    const std::int32_t step = w / n;
    const std::int32_t carry = w % n;
    std::int32_t x = 0;
    std::int32_t remainder = 0;
    const double h = height;
    for (std::int32_t i = 0; i < count; ++i) {
        // The default rounding mode rounds half to even.
        const double y = std::nearbyint((0.5 - static_cast<double>(block[static_cast<std::size_t>(i)]) / 65535.0) * h);
        out[i] = QPoint(x, static_cast<int>(y));
        x += step;
        remainder += carry;
        if (remainder >= n) {
            ++x;
            remainder -= n;
        }
    }
    return points;
}

}  // namespace kadrelo::app
