// SPDX-License-Identifier: GPL-3.0-or-later
#include "caption_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace kadrelo {

// Names the preferred faces in order and puts the first installed Simplified Chinese family, if
// there is one, last, so Qt tries it only when the named faces are not there.
QFont captionFont(double pointSize) {
    QStringList families{QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                         QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) families << chinese.first();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace kadrelo
