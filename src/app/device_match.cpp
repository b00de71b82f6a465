// SPDX-License-Identifier: GPL-3.0-or-later
#include "device_match.h"

namespace kadrelo::app {

int firstMatch(const std::vector<DeviceEntry>& devices, const QString& text) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry& device = devices[i];
        // All three texts of one device are tried before the next device, so list order decides:
        // entry 0 matching by id beats entry 1 matching by name.
        if (device.name.contains(text, Qt::CaseInsensitive) || device.description.contains(text, Qt::CaseInsensitive) ||
            QString::fromStdString(device.id).contains(text, Qt::CaseInsensitive)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace kadrelo::app
