// SPDX-License-Identifier: GPL-3.0-or-later
#include "gain_stage.h"

#include <cmath>

#include "amplifier_constants.h"

namespace kadrelo::app {

float gainForScroll(std::int16_t value) {
    return static_cast<float>(std::pow(2.0, static_cast<double>(value) / kGainStepsPerOctave));
}

void applyGain(std::int16_t* samples, std::size_t count, float gain) {
    if (gain == 1.0f) return;
    const double g = gain;
    for (std::size_t i = 0; i < count; ++i) {
        // A 16-bit sample times a float is exact in double precision; the
        // default rounding mode rounds half to even.
        double y = std::nearbyint(static_cast<double>(samples[i]) * g);
        if (y > 32767.0) y = 32767.0;
        if (y < -32768.0) y = -32768.0;
        samples[i] = static_cast<std::int16_t>(y);
    }
}

QString gainReadout(float gain) {
    return QStringLiteral("扩音倍数:") + QString::asprintf("%.3f", static_cast<double>(gain));
}

}  // namespace kadrelo::app
