// SPDX-License-Identifier: GPL-3.0-or-later
// Where a capture stream stands: the frames the server has delivered, when
// the latest came, and in what steps and lumps they come. The server thread
// writes it and any thread reads it, without a lock: a sequence count tells
// a reader that met a write halfway to read again, and a writer never waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "burst_sizes.h"

namespace kadrelo::audio {

class CaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    // Server thread: `frames` more arrived at `at`.
    void delivered(std::uint64_t frames, Clock::time_point at) {
        const Clock::rep now = at.time_since_epoch().count();
        const Clock::rep last = at_.load(std::memory_order_relaxed);
        const bool apart = frames_.load(std::memory_order_relaxed) == 0 || Clock::duration(now - last) > kBurstGap;
        write([&] {
            frames_.store(frames_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
            at_.store(now, std::memory_order_relaxed);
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
    void running(bool on) {
        write([&] { running_.store(on, std::memory_order_relaxed); });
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
    // holds for its next delivery, counted at `rate` from the latest one,
    // but never more than `mostAhead` of them.
    std::uint64_t estimate(Clock::time_point now, std::uint32_t rate, std::uint64_t mostAhead) const {
        std::uint64_t frames;
        Clock::rep at;
        bool on;
        read([&] {
            frames = frames_.load(std::memory_order_relaxed);
            at = at_.load(std::memory_order_relaxed);
            on = running_.load(std::memory_order_relaxed);
        });
        if (!on || frames == 0) return frames;
        const auto since = now - Clock::time_point(Clock::duration(at));
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
        if (micros <= 0) return frames;
        const auto ahead = static_cast<std::uint64_t>(micros) * rate / 1000000u;
        return frames + std::min(ahead, mostAhead);
    }

private:
    // Deliveries closer together than this came in one step of the server
    // (its cycle hands over what it holds in fragments, one after another).
    static constexpr std::chrono::milliseconds kBurstGap{2};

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
    BurstSizes steps_;  // the latest whole steps
    // The writer's own: steps begun (deliveries more than kBurstGap after the
    // one before), and the frames of the one going on.
    std::uint64_t bursts_ = 0;
    std::uint64_t burstFrames_ = 0;
};

}  // namespace kadrelo::audio
