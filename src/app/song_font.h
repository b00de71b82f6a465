// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Song face for its labels, lists and usage text.
#pragma once

#include <QFont>

namespace kadrelo::app {

// AR PL SungtiL GB, the free Song face closest to SimSun, drawn without
// antialiasing like the classic bitmap face; SimSun where only that is
// installed; otherwise any face that covers Simplified Chinese, so that the
// texts never show as empty boxes.
QFont songFont(double pointSize, bool bold = false);

}  // namespace kadrelo::app
