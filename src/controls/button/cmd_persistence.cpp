// SPDX-License-Identifier: GPL-3.0-or-later
// Defaults of a newly placed Cmd and its stored property set.
#include "cmd.h"

#include "image_element.h"
#include "property_errors.h"

namespace kadrelo {

namespace {

// Gives a Cmd its starting values and moves its properties to and from a PropertySet.
// InitProperties assigns the defaults directly, ReadProperties pulls stored values by name with a
// fallback for each, and WriteProperties hands the current values back under the same names. Most
// fallbacks are text in the &H or True/False form, which the reading side passes through the same
// conversion as a stored value. A default therefore appears in up to three places, and these need
// to be changed together.
PropertyValue text(const char16_t* value) { return QString::fromUtf16(value); }

}  // namespace

// Style and the stretch flag are not assigned here, and the pictures are only read.
void Cmd::InitProperties() {
    setCaption(QStringLiteral("按钮"));
    setEnabled(true);
    setBackGround(0xFFFFFF);
    setBackColorNormal(0xEFF1F2);
    setBackColorHover(0xE0E0E0);
    setBackColorDown(0xFFFFFF);
    setBorderColorNormal(0xB3B3B3);
    setBorderColorHover(0xB3B3B3);
    setBorderColorDown(0xB3B3B3);
    setFontSize(11);
    setFontBold(false);
    // The 16-bit flags use -1 for true and 0 for false, here and in setText_Visible below.
    setBorderGotFocus(-1);
    setBorderCustom(0xB3B3B3);
    setForeColorNormal(0);
    setForeColorHover(0);
    setForeColorDown(0);
    // The element starts on the normal picture; pointer handling later swaps in the hover and
    // pressed ones.
    ImgIcon->setPicture(Picture_Normal());
    Ajustar_Botao();
    setGraphical(0);
    setText_Visible(-1);
    setStretchToText(0);
}

// The order of the reads decides what survives a failure. If FontSize raises a PropertyError, the
// pictures, stretch flag, caption and colours read before it are already applied, while FontBold
// and everything after it keep the values they had.
void Cmd::ReadProperties(const PropertySet& PropBag) {
    try {
        // Pictures and the stretch flag go straight to where they live.
        pictureNormal_ = toPicture(PropBag.ReadProperty(u"Picture_Normal", PictureRef{}));
        pictureDown_ = toPicture(PropBag.ReadProperty(u"Picture_Down", PictureRef{}));
        pictureHover_ = toPicture(PropBag.ReadProperty(u"Picture_Hover", PictureRef{}));
        // The fallback is a real Boolean here, while the other flags below fall back to the text
        // True or False.
        ImgIcon->setStretch(toBoolean(PropBag.ReadProperty(u"Stretch", Boolean{true})));

        setCaption(toText(PropBag.ReadProperty(u"Caption", text(u"按钮"))));
        setBackGround(toInteger32(PropBag.ReadProperty(u"BackGround", text(u"&H00FFFFFF&"))));
        // &HEFF1F2 is the text form of the 0xEFF1F2 that InitProperties assigns.
        setBackColorNormal(toInteger32(PropBag.ReadProperty(u"BackColorNormal", text(u"&HEFF1F2"))));
        setBackColorHover(toInteger32(PropBag.ReadProperty(u"BackColorHover", text(u"&HE0E0E0"))));
        setBackColorDown(toInteger32(PropBag.ReadProperty(u"BackColorDown", text(u"&HFFFFFF"))));
        setBorderColorNormal(toInteger32(PropBag.ReadProperty(u"BorderColorNormal", text(u"&HB3B3B3"))));
        setBorderColorHover(toInteger32(PropBag.ReadProperty(u"BorderColorHover", text(u"&HB3B3B3"))));
        setBorderColorDown(toInteger32(PropBag.ReadProperty(u"BorderColorDown", text(u"&HB3B3B3"))));
        setFontSize(toInteger16(PropBag.ReadProperty(u"FontSize", text(u"11"))));
        setFontBold(toBoolean(PropBag.ReadProperty(u"FontBold", text(u"False"))));
        setEnabled(toBoolean(PropBag.ReadProperty(u"Enabled", text(u"True"))));
        // Stored as a Boolean but held as a 16-bit flag, so true becomes -1. The same conversion
        // applies to Graphical, Text_Visible and StretchToText.
        setBorderGotFocus(toBoolean(PropBag.ReadProperty(u"BorderGotFocus", text(u"True"))) ? -1 : 0);
        setBorderCustom(toInteger32(PropBag.ReadProperty(u"BorderCustom", text(u"&HB3B3B3"))));
        setStyle(toInteger32(PropBag.ReadProperty(u"Style", text(u"0"))));
        setGraphical(toBoolean(PropBag.ReadProperty(u"Graphical", text(u"False"))) ? -1 : 0);
        setForeColorNormal(toInteger32(PropBag.ReadProperty(u"ForeColorNormal", text(u"&H0&"))));
        setForeColorHover(toInteger32(PropBag.ReadProperty(u"ForeColorHover", text(u"&H0&"))));
        setForeColorDown(toInteger32(PropBag.ReadProperty(u"ForeColorDown", text(u"&H0&"))));
        // List_Icons backs no property: read and dropped.
        [[maybe_unused]] const PropertyValue listIcons = PropBag.ReadProperty(u"List_Icons", std::int16_t{1});
        setText_Visible(toBoolean(PropBag.ReadProperty(u"Text_Visible", text(u"True"))) ? -1 : 0);
        setStretchToText(toBoolean(PropBag.ReadProperty(u"StretchToText", text(u"False"))) ? -1 : 0);
    } catch (const PropertyError&) {
        // A stored set that does not fit stops here; what was read stays.
    }
}

void Cmd::WriteProperties(PropertySet& PropBag) {
    const auto boolean = [](bool value) { return PropertyValue(Boolean{value}); };
    // The reverse of the -1 or 0 conversion in ReadProperties. Any nonzero flag is stored as true,
    // so a value of 1 would come back as -1.
    const auto stored16 = [](std::int16_t value) { return PropertyValue(Boolean{value != 0}); };
    try {
        // The default for the pictures is a 16-bit zero here, while ReadProperties falls back to
        // an empty PictureRef.
        PropBag.WriteProperty(u"Picture_Normal", Picture_Normal(), std::int16_t{0});
        PropBag.WriteProperty(u"Picture_Down", Picture_Down(), std::int16_t{0});
        PropBag.WriteProperty(u"Picture_Hover", Picture_Hover(), std::int16_t{0});
        // The only property passed without a default.
        PropBag.WriteProperty(u"Stretch", boolean(Stretch()));
        // From here to StretchToText each default repeats the one ReadProperties uses for that
        // name. Keep the pairs equal, so that a value left out for matching its default is read
        // back unchanged.
        PropBag.WriteProperty(u"Caption", Caption(), text(u"按钮"));
        PropBag.WriteProperty(u"BackGround", BackGround(), text(u"&H00FFFFFF&"));
        PropBag.WriteProperty(u"BackColorNormal", BackColorNormal(), text(u"&HEFF1F2"));
        PropBag.WriteProperty(u"BackColorHover", BackColorHover(), text(u"&HE0E0E0"));
        PropBag.WriteProperty(u"BackColorDown", BackColorDown(), text(u"&HFFFFFF"));
        PropBag.WriteProperty(u"BorderColorNormal", BorderColorNormal(), text(u"&HB3B3B3"));
        PropBag.WriteProperty(u"BorderColorHover", BorderColorHover(), text(u"&HB3B3B3"));
        PropBag.WriteProperty(u"BorderColorDown", BorderColorDown(), text(u"&HB3B3B3"));
        PropBag.WriteProperty(u"FontSize", FontSize(), text(u"11"));
        PropBag.WriteProperty(u"FontBold", boolean(FontBold()), text(u"False"));
        PropBag.WriteProperty(u"Enabled", boolean(Enabled()), text(u"True"));
        PropBag.WriteProperty(u"BorderGotFocus", stored16(BorderGotFocus()), text(u"True"));
        PropBag.WriteProperty(u"BorderCustom", BorderCustom(), text(u"&HB3B3B3"));
        PropBag.WriteProperty(u"Style", Style(), text(u"0"));
        PropBag.WriteProperty(u"Graphical", stored16(Graphical()), text(u"False"));
        PropBag.WriteProperty(u"ForeColorNormal", ForeColorNormal(), text(u"&H0&"));
        PropBag.WriteProperty(u"ForeColorHover", ForeColorHover(), text(u"&H0&"));
        PropBag.WriteProperty(u"ForeColorDown", ForeColorDown(), text(u"&H0&"));
        // No member stands behind this entry: the value is Empty on every write, and
        // ReadProperties discards what it finds under the name.
        PropBag.WriteProperty(u"List_Icons", Empty{}, std::int16_t{1});
        PropBag.WriteProperty(u"Text_Visible", stored16(Text_Visible()), text(u"True"));
        PropBag.WriteProperty(u"StretchToText", stored16(StretchToText()), text(u"False"));
    } catch (const PropertyError&) {
        // Same as reading: the first failure ends the step silently.
    }
}

}  // namespace kadrelo
