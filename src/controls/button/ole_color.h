// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <cstdint>

namespace kadrelo {

// A colour as the control's public surface carries it: 0x00BBGGRR, red in the
// low byte. Only these two functions translate to and from Qt's colours.
using OleColor = std::int32_t;

// The high byte is not a colour component and is ignored for display.
QColor toQColor(OleColor colour);
OleColor toOleColor(const QColor& colour);

}  // namespace kadrelo
