// SPDX-License-Identifier: GPL-3.0-or-later
// Where a capture stream stands: the frames the server has delivered and
// when the latest came. The server thread writes it and any thread reads
// it, without a lock: a sequence count tells a reader that met a write
// halfway to read again, and a writer never waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kadrelo::audio {

class CaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    // Server thread: `frames` more arrived at `at`.
    void delivered(std::uint64_t frames, Clock::time_point at) {
        write([&] {
            frames_.store(frames_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
            at_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
        });
    }
    // Capture runs or stands still (corked); only a running stream goes on
    // between deliveries.
    void running(bool on) {
        write([&] { running_.store(on, std::memory_order_relaxed); });
    }

    // The frames captured by `now`: those delivered, and those the server
    // holds for its next delivery, counted at `rate` from the latest one,
    // but never more than `mostAhead` of them.
    std::uint64_t estimate(Clock::time_point now, std::uint32_t rate, std::uint64_t mostAhead) const {
        std::uint64_t frames;
        Clock::rep at;
        bool on;
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            frames = frames_.load(std::memory_order_relaxed);
            at = at_.load(std::memory_order_relaxed);
            on = running_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before) break;
        }
        if (!on || frames == 0) return frames;
        const auto since = now - Clock::time_point(Clock::duration(at));
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
        if (micros <= 0) return frames;
        const auto ahead = static_cast<std::uint64_t>(micros) * rate / 1000000u;
        return frames + std::min(ahead, mostAhead);
    }

private:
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
};

}  // namespace kadrelo::audio
