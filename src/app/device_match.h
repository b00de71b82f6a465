// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a device by a piece of its name, as the command line names one.
#pragma once

#include <QString>

#include <vector>

#include "device_list_box.h"

namespace kadrelo::app {

// The first device whose name (the whole description, not only the 31
// bytes a list shows) or server name contains `text`, ignoring case; -1 when
// none does.
int firstMatch(const std::vector<DeviceEntry>& devices, const QString& text);

}  // namespace kadrelo::app
