// SPDX-License-Identifier: GPL-3.0-or-later
// Where a capture stream stands: the frames the server has delivered, when
// the latest came, and in what steps and lumps they come. The server thread
// writes it and any thread reads it, without a lock: a sequence count tells
// a reader that met a write halfway to read again, and a writer never waits.
//
// A server delivers whole fragments, and a graph that runs in cycles of
// another length (PipeWire: 256 frames, fragments of 440) holds what it
// captured of the next fragment back, a different part of it each time.
// Sound is captured on a steady line, and each delivery lies below it by
// what was held back then: so the line through the highest of the recent
// deliveries tells what has been captured by now, more truly than the
// latest delivery does.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

#include "burst_sizes.h"

namespace kadrelo::audio {

class CaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit CaptureClock(std::uint32_t rate) : rate_(rate) {}

    // Server thread: `frames` more arrived at `at`, and `dropped` more that
    // found no buffer (they are not counted, and the line moves down by
    // them).
    void delivered(std::uint64_t frames, Clock::time_point at, std::uint64_t dropped = 0) {
        const Clock::rep now = at.time_since_epoch().count();
        const Clock::rep last = at_.load(std::memory_order_relaxed);
        const bool apart = frames_.load(std::memory_order_relaxed) == 0 || Clock::duration(now - last) > kBurstGap;
        const std::uint64_t total = frames_.load(std::memory_order_relaxed) + frames;
        const std::size_t kept = std::min<std::size_t>(linesKept_, lines_.size());
        if (dropped > 0) {
            for (std::size_t i = 0; i < kept; ++i) lines_[i] -= static_cast<std::int64_t>(dropped);
        }
        lines_[linesKept_++ % lines_.size()] = static_cast<std::int64_t>(total) - framesAt(at);
        const std::int64_t highest =
            *std::max_element(lines_.begin(), lines_.begin() + std::min<std::size_t>(linesKept_, lines_.size()));
        write([&] {
            frames_.store(total, std::memory_order_relaxed);
            at_.store(now, std::memory_order_relaxed);
            line_.store(highest, std::memory_order_relaxed);
            if (apart) {
                // The step that ended is whole now. The first is left out:
                // capture starts at any moment of a cycle (a part of one).
                if (bursts_++ > 1) steps_.add(burstFrames_);
                burstFrames_ = 0;
            }
            burstFrames_ += frames;
        });
    }
    // Capture runs or stands still (corked); only a running stream goes on
    // between deliveries.
    // Once it stood still, the deliveries before say nothing of the line.
    void running(bool on) {
        if (on) linesKept_ = 0;
        write([&] {
            running_.store(on, std::memory_order_relaxed);
            if (on) line_.store(kNoLine, std::memory_order_relaxed);
        });
    }
    // Server thread: the server lost sound it had captured (it overflowed),
    // by an amount it does not tell; the line starts anew.
    void lostSound() {
        linesKept_ = 0;
        write([&] { line_.store(kNoLine, std::memory_order_relaxed); });
    }

    // The frames the server delivers at a time, as it mostly does of late
    // (its cycle, or the fragment asked for where that is longer), and the
    // most it lately handed over in one step, while it keeps doing so.
    DeliverySteps steps() const {
        DeliverySteps steps;
        read([&] { steps = steps_.steps(); });
        return steps;
    }

    // The frames captured by `now`: those delivered, and those the server
    // holds for its next delivery, counted at the rate from the latest one
    // or from the line of the recent ones, whichever says more, but never
    // more than `mostAhead` of them.
    std::uint64_t estimate(Clock::time_point now, std::uint64_t mostAhead) const {
        std::uint64_t frames;
        Clock::rep at;
        bool on;
        std::int64_t line;
        read([&] {
            frames = frames_.load(std::memory_order_relaxed);
            at = at_.load(std::memory_order_relaxed);
            on = running_.load(std::memory_order_relaxed);
            line = line_.load(std::memory_order_relaxed);
        });
        if (!on || frames == 0) return frames;
        const auto since = now - Clock::time_point(Clock::duration(at));
        // A moment before the latest delivery (a reader that took its time
        // just before the writer stored it): nothing on from that one.
        const auto micros =
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(since).count());
        std::int64_t ahead = micros * rate_ / 1000000;
        if (line != kNoLine) ahead = std::max(ahead, line + framesAt(now) - static_cast<std::int64_t>(frames));
        return frames + std::min(static_cast<std::uint64_t>(ahead), mostAhead);
    }

private:
    // Deliveries closer together than this came in one step of the server
    // (its cycle hands over what it holds in fragments, one after another).
    static constexpr std::chrono::milliseconds kBurstGap{2};
    static constexpr std::int64_t kNoLine = INT64_MIN;

    // The frames the rate makes of the clock's time up to `at`.
    std::int64_t framesAt(Clock::time_point at) const {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
        return micros / 1000000 * rate_ + micros % 1000000 * rate_ / 1000000;
    }

    template <class Look>
    void read(Look&& look) const {
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            look();
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before) return;
        }
    }

    template <class Change>
    void write(Change&& change) {
        const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        change();
        sequence_.store(s + 2, std::memory_order_release);
    }

    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<Clock::rep> at_{0};
    std::atomic<bool> running_{false};
    // Where the line through the highest recent deliveries stood at the
    // clock's zero, in frames.
    std::atomic<std::int64_t> line_{kNoLine};
    BurstSizes steps_;  // the latest whole steps
    // The writer's own: steps begun (deliveries more than kBurstGap after the
    // one before), and the frames of the one going on.
    std::uint64_t bursts_ = 0;
    std::uint64_t burstFrames_ = 0;
    // The recent deliveries' lines (their frames less what the rate makes of
    // their time): about half a second of 10 ms fragments, so that they
    // cover every part of a cycle that a graph holds back.
    std::array<std::int64_t, 48> lines_{};
    std::size_t linesKept_ = 0;
    const std::int64_t rate_;
};

}  // namespace kadrelo::audio
