// SPDX-License-Identifier: GPL-3.0-or-later
#include "property_browser_texts.h"

#include <array>
#include <utility>

namespace kadrelo {

namespace {

// Finds the description and category of a property by walking a constant table from top to bottom.
// The table holds pointers to string literals, so a returned text stays valid for the whole run
// and a caller has nothing to free.
constexpr const char16_t* kAppearance = u";外观";
constexpr const char16_t* kFont = u";字体";
constexpr const char16_t* kBehaviour = u";行为";
constexpr const char16_t* kPosition = u";位置";
constexpr const char16_t* kText = u";文本";

// The size is written out and must grow with each added row. With fewer rows than the size, the
// code would still compile, but the rest would be null names that match an empty property name.
constexpr std::array<std::pair<const char16_t*, PropertyBrowserText>, 24> kTexts{{
    {u"Caption", {u"设置控件上显示的标题", kAppearance}},
    {u"Style", {u"设置控件上显示图形（边框）的样式", kAppearance}},
    {u"FontSize", {u"设置控件上显示文字的字体大小", kFont}},
    {u"FontBold", {u"设置控件上文字是否加粗显示", kFont}},
    {u"Enabled", {u"设置控件是否响应用户生成事件", kBehaviour}},
    {u"BorderGotFocus", {u"设置控件是否响应获取焦点后边框变色行为", kBehaviour}},
    {u"Picture_Normal", {u"设置控件默认显示的图片", kAppearance}},
    {u"Picture_Down", {u"设置控件按下时显示的图片", kAppearance}},
    {u"Picture_Hover", {u"设置控件在鼠标移动时显示的图片", kAppearance}},
    {u"Graphical", {u"设置在控件上是否显示图片", kAppearance}},
    {u"StretchToText", {u"设置控件是否根据文本内容调节大小", kPosition}},
    {u"Text_Visible", {u"设置控件上的文本是否可见", kAppearance}},
    {u"Stretch", {u"设置是否调节图片的大小来适应控件", kAppearance}},
    {u"ForeColorNormal", {u"设置控件上显示的文本默认颜色", kText}},
    {u"ForeColorHover", {u"设置控件上文本在鼠标移动时显示的颜色", kText}},
    {u"ForeColorDown", {u"设置控件上文本按下时显示的颜色", kText}},
    {u"BackGround", {u"设置控件上图形的背景颜色", kAppearance}},
    {u"BackColorNormal", {u"设置控件的默认背景色", kAppearance}},
    {u"BackColorHover", {u"设置控件在鼠标移动时的背景色", kAppearance}},
    {u"BackColorDown", {u"设置控件在鼠标按下时的背景颜色", kAppearance}},
    {u"BorderCustom", {u"设置控件在获取焦点时边框的颜色", kBehaviour}},
    {u"BorderColorNormal", {u"设置控件平时边框颜色", kAppearance}},
    {u"BorderColorHover", {u"设置空间当鼠标移过时的边框颜色", kAppearance}},
    {u"BorderColorDown", {u"设置控件在鼠标按下时边框的颜色", kAppearance}},
}};

}  // namespace

std::optional<PropertyBrowserText> propertyBrowserText(QStringView property) {
    for (const auto& [name, text] : kTexts) {
        // The whole name must match, case included: "Caption" is found and "caption" is not,
        // unlike the keys of a PropertySet.
        if (property == QStringView(name)) return text;
    }
    return std::nullopt;
}

}  // namespace kadrelo
