// SPDX-License-Identifier: GPL-3.0-or-later
// In what steps a server reads a playback stream. A graph that runs in
// cycles (PipeWire) takes a whole cycle at each read, so every move of the
// read position between two answers is a multiple of its cycle; a
// PulseAudio sink reads ahead by the latency it was set up with. So the
// step is the greatest common divisor of the last moves, but never more
// than that latency (a few moves that happen to share a larger divisor do
// not count), and the latency itself while the moves share none worth the
// name (a sink that reads as much as the time since its last read).
//
// The server thread writes; any thread reads the step.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <numeric>

namespace kadrelo::audio {

class ReadSteps {
public:
    // The latency the server set the stream up with, in frames.
    void configured(std::uint32_t frames) {
        configured_ = frames;
        publish();
    }
    // The read position moved on by `frames` since the last answer.
    void moved(std::uint64_t frames) {
        if (frames == 0) return;
        moves_[count_ % kKept] = frames;
        ++count_;
        publish();
    }
    // A new run: the moves before it say nothing of the next ones.
    void clear() {
        count_ = 0;
        publish();
    }
    // Frames; 0 while unknown.
    std::uint32_t step() const { return step_.load(std::memory_order_relaxed); }

private:
    // About 1.6 s of answers: enough that moves sharing a larger divisor by
    // chance are rare, few enough that a graph that changed its cycle shows
    // soon.
    static constexpr std::uint32_t kKept = 16;
    static constexpr std::uint32_t kLeastMoves = 3;
    // A divisor below this is no cycle but moves of any size.
    static constexpr std::uint64_t kLeastStep = 64;

    void publish() {
        std::uint64_t divisor = 0;
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, kKept));
        for (std::uint32_t i = 0; i < n; ++i) divisor = std::gcd(divisor, moves_[i]);
        std::uint64_t step = configured_;
        if (n >= kLeastMoves && divisor >= kLeastStep) step = configured_ > 0 ? std::min(divisor, step) : divisor;
        step_.store(static_cast<std::uint32_t>(step), std::memory_order_relaxed);
    }

    std::uint32_t configured_ = 0;
    std::array<std::uint64_t, kKept> moves_{};
    std::uint64_t count_ = 0;
    std::atomic<std::uint32_t> step_{0};
};

}  // namespace kadrelo::audio
