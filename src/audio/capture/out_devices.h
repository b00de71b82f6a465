// SPDX-License-Identifier: GPL-3.0-or-later
// The list of output devices and their names. It lives beside the capture
// device because the program keeps both device lists together, as the
// settings panel shows them; playback only opens what it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device/device_watch.h"
#include "audio/device/wave_records.h"

class OutDevices {
public:
    // Re-reads the list; the number of output devices.
    std::int32_t initOutDevice();
    // The name of device 0 .. count - 1; any other number throws std::out_of_range.
    std::string GetName(std::int32_t device) const;
    // The server's own name of the device, which stays while numbers shift;
    // empty for a number outside the list.
    std::string GetId(std::int32_t device) const;
    // The device's whole description, of which GetName holds 31 bytes;
    // empty for a number outside the list.
    std::string GetDescription(std::int32_t device) const;

private:
    std::vector<WAVEOUTCAPSA> caps_;
    std::vector<kadrelo::audio::ListedDevice> listed_;
    std::int32_t count_ = 0;
};
