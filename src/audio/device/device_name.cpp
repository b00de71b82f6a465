// SPDX-License-Identifier: GPL-3.0-or-later
#include "device_name.h"

#include <cstring>

namespace kadrelo::audio {

void storeDeviceName(std::string_view name, char (&field)[32]) {
    std::memset(field, 0, sizeof field);
    std::size_t length = name.size() < sizeof field - 1 ? name.size() : sizeof field - 1;
    if (length < name.size()) {
        // Step back over continuation bytes so the cut falls before a whole character.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(field, name.data(), length);
}

}  // namespace kadrelo::audio
