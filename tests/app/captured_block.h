// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one captured block (3520 samples) that all hold one value.
#pragma once

#include <cstdint>
#include <vector>

namespace kadrelo::test {

inline std::vector<std::uint8_t> block(std::int16_t value) {
    std::vector<std::int16_t> samples(3520, value);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    return std::vector<std::uint8_t>(bytes, bytes + 7040);
}

}  // namespace kadrelo::test
