// SPDX-License-Identifier: GPL-3.0-or-later
#include "stored_control.h"

#include "cmd.h"
#include "property_errors.h"
#include "round_half_even.h"

namespace kadrelo {

namespace {

// Window geometry is kept in twips, 15 to a pixel (96 dots per inch).
constexpr double kTwipsPerPixel = 15;
// An inch is 2540 units of 0.01 mm and 1440 twips, so a twip is about 1.764 units.
constexpr double kHimetricPerTwip = 2540.0 / 1440.0;

std::int32_t pixelsToHimetric(int pixels) {
    return static_cast<std::int32_t>(roundHalfEven(pixels * kTwipsPerPixel * kHimetricPerTwip));
}

int himetricToPixels(std::int32_t himetric) {
    // Rounded to whole twips first, then to pixels: 1296 gives 734.7, so 735 twips and 49 pixels,
    // the width that pixelsToHimetric stored as 1296.
    const double twips = roundHalfEven(himetric / kHimetricPerTwip);
    return static_cast<int>(roundHalfEven(twips / kTwipsPerPixel));
}

}  // namespace

PropertySet SaveControl(Cmd& control) {
    PropertySet set;
    set.WriteProperty(u"_ExtentX", pixelsToHimetric(control.width()));
    set.WriteProperty(u"_ExtentY", pixelsToHimetric(control.height()));
    control.WriteProperties(set);
    return set;
}

void RestoreControl(Cmd& control, const PropertySet& set) {
    try {
        // Starts from the current size, so a missing extent keeps that dimension. The resize comes
        // after both reads: if one throws, the other is dropped too.
        QSize size = control.size();
        if (set.contains(u"_ExtentX")) size.setWidth(himetricToPixels(toInteger32(set.ReadProperty(u"_ExtentX"))));
        if (set.contains(u"_ExtentY")) size.setHeight(himetricToPixels(toInteger32(set.ReadProperty(u"_ExtentY"))));
        control.resize(size);
    } catch (const PropertyError&) {
        // An unreadable extent leaves the size as it is.
    }
    // Outside the try block: the control's own keys are read even after a bad extent, and errors
    // from here reach the caller.
    control.ReadProperties(set);
}

}  // namespace kadrelo
