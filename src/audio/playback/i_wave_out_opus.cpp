// SPDX-License-Identifier: GPL-3.0-or-later
#include "i_wave_out_opus.h"

#include <algorithm>

#include "audio/device/pcm_layout.h"
#include "audio/device/wave_api.h"

IWaveOut_Opus::~IWaveOut_Opus() { ReleaseBuffer(); }

void IWaveOut_Opus::ResetBuffer() {
    ringSize_ = kRingSize;
    ring_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(ringSize_));  // zero-filled
    readPosition_ = 0;
    fill_ = 0;
    underrun_ = true;
}

void IWaveOut_Opus::WriteBytes(const void* source, std::int32_t count) {
    // A negative count would copy backwards over the caller's memory.
    if (count < 0 || static_cast<std::int64_t>(fill_) + count > ringSize_) return;
    const auto* from = static_cast<const std::uint8_t*>(source);
    std::int32_t w = (readPosition_ + fill_) & (ringSize_ - 1);
    std::int32_t room = ringSize_ - w;
    if (count > room) {
        RtlMoveMemory(ring_.get() + w, from, static_cast<std::size_t>(room));
        RtlMoveMemory(ring_.get(), from + room, static_cast<std::size_t>(count - room));
    } else {
        RtlMoveMemory(ring_.get() + w, from, static_cast<std::size_t>(count));
    }
    fill_ += count;
    if (fill_ > flowThreshold_) underrun_ = false;
    // The oldest bytes stay queued; what was written beyond them is dropped
    // and overwritten by the next write.
    if (fill_ > maxFill_) fill_ = maxFill_;
}

std::int32_t IWaveOut_Opus::Read(void* lpBuffer, std::int32_t, std::int32_t nBytesPerChannel, std::int32_t nChannels,
                                 std::int32_t nSamples, std::int32_t) {
    std::int32_t frameBytes = kadrelo::audio::checkedProduct(nBytesPerChannel, nChannels);
    std::int32_t wanted = kadrelo::audio::checkedProduct(frameBytes, nSamples);
    if (underrun_) {
        // Silence, and nothing consumed: the ring refills while the device plays it.
        if (wanted > 0) RtlZeroMemory(lpBuffer, static_cast<std::size_t>(wanted));
        return nSamples;
    }
    // One read stops at the ring's end; the engine asks again for the rest.
    std::int32_t n = std::min({ringSize_ - readPosition_, fill_, wanted});
    if (n > 0) RtlMoveMemory(lpBuffer, ring_.get() + readPosition_, static_cast<std::size_t>(n));
    fill_ -= n;
    underrun_ = fill_ == 0;
    readPosition_ = (readPosition_ + n) & (ringSize_ - 1);
    return frameBytes > 0 ? n / frameBytes : 0;
}

std::int32_t IWaveOut_Opus::Available(std::int32_t nBytesPerChannel, std::int32_t nChannels) const {
    const std::int64_t frameBytes = std::int64_t{nBytesPerChannel} * nChannels;
    return frameBytes > 0 ? static_cast<std::int32_t>(QueuedBytes() / frameBytes) : 0;
}

void IWaveOut_Opus::GetDesiredSetting(std::int32_t& nFrequency, std::int32_t& nBytesPerChannel,
                                      std::int32_t& nChannels) {
    // The jitter buffer's own preference, 48 kHz stereo 16-bit as its name's
    // codec decodes to; the amplifier opens its device at 44000 Hz itself and
    // never asks.
    nFrequency = 48000;
    nBytesPerChannel = 2;
    nChannels = 2;
}
