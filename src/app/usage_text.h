// SPDX-License-Identifier: GPL-3.0-or-later
// The usage text that the main window shows in TxtInfo.
#pragma once

#include <QString>

namespace kadrelo::app {

// Twelve lines, each ending with CR LF, the last one included.
QString usageText();

}  // namespace kadrelo::app
