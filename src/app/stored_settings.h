// SPDX-License-Identifier: GPL-3.0-or-later
// What the user chose in the window's menu, kept for the next start with
// QSettings in the configuration folder under the application id:
// $XDG_CONFIG_HOME/io.github.kadrelo.Kadrelo.conf (~/.config when unset),
// key "latency", value "standard" or "low", and key "howl_guard", value "on"
// or "off". A file that cannot be read, or a
// value this program does not know, is passed over: the default holds, and
// the caller is told why, for one line on stderr.
#pragma once

#include <QString>

#include <optional>

#include "latency_mode.h"

namespace kadrelo::app {

// The desktop's name for the program: its launcher, icon and settings.
inline constexpr char kApplicationId[] = "io.github.kadrelo.Kadrelo";

struct StoredLatency {
    LatencyMode mode = LatencyMode::Standard;
    std::optional<QString> problem;  // why the stored value was passed over
};

StoredLatency readStoredLatency();
// Why it could not be stored, or nothing when it was.
std::optional<QString> storeLatency(LatencyMode mode);

struct StoredHowlGuard {
    bool on = false;
    std::optional<QString> problem;
};

StoredHowlGuard readStoredHowlGuard();
std::optional<QString> storeHowlGuard(bool on);

// The words for the howl guard's switch, on the command line and in the
// settings; nothing for any other text.
QString howlGuardWord(bool on);
std::optional<bool> howlGuardFromWord(const QString& word);

}  // namespace kadrelo::app
