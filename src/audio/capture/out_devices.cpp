// SPDX-License-Identifier: GPL-3.0-or-later
#include "out_devices.h"

#include <stdexcept>

#include "audio/device/device_watch.h"
#include "audio/device/wave_api.h"
#include "device_name_text.h"

// Copies the playback device list into two vectors that share the device number as index, and the
// getters answer from those copies alone. initOutDevice has to run before the getters and again
// after a device change, since they never refresh anything. A bad number makes GetName throw,
// while the other two getters return an empty string.
std::int32_t OutDevices::initOutDevice() {
    count_ = static_cast<std::int32_t>(waveOutGetNumDevs());
    caps_.clear();
    listed_.clear();
    if (count_ > 0) {
        caps_.resize(static_cast<std::size_t>(count_));
        for (std::int32_t i = 0; i < count_; ++i) {
            // The clear above makes resize build every record anew, so none keeps data from an
            // earlier listing.
            waveOutGetDevCapsA(static_cast<std::uintptr_t>(i), &caps_[static_cast<std::size_t>(i)],
                               sizeof(WAVEOUTCAPSA));
            // waveOutListed goes by the latest listing, so it has to follow waveOutGetNumDevs.
            listed_.push_back(kadrelo::audio::waveOutListed(static_cast<std::uint32_t>(i)));
        }
    }
    return count_;
}

std::string OutDevices::GetName(std::int32_t device) const {
    if (device < 0 || static_cast<std::size_t>(device) >= caps_.size()) {
        throw std::out_of_range("subscript out of range");
    }
    return kadrelo::audio::cutAtNul(kadrelo::audio::nameField(caps_[static_cast<std::size_t>(device)].szPname));
}

std::string OutDevices::GetId(std::int32_t device) const {
    if (device < 0 || static_cast<std::size_t>(device) >= listed_.size()) return {};
    return listed_[static_cast<std::size_t>(device)].id;
}

std::string OutDevices::GetDescription(std::int32_t device) const {
    if (device < 0 || static_cast<std::size_t>(device) >= listed_.size()) return {};
    return listed_[static_cast<std::size_t>(device)].description;
}
