// SPDX-License-Identifier: GPL-3.0-or-later
#include "tone_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

// Computes a sine from the frame number alone, so Read delivers exactly what samples predicts for
// the same frames. Read advances a position that SeekSamples can move.
ToneSource::ToneSource(std::int32_t lengthFrames, double periodFrames, std::int16_t amplitude, std::int32_t channels)
    : length_(lengthFrames), period_(periodFrames), amplitude_(amplitude), channels_(channels) {}

std::int16_t ToneSource::sample(std::int64_t frame, std::int32_t channel) const {
    // With period 100 and amplitude 16000, frame 0 gives 0 on channel 0 and 16000 on channel 1.
    const double phase = 2.0 * std::numbers::pi * (static_cast<double>(frame) / period_ + 0.25 * channel);
    return static_cast<std::int16_t>(std::lround(amplitude_ * std::sin(phase)));
}

std::vector<std::int16_t> ToneSource::samples(std::int32_t first, std::int32_t count) const {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    for (std::int64_t f = first; f < static_cast<std::int64_t>(first) + count; ++f) {
        for (std::int32_t c = 0; c < channels_; ++c) out.push_back(sample(f, c));
    }
    return out;
}

std::int32_t ToneSource::Read(void* lpBuffer, std::int32_t, std::int32_t nBytesPerChannel, std::int32_t nChannels,
                              std::int32_t nSamples, std::int32_t) {
    if (nBytesPerChannel != 2 || nChannels != channels_)
        throw std::invalid_argument("ToneSource plays its own format only");
    // The last block may be short: at position 43000 of 44000, a request for 1760 gets 1000
    // frames. Only the next call finds nothing left and sets ended_.
    const std::int32_t n = std::min(nSamples, length_ - position_);
    if (n <= 0) {
        ended_ = true;
        return 0;
    }
    const auto block = samples(position_, n);
    std::memcpy(lpBuffer, block.data(), block.size() * sizeof(std::int16_t));
    position_ += n;
    return n;
}

std::int32_t ToneSource::SeekSamples(std::int32_t dwSamples) {
    // -1 rewinds to the start. Seeking to length_ itself is accepted, and a refused target changes
    // neither position_ nor ended_.
    const std::int32_t target = dwSamples == -1 ? 0 : dwSamples;
    if (target < 0 || target > length_) return -1;
    position_ = target;
    ended_ = false;
    return position_;
}
