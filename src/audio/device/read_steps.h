// SPDX-License-Identifier: GPL-3.0-or-later
// In what steps a server reads a playback stream. A graph that runs in
// cycles (PipeWire) takes a whole cycle at each read, so every move of the
// read position between two answers is a whole number of cycles: exactly,
// or give or take a frame where the graph runs at another rate and
// resamples the stream. A PulseAudio sink reads ahead by the latency it set
// the stream up with. So the step is the longest that every one of the
// last moves is made of, but never more than that latency, once told (moves
// that happen to share more do not count), and the latency itself while
// the moves share no step worth the name (a sink that reads as much as the
// time since its last read).
//
// Written under the server's lock; any thread reads the step.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kadrelo::audio {

class ReadSteps {
public:
    explicit ReadSteps(std::uint32_t frameBytes) : frameBytes_(frameBytes) {}

    // The latency the server set the stream up with, in frames.
    void configured(std::uint32_t frames) {
        configured_ = frames;
        publish();
    }
    // An answer of the server: its read position now, in bytes. The first
    // answer after a (re)start only marks where the stream stands, and the
    // first move from there may hold a part of a read (the server may start
    // anywhere in a cycle): the moves after it count. A position that went
    // back (a sink that rewound) marks anew.
    void answer(std::int64_t readIndex) {
        if (!marked_ || readIndex < mark_) {
            marked_ = true;
            skipNext_ = true;
            mark_ = readIndex;
            return;
        }
        if (readIndex == mark_) return;
        const auto bytes = static_cast<std::uint64_t>(readIndex - mark_);
        mark_ = readIndex;
        if (std::exchange(skipNext_, false)) return;
        // Positions fall on whole frames; a move that does not is no cycle.
        moves_[count_ % kKept] = bytes % frameBytes_ == 0 ? bytes / frameBytes_ : 1;
        ++count_;
        publish();
    }
    // The stream reads on after standing still: the moves so far stay.
    void restart() { marked_ = false; }
    // A new run: the moves before it say nothing of the next ones.
    void clear() {
        marked_ = false;
        count_ = 0;
        publish();
    }
    // Frames; 0 while the server has told nothing.
    std::uint32_t step() const { return step_.load(std::memory_order_relaxed); }

private:
    // About 1.6 s of answers: enough that moves sharing a larger divisor by
    // chance are rare, few enough that a graph that changed its cycle shows
    // soon.
    static constexpr std::uint32_t kKept = 16;
    static constexpr std::uint32_t kLeastMoves = 3;
    // A step below this is no cycle but moves of any size.
    static constexpr std::uint64_t kLeastStep = 64;
    static constexpr std::uint64_t kMostStep = 8192;
    // How far a move may lie off a whole number of steps: a graph that
    // resamples the stream reads whole frames and carries the part of one
    // over (a move lies within a frame of its cycles), and the step taken
    // from the shortest move is off by as much again.
    static constexpr double kSlack = 3;

    void publish() {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, kKept));
        const std::uint64_t common = n >= kLeastMoves ? commonStep(n) : 0;
        step_.store(static_cast<std::uint32_t>(common > 0 ? common : configured_), std::memory_order_relaxed);
    }

    // The longest step that each of the first n moves is a whole number
    // of, within kSlack frames, rounded up to a frame and then cut to the
    // latency told (a sink's reads may come out a little longer than it,
    // as it keeps up with its clock); 0 when there is none of at least
    // kLeastStep. The shortest move is taken apart into 1, 2, ... reads in
    // turn, so that a step that fits is the longest.
    std::uint64_t commonStep(std::uint32_t n) const {
        const std::uint64_t shortest = *std::min_element(moves_.begin(), moves_.begin() + n);
        for (std::uint64_t reads = 1; shortest >= kLeastStep * reads; ++reads) {
            const double step = static_cast<double>(shortest) / static_cast<double>(reads);
            const bool fits = std::all_of(moves_.begin(), moves_.begin() + n, [&](std::uint64_t move) {
                const double whole = std::round(static_cast<double>(move) / step);
                return std::abs(static_cast<double>(move) - whole * step) <= kSlack;
            });
            if (fits) {
                return std::min(static_cast<std::uint64_t>(std::ceil(step - 1e-9)),
                                configured_ > 0 ? std::uint64_t{configured_} : kMostStep);
            }
        }
        return 0;
    }

    const std::uint32_t frameBytes_;
    std::uint32_t configured_ = 0;
    bool marked_ = false;
    bool skipNext_ = false;
    std::int64_t mark_ = 0;
    std::array<std::uint64_t, kKept> moves_{};
    std::uint64_t count_ = 0;
    std::atomic<std::uint32_t> step_{0};
};

}  // namespace kadrelo::audio
