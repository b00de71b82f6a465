// SPDX-License-Identifier: GPL-3.0-or-later
// Where each output buffer's filling sits in the device's stream, and what it
// held: the current filling of every buffer, and the ones before it. A
// device hands a buffer back early (see wave_api.h), so the engine may fill
// it again, more than once with few short buffers, while the device is still
// playing an earlier filling; the device's position then finds its sound
// among the earlier ones. They are kept for a quarter of a second of sound,
// well beyond how early a device hands a buffer back (60 ms on PulseAudio).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "audio/device/buffer_ring.h"
#include "position_record.h"

class FillHistory {
public:
    struct Sounding {
        const PositionRecord* record;
        const char* bytes;  // the filling's first byte
    };

    void allocate(std::int32_t count, std::int32_t bytes, std::int32_t framesPerBuffer, std::int32_t rate) {
        constexpr std::int64_t kKeptMs = 250;
        const std::int64_t ringFrames = std::int64_t{count} * framesPerBuffer;
        const std::int64_t keptFrames = kKeptMs * rate / 1000;
        depth_ = static_cast<std::int32_t>(std::max<std::int64_t>(1, (keptFrames + ringFrames - 1) / ringFrames - 1));
        count_ = count;
        bytes_ = bytes;
        const auto keptCount = static_cast<std::size_t>(count) * static_cast<std::size_t>(depth_);
        current_ = std::make_unique<PositionRecord[]>(static_cast<std::size_t>(count));
        earlier_ = std::make_unique<PositionRecord[]>(keptCount);
        earlierBytes_ = std::make_unique<char[]>(keptCount * static_cast<std::size_t>(bytes));
        nextEarlier_ = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(count));
    }
    void release() {
        current_.reset();
        earlier_.reset();
        earlierBytes_.reset();
        nextEarlier_.reset();
    }
    // The device's stream begins anew: no filling is in it.
    void forget() {
        if (!current_) return;
        for (std::int32_t i = 0; i < count_; ++i) current_[static_cast<std::size_t>(i)].inStream = false;
        for (std::int32_t s = 0; s < count_ * depth_; ++s) earlier_[static_cast<std::size_t>(s)].inStream = false;
    }
    // Buffer `index` (whose bytes are at `memory`) is about to be filled
    // again: its filling joins the earlier ones, in place of the oldest.
    // The record to fill in.
    PositionRecord& refill(std::int32_t index, const char* memory) {
        const auto i = static_cast<std::size_t>(index);
        if (current_[i].inStream) {
            std::int32_t& next = nextEarlier_[i];
            const std::size_t slot = i * static_cast<std::size_t>(depth_) + static_cast<std::size_t>(next);
            next = next + 1 == depth_ ? 0 : next + 1;
            earlier_[slot] = current_[i];
            std::memcpy(earlierAt(slot), memory, static_cast<std::size_t>(bytes_));
        }
        return current_[i];
    }
    const PositionRecord& record(std::int32_t index) const { return current_[static_cast<std::size_t>(index)]; }

    // The filling that sounds at device frame `frames`; nothing when no
    // filling kept holds it.
    std::optional<Sounding> at(std::int32_t frames, const kadrelo::audio::BufferRing& ring) const {
        auto holds = [&](const PositionRecord& r) {
            return r.inStream &&
                   static_cast<std::uint32_t>(wrapSub(frames, r.streamStart)) < static_cast<std::uint32_t>(r.frames);
        };
        for (std::int32_t i = 0; i < count_; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (holds(current_[k])) return Sounding{&current_[k], ring.data(i)};
        }
        for (std::size_t s = 0; s < static_cast<std::size_t>(count_ * depth_); ++s) {
            if (holds(earlier_[s])) return Sounding{&earlier_[s], earlierAt(s)};
        }
        return std::nullopt;
    }

private:
    char* earlierAt(std::size_t slot) const { return earlierBytes_.get() + slot * static_cast<std::size_t>(bytes_); }

    std::unique_ptr<PositionRecord[]> current_;
    std::unique_ptr<PositionRecord[]> earlier_;  // depth_ keptCount a buffer
    std::unique_ptr<char[]> earlierBytes_;
    std::unique_ptr<std::int32_t[]> nextEarlier_;  // each buffer's slot to fill next
    std::int32_t count_ = 0;
    std::int32_t bytes_ = 0;
    std::int32_t depth_ = 1;
};
