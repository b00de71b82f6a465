// SPDX-License-Identifier: GPL-3.0-or-later
// The usage text of the main window, as stored: every line ends with CR LF.
#include "usage_text.h"

namespace kadrelo::app {

QString usageText() {
    return QStringLiteral(
        "使用说明：\r\n"
        "1、点击右下方的“开始”按钮，您对着电\r\n"
        "脑麦克风讲的话将放大后再通过电脑声卡\r\n"
        "输出；\r\n"
        "2、调节下方的滚动条可以调节声音的放大\r\n"
        "倍数；\r\n"
        "3、点击右下角的“置顶”按钮可以将本工\r\n"
        "具置顶或取消置顶；\r\n"
        "4、点击右下角的“设置”按钮可以选择输\r\n"
        "入设备和输出设备；\r\n"
        "5、输出声音的音响应远离麦克风，以免产\r\n"
        "生啸叫现象。\r\n");
}

}  // namespace kadrelo::app
