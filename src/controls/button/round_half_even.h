// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

namespace kadrelo {

// Real-to-integer conversions of the control round to nearest with ties to the
// even integer (10.5 -> 10, 2.5 -> 2, 3.5 -> 4), independent of the FPU mode.
inline double roundHalfEven(double x) {
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

}  // namespace kadrelo
