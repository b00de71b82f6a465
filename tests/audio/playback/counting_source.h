// SPDX-License-Identifier: GPL-3.0-or-later
// A finite test source whose frame f holds the number f + 1 (little-endian,
// cut to the frame's size), so that the bytes a device plays tell which
// source frames they came from and silence (0) stands apart. It has a length
// and a loop start, can hand out short reads, fail or throw on demand, and
// records how it was called.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "audio/playback/i_wave_out.h"

class CountingSource : public IWaveOut {
public:
    CountingSource(std::int32_t length, std::int32_t loopStart) : length_(length), loopStart_(loopStart) {}

    // Knobs.
    std::int32_t chunk = INT_MAX;  // most frames one Read hands out
    std::int32_t failReadAt = -1;  // Read stops short of this position and answers -1 there
    bool failSeeks = false;        // SeekSamples answers -1
    bool throwOnRead = false;
    std::int32_t preferredRate = 0;  // GetDesiredSetting sets this rate unless 0

    // What was asked of it.
    struct ReadCall {
        std::int32_t rate, bytesPerChannel, channels, frames, currentSample;
    };
    std::vector<ReadCall> reads;
    std::vector<std::int32_t> seeks;
    int desiredSettingCalls = 0;

    std::int32_t position() const { return position_; }

    std::int32_t Read(void* lpBuffer, std::int32_t nFrequency, std::int32_t nBytesPerChannel, std::int32_t nChannels,
                      std::int32_t nSamples, std::int32_t nCurrentSample) override;
    std::int32_t SeekSamples(std::int32_t dwSamples) override;
    std::int32_t Length() const override { return length_; }
    void GetDesiredSetting(std::int32_t& nFrequency, std::int32_t& nBytesPerChannel, std::int32_t& nChannels) override;

private:
    std::int32_t length_;
    std::int32_t loopStart_;
    std::int32_t position_ = 0;
};

// The source frames held by PCM bytes written by CountingSource: f for the
// number f + 1, -1 for a silent frame.
std::vector<std::int64_t> countedFrames(const std::vector<std::uint8_t>& bytes, std::int32_t frameBytes);

// first, first + 1, ..., first + count - 1.
std::vector<std::int64_t> frameRun(std::int64_t first, std::int64_t count);
