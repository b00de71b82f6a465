// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways the amplifier can carry sound: the standard one, in 40 ms
// blocks, and the low-latency one, in blocks of a few milliseconds, for a
// loudspeaker in the talker's own room, whose sound must come within a few
// milliseconds of the voice to be heard as one with it.
#pragma once

#include <QString>

#include <optional>

namespace kadrelo::app {

enum class LatencyMode { Standard, Low };

// The word for a mode, on the command line and in the settings.
QString latencyWord(LatencyMode mode);
// The mode a word names; nothing for any other text.
std::optional<LatencyMode> latencyFromWord(const QString& word);

}  // namespace kadrelo::app
