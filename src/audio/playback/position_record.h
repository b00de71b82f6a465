// SPDX-License-Identifier: GPL-3.0-or-later
// Where each output buffer sits in the device's stream and in the source, so
// that a device position can be turned back into a source position.
#pragma once

#include <cstdint>

struct PositionRecord {
    std::int32_t streamStart = 0;  // device position (frames) at which the buffer begins to play
    std::int32_t sourceStart = 0;  // source position when the buffer was filled
    std::int32_t sourceEnd = -1;   // source position at which the source ended inside it, or -1
    std::int32_t loopStart = -1;   // position the loop restart inside it returned, or -1
    bool inStream = false;         // filled since the device's stream last began (open, reset)
    std::int32_t frames = 0;       // how many it holds: a whole buffer, or fewer from a live source run dry
};

// Frame counts grow for as long as playing goes on; past the signed 32-bit
// range they wrap rather than overflow, which keeps differences between a
// device position and a stream start right.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The source frame that plays at device frame `deviceFrames` inside the
// buffer described by `record`. Past the source's end it is the end itself,
// or the corresponding frame after the loop restart.
inline std::int32_t sourceFrameAt(const PositionRecord& record, std::int32_t deviceFrames) {
    std::int32_t frames = wrapAdd(wrapSub(deviceFrames, record.streamStart), record.sourceStart);
    if (record.sourceEnd >= 0 && frames > record.sourceEnd) {
        frames = record.loopStart < 0 ? record.sourceEnd : wrapAdd(wrapSub(frames, record.sourceEnd), record.loopStart);
    }
    return frames;
}
