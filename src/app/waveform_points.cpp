#include "waveform_points.h"

#include <algorithm>

#include "controls/button/round_half_even.h"

namespace kadrelo::app {

QPolygon WaveformPoints(std::span<const std::int16_t> block, std::int32_t n, std::int32_t width,
                        std::int32_t height) {
    const std::int32_t count = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(block.size()));
    QPolygon points(count);
    // x divides by n, not by the values present: a short block still spans
    // the time axis as a full one would.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t x = static_cast<std::int64_t>(width) * i / n;
        const double y = (0.5 - static_cast<double>(block[static_cast<std::size_t>(i)]) / 65535.0) * height;
        points[i] = QPoint(static_cast<int>(x), static_cast<int>(roundHalfEven(y)));
    }
    return points;
}

}  // namespace kadrelo::app
