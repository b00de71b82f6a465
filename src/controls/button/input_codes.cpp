// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_codes.h"

#include <QKeyEvent>

namespace kadrelo {

// Translates Qt's mouse buttons, modifiers and keys into the 16-bit numbers carried by Cmd's
// events. Pointer events use the two masks; key events use keyCode with shiftMask, and a key press
// also asks keyAscii for the typed character. keyCode tries its sources in a fixed order, and a
// helper's 0 means "not mine, try the next". The functions keep no state.
std::int16_t buttonMask(Qt::MouseButtons buttons) {
    std::int16_t mask = 0;
    // The bits add up, so left and right together give 3. Cmd::pointerMoved depends on this:
    // Button < 2 there means no listed button or the left one alone. Buttons other than these
    // three add nothing.
    if (buttons & Qt::LeftButton) mask |= 1;
    if (buttons & Qt::RightButton) mask |= 2;
    if (buttons & Qt::MiddleButton) mask |= 4;
    return mask;
}

// Shift and Alt together give 1 + 4 = 5; other modifiers, such as the keypad flag, are ignored.
std::int16_t shiftMask(Qt::KeyboardModifiers modifiers) {
    std::int16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= 1;
    if (modifiers & Qt::ControlModifier) mask |= 2;
    if (modifiers & Qt::AltModifier) mask |= 4;
    return mask;
}

namespace {

// The keypad's own codes: 96..105 its digits, then * + separator - . /.
std::int16_t keypadCode(int key) {
    // Keypad 7 gives 96 + 7 = 103, while the 7 of the main row gives 55 in keyCode.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::int16_t>(96 + (key - Qt::Key_0));
    switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Comma: return 108;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        default: return 0;
    }
}

// Punctuation by the key that types it on a US keyboard: Qt names the
// character typed, so the shifted one maps to the same key.
std::int16_t punctuationCode(int key) {
    switch (key) {
        case Qt::Key_Semicolon:
        case Qt::Key_Colon: return 186;
        case Qt::Key_Equal:
        case Qt::Key_Plus: return 187;
        case Qt::Key_Comma:
        case Qt::Key_Less: return 188;
        case Qt::Key_Minus:
        case Qt::Key_Underscore: return 189;
        case Qt::Key_Period:
        case Qt::Key_Greater: return 190;
        case Qt::Key_Slash:
        case Qt::Key_Question: return 191;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde: return 192;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft: return 219;
        case Qt::Key_Backslash:
        case Qt::Key_Bar: return 220;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight: return 221;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl: return 222;
        default: return 0;
    }
}

}  // namespace

std::int16_t keyCode(const QKeyEvent& event) {
    const int key = event.key();
    // Only the digits and operators of the keypad have codes of their own;
    // its Enter and, without Num Lock, its arrows and Home keys share the main ones.
    if (event.modifiers() & Qt::KeypadModifier) {
        // Must come before the general tests, which would give keypad digits and operators their
        // main-keyboard codes: keypad + is 107 here but 187 in punctuationCode. A 0 falls through,
        // so keypad Enter still becomes 13.
        if (const std::int16_t code = keypadCode(key)) return code;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<std::int16_t>(key);  // same numbers in both
    // F5 gives 112 + 4 = 116, and F24 ends the range at 135.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::int16_t>(112 + (key - Qt::Key_F1));
    if (const std::int16_t code = punctuationCode(key)) return code;
    switch (key) {
        case Qt::Key_Backspace: return 8;
        // Qt reports Shift+Tab as Backtab. Both share one code, and the Shift bit from shiftMask
        // tells them apart.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 9;
        // Cmd::keyPressEvent compares against these numbers: 13 and 32 click, 37 to 40 move the
        // focus. Changing one here changes that behaviour.
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Alt: return 18;
        case Qt::Key_Pause: return 19;
        case Qt::Key_CapsLock: return 20;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Delete: return 46;
        // A key without a code still raises KeyDown and KeyUp in Cmd, with 0 as its code.
        default: return 0;
    }
}

std::optional<std::int16_t> keyAscii(const QKeyEvent& event) {
    const QString text = event.text();
    // Keys that type nothing have empty text, and a character outside the basic plane takes two
    // UTF-16 units. Both give no value, and Cmd then raises no KeyPress.
    if (text.size() != 1) return std::nullopt;
    return static_cast<std::int16_t>(text.at(0).unicode());
}

}  // namespace kadrelo
