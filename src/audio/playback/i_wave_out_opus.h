// SPDX-License-Identifier: GPL-3.0-or-later
// The jitter buffer between the amplifier's pump and the playback engine: a
// byte ring that the pump appends captured blocks to and the engine reads
// from. It holds at most 32768 queued bytes; while it has run dry it hands
// out silence, and it flows again only once a write leaves more than 1024
// bytes in it, so that a late block does not turn into a string of clicks.
// (A ring of small blocks is given smaller numbers: see Limits.)
#pragma once

#include <cstdint>
#include <memory>

#include "i_wave_out.h"

class IWaveOut_Opus final : public IWaveOut {
public:
    static constexpr std::int32_t kRingSize = 0x40000;    // a power of two: indexes wrap with AND
    static constexpr std::int32_t kMaxFill = 32768;       // queued bytes kept; newer ones are dropped
    static constexpr std::int32_t kFlowThreshold = 1024;  // a dry ring flows once the fill exceeds this

    IWaveOut_Opus() = default;
    ~IWaveOut_Opus() override;
    IWaveOut_Opus(const IWaveOut_Opus&) = delete;
    IWaveOut_Opus& operator=(const IWaveOut_Opus&) = delete;

    // Makes the ring anew: empty and dry. Needed before any other use.
    void ResetBuffer();
    // The cap on queued bytes and the fill above which a dry ring flows:
    // kMaxFill and kFlowThreshold unless set otherwise, for a ring of small
    // blocks. Set while nothing reads or writes the ring.
    void Limits(std::int32_t maxFill, std::int32_t flowThreshold) {
        maxFill_ = maxFill;
        flowThreshold_ = flowThreshold;
    }
    std::int32_t MaxFill() const { return maxFill_; }
    std::int32_t FlowThreshold() const { return flowThreshold_; }
    // Appends count bytes, or ignores the whole call when they do not fit.
    void WriteBytes(const void* source, std::int32_t count);
    // Bytes queued for Read; 0 while dry.
    std::int32_t QueuedBytes() const { return underrun_ ? 0 : fill_; }
    // Whole frames queued for Read; 0 while dry.
    std::int32_t Available(std::int32_t nBytesPerChannel, std::int32_t nChannels) const override;
    // Keeps the memory and contents until the next ResetBuffer.
    void ReleaseBuffer() {}

    std::int32_t Read(void* lpBuffer, std::int32_t nFrequency, std::int32_t nBytesPerChannel, std::int32_t nChannels,
                      std::int32_t nSamples, std::int32_t nCurrentSample) override;
    // The ring has no position to move to: every seek lands on 0.
    std::int32_t SeekSamples(std::int32_t) override { return 0; }
    std::int32_t Length() const override { return -1; }
    void GetDesiredSetting(std::int32_t& nFrequency, std::int32_t& nBytesPerChannel, std::int32_t& nChannels) override;
    void Destroy() override { ReleaseBuffer(); }

private:
    std::int32_t ringSize_ = 0;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::int32_t readPosition_ = 0;
    std::int32_t fill_ = 0;
    bool underrun_ = false;
    std::int32_t maxFill_ = kMaxFill;
    std::int32_t flowThreshold_ = kFlowThreshold;
};
