// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace kadrelo {

// The caption face "微软雅黑" at the given size, or the closest installed face:
// WenQuanYi Micro Hei, else any face that covers Simplified Chinese.
QFont captionFont(double pointSize);

}  // namespace kadrelo
