// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

class QWidget;

namespace kadrelo {

// Creates the control class a container names by its programmatic identifier
// ("Kadrelo.Cmd", any case) as a child of parent, which owns it. Returns
// nullptr for an identifier it does not know.
QWidget* CreateControl(QStringView progId, QWidget& parent);

}  // namespace kadrelo
