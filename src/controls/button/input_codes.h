// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace kadrelo {

// Qt input translated to the numbers the control's events carry.

// Button mask: 1 left, 2 right, 4 middle.
std::int16_t buttonMask(Qt::MouseButtons buttons);

// Shift mask: 1 Shift, 2 Ctrl, 4 Alt.
std::int16_t shiftMask(Qt::KeyboardModifiers modifiers);

// Key code in the Windows virtual-key numbering (37..40 the arrows, 13 Enter,
// 65..90 the letters, 96..111 the keypad's digits and operators, 186..192 and
// 219..222 punctuation as laid out on a US keyboard); 0 for a key without one.
// A keypad key is one whose event carries Qt::KeypadModifier.
std::int16_t keyCode(const QKeyEvent& event);

// The character a key press types, when it types exactly one UTF-16 unit.
std::optional<std::int16_t> keyAscii(const QKeyEvent& event);

}  // namespace kadrelo
