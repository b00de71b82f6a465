// SPDX-License-Identifier: GPL-3.0-or-later
// A device name as the program shows it: the 32-byte field read as text and
// cut before its first NUL character.
#pragma once

#include <string>

namespace kadrelo::audio {

inline std::string cutAtNul(const std::string& text) {
    auto nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

inline std::string nameField(const char (&field)[32]) { return std::string(field, sizeof field); }

}  // namespace kadrelo::audio
