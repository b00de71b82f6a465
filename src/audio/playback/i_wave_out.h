// SPDX-License-Identifier: GPL-3.0-or-later
// The contract of a sample source: an object from which the playback engine
// pulls PCM frames on demand. The bare members do nothing and answer 0, false
// or empty text, so a source overrides only what it supports.
#pragma once

#include <cstdint>
#include <string>

class IWaveOut {
public:
    virtual ~IWaveOut() = default;

    // Writes up to nSamples frames of nChannels interleaved samples of
    // nBytesPerChannel bytes to lpBuffer. The frames written (1 .. nSamples,
    // the engine asks again for the rest); 0 at the end, below 0 on failure.
    // nCurrentSample is the caller's idea of the position, for information.
    virtual std::int32_t Read(void* /*lpBuffer*/, std::int32_t /*nFrequency*/, std::int32_t /*nBytesPerChannel*/,
                              std::int32_t /*nChannels*/, std::int32_t /*nSamples*/, std::int32_t /*nCurrentSample*/) {
        return 0;
    }
    // Moves to frame dwSamples (-1: the loop start); the position reached, or
    // below 0 when the seek failed.
    virtual std::int32_t SeekSamples(std::int32_t /*dwSamples*/) { return 0; }
    // Length in frames, -1 when the source has none.
    virtual std::int32_t Length() const { return 0; }
    // On entry the values the caller would use; the source overwrites those
    // it has a preference for.
    virtual void GetDesiredSetting(std::int32_t& /*nFrequency*/, std::int32_t& /*nBytesPerChannel*/,
                                   std::int32_t& /*nChannels*/) {}
    virtual void Destroy() {}
    virtual bool LoadFile(const std::string& /*fn*/) { return false; }
    virtual bool LoadFileFromMemory(const void* /*lp*/, std::int32_t /*m*/) { return false; }
    virtual std::string Name() const { return {}; }
    virtual std::string Comments() const { return {}; }
    // How many frames Read can deliver now before it would pad with
    // silence; -1 (the bare member) for a source that never runs dry. A live
    // source answers it so that the engine queues no silence ahead of sound
    // that is still to come.
    virtual std::int32_t Available(std::int32_t /*nBytesPerChannel*/, std::int32_t /*nChannels*/) const { return -1; }
};
