// SPDX-License-Identifier: GPL-3.0-or-later
#include "ole_color.h"

namespace kadrelo {

// Repacks a colour between the integer form and QColor byte by byte: 0x000080FF gives red 255,
// green 128, blue 0, and converting that back gives the same number. Alpha is dropped on the way
// back.
QColor toQColor(OleColor colour) {
    const auto bits = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

OleColor toOleColor(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return static_cast<OleColor>(static_cast<std::uint32_t>(rgb.red()) |
                                 (static_cast<std::uint32_t>(rgb.green()) << 8) |
                                 (static_cast<std::uint32_t>(rgb.blue()) << 16));
}

}  // namespace kadrelo
