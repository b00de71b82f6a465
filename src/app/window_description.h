// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's description: the stored property sets of the controls that
// keep one (the skinned buttons), in the order the window stores them.
#pragma once

#include <QString>
#include <QStringView>

#include <stdexcept>
#include <vector>

#include "controls/button/property_set.h"

namespace kadrelo::app {

struct StoredControlEntry {
    QString progId;  // the class the container creates, "Kadrelo.Cmd"
    QString name;    // the control's designer name
    PropertySet properties;
};

// The text form: one block a control,
//
//   Begin <progId> <name>
//   <the control's stored property set, one entry a line>
//   End
//
// with empty lines allowed between blocks. Throws DescriptionError naming the
// line that does not fit.
std::vector<StoredControlEntry> parseWindowDescription(QStringView text);

// The description compiled into the program.
std::vector<StoredControlEntry> mainWindowDescription();

class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kadrelo::app
