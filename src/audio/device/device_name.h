// SPDX-License-Identifier: GPL-3.0-or-later
// Device names in the capability records' fixed 32-byte field.
#pragma once

#include <string>
#include <string_view>

namespace kadrelo::audio {

// Copies a UTF-8 name into a 32-byte field: at most 31 bytes, cut before a
// character that would not fit whole, NUL-filled behind it.
void storeDeviceName(std::string_view name, char (&field)[32]);

}  // namespace kadrelo::audio
