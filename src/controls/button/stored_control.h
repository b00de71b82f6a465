// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "property_set.h"

namespace kadrelo {

class Cmd;

// The container's side of a stored Cmd: ahead of the control's own keys it
// keeps "_extentx" and "_extenty", the control's size in units of 0.01 mm
// (a control 49 pixels, 735 twips, wide stores 1296).
PropertySet SaveControl(Cmd& control);

// Sizes the control from the extents (when present) and runs its read step.
void RestoreControl(Cmd& control, const PropertySet& set);

}  // namespace kadrelo
