// SPDX-License-Identifier: GPL-3.0-or-later
// A finite sine tone as a sample source, 16-bit only: each channel carries
// the same tone a quarter period further on, so a swapped or dropped channel
// shows. It can say what it should sound like, sample for sample, and
// whether it has been read to its end.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/playback/i_wave_out.h"

class ToneSource : public IWaveOut {
public:
    // `periodFrames` frames per cycle (100 at 44000 frames per second is
    // 440 Hz); a fraction makes the samples repeat only after many cycles.
    ToneSource(std::int32_t lengthFrames, double periodFrames, std::int16_t amplitude, std::int32_t channels = 2);

    // The interleaved samples of frames first .. first + count - 1.
    std::vector<std::int16_t> samples(std::int32_t first, std::int32_t count) const;
    // True once a Read has answered 0 at the end.
    bool ended() const { return ended_; }

    std::int32_t Read(void* lpBuffer, std::int32_t nFrequency, std::int32_t nBytesPerChannel, std::int32_t nChannels,
                      std::int32_t nSamples, std::int32_t nCurrentSample) override;
    std::int32_t SeekSamples(std::int32_t dwSamples) override;
    std::int32_t Length() const override { return length_; }

private:
    std::int16_t sample(std::int64_t frame, std::int32_t channel) const;

    std::int32_t length_;
    double period_;
    std::int16_t amplitude_;
    std::int32_t channels_;
    std::int32_t position_ = 0;
    bool ended_ = false;
};
