// SPDX-License-Identifier: GPL-3.0-or-later
// The PCM layout that the capture and playback classes open devices with:
// their shared argument check and format record, in signed 32-bit sizes.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "wave_records.h"

namespace kadrelo::audio {

// Rate above 0, 1 or 2 channels, 1, 2 or 4 bytes per sample, frames per
// buffer above 0, at least 2 buffers.
inline bool validPcmArguments(std::int32_t rate, std::int32_t bytes, std::int32_t channels, std::int32_t frames,
                              std::int32_t buffers) {
    return rate > 0 && channels >= 1 && channels <= 2 && (bytes == 1 || bytes == 2 || bytes == 4) && frames > 0 &&
           buffers >= 2;
}

// A size product that leaves the signed 32-bit range is an error of the
// caller's arguments, raised to it.
inline std::int32_t checkedProduct(std::int32_t a, std::int32_t b) {
    std::int64_t p = static_cast<std::int64_t>(a) * b;
    if (p > std::numeric_limits<std::int32_t>::max() || p < std::numeric_limits<std::int32_t>::min()) {
        throw std::overflow_error("size overflow");
    }
    return static_cast<std::int32_t>(p);
}

inline WAVEFORMATEX pcmFormat(std::int32_t rate, std::int32_t bytes, std::int32_t channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = static_cast<std::uint16_t>(bytes * channels);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(checkedProduct(rate, f.nBlockAlign));
    f.wBitsPerSample = static_cast<std::uint16_t>(bytes * 8);
    return f;
}

}  // namespace kadrelo::audio
