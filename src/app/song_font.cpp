// SPDX-License-Identifier: GPL-3.0-or-later
#include "song_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace kadrelo::app {

QFont songFont(double pointSize, bool bold) {
    QStringList families{QStringLiteral("AR PL SungtiL GB"), QStringLiteral("宋体"), QStringLiteral("SimSun")};
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) families << chinese.first();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Unhinted: hinting fills the counters of small Latin letters ("e") when
    // they are drawn without antialiasing.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace kadrelo::app
