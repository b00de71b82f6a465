// SPDX-License-Identifier: GPL-3.0-or-later
// The list index of a device combo box as the amplifier reads and writes it.
#pragma once

class QComboBox;

namespace kadrelo::app {

// The entry that the box's text names, or -1 when the text (typed into the
// edit field) matches no entry.
int listIndex(const QComboBox& box);

}  // namespace kadrelo::app
