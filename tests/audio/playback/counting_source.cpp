// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting_source.h"

#include <algorithm>
#include <stdexcept>

// Numbers its frames so that a test can turn played bytes back into source positions: Read writes
// position + 1 into each frame and advances, SeekSamples moves the position, and countedFrames
// undoes the coding for comparison with frameRun. Calls are logged before a failure takes effect,
// so failed ones are counted too. At the end of the source Read returns 0.
std::int32_t CountingSource::Read(void* lpBuffer, std::int32_t nFrequency, std::int32_t nBytesPerChannel,
                                  std::int32_t nChannels, std::int32_t nSamples, std::int32_t nCurrentSample) {
    reads.push_back({nFrequency, nBytesPerChannel, nChannels, nSamples, nCurrentSample});
    if (throwOnRead) throw std::runtime_error("source failed");
    if (position_ == failReadAt) return -1;
    std::int32_t n = std::min({nSamples, chunk, length_ - position_});
    // With failReadAt 150 and position 100, a read of 100 frames gives 50; the next one starts at
    // 150 and returns -1.
    if (failReadAt > position_) n = std::min(n, failReadAt - position_);
    auto* out = static_cast<std::uint8_t*>(lpBuffer);
    const std::int32_t frameBytes = nBytesPerChannel * nChannels;
    for (std::int32_t f = 0; f < n; ++f) {
        auto value = static_cast<std::uint32_t>(position_ + f + 1);
        for (std::int32_t b = 0; b < frameBytes; ++b) *out++ = static_cast<std::uint8_t>(value >> (8 * (b % 4)));
    }
    position_ += n;
    return n;
}

std::int32_t CountingSource::SeekSamples(std::int32_t dwSamples) {
    seeks.push_back(dwSamples);
    std::int32_t target = dwSamples == -1 ? loopStart_ : dwSamples;
    // Seeking to the length itself is allowed, and a refused seek leaves the position unchanged.
    if (failSeeks || target < 0 || target > length_) return -1;
    position_ = target;
    return position_;
}

void CountingSource::GetDesiredSetting(std::int32_t& nFrequency, std::int32_t&, std::int32_t&) {
    ++desiredSettingCalls;
    if (preferredRate != 0) nFrequency = preferredRate;
}

std::vector<std::int64_t> countedFrames(const std::vector<std::uint8_t>& bytes, std::int32_t frameBytes) {
    std::vector<std::int64_t> frames;
    // Frames wider than 4 bytes repeat the number, so its first copy is enough.
    const std::int32_t width = std::min(frameBytes, 4);
    // An incomplete frame at the end is dropped.
    for (std::size_t at = 0; at + static_cast<std::size_t>(frameBytes) <= bytes.size();
         at += static_cast<std::size_t>(frameBytes)) {
        std::uint32_t value = 0;
        for (std::int32_t b = 0; b < width; ++b)
            value |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(b)]) << (8 * b);
        frames.push_back(static_cast<std::int64_t>(value) - 1);
    }
    return frames;
}

std::vector<std::int64_t> frameRun(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> run(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) run[static_cast<std::size_t>(i)] = first + i;
    return run;
}
