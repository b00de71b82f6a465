// SPDX-License-Identifier: GPL-3.0-or-later
#include "latency_mode.h"

namespace kadrelo::app {
namespace {
// Converts a latency mode to its word and back, both ways through these same two constants, so
// each written word reads back as its mode.
const QString kStandard = QStringLiteral("standard");
const QString kLow = QStringLiteral("low");
}  // namespace

QString latencyWord(LatencyMode mode) { return mode == LatencyMode::Low ? kLow : kStandard; }

std::optional<LatencyMode> latencyFromWord(const QString& word) {
    // The comparison is exact and case-sensitive: "Low" or an empty text yields nullopt, not
    // Standard.
    if (word == kStandard) return LatencyMode::Standard;
    if (word == kLow) return LatencyMode::Low;
    return std::nullopt;
}

}  // namespace kadrelo::app
