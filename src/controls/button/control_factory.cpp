// SPDX-License-Identifier: GPL-3.0-or-later
#include "control_factory.h"

#include "cmd.h"

#include <QString>

namespace kadrelo {

// Builds a control from its identifier by one case-insensitive comparison with Cmd::ProgId;
// another class needs its own branch.
QWidget* CreateControl(QStringView progId, QWidget& parent) {
    if (progId.compare(QLatin1String(Cmd::ProgId), Qt::CaseInsensitive) == 0) return new Cmd(&parent);
    return nullptr;
}

}  // namespace kadrelo
