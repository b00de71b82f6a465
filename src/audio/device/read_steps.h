// SPDX-License-Identifier: GPL-3.0-or-later
// In what steps a server reads a playback stream: how far its read position
// may stand above the line that sound follows.
//
// A PulseAudio sink reads ahead by as much as the latency it set the stream
// up with (a null sink less, when another stream of it wants less, but
// then its reads wander with its timer), and that latency is the step.
//
// A graph that runs in cycles (PipeWire) takes a whole cycle at each read,
// so every move of the read position between two answers is a whole number
// of cycles: exactly, or within a frame or two where the graph runs at
// another rate and resamples the stream. There the step is the longest that fits
// every one of the last moves, at most the latency (moves that happen to
// share more do not count); until one fits, the latency. A move that fits
// no step leaves the step where it was. A graph whose cycle grew shows it
// only once the moves of the shorter cycle are gone (they fit the longer
// one too), one whose cycle shrank at once.
//
// Written under the server's lock; any thread reads the step.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

namespace kadrelo::audio {

class ReadSteps {
public:
    // `cycles`: the server reads in a graph's cycles.
    ReadSteps(std::uint32_t frameBytes, bool cycles) : frameBytes_(frameBytes), cycles_(cycles) {}

    // The latency the server set the stream up with, in frames.
    void configured(std::uint32_t frames) {
        if (frames == configured_) return;
        configured_ = frames;
        publish();
    }
    // An answer of the server: its read position now, in bytes. The first
    // answer after a (re)start only marks where the stream stands, and the
    // first move from there may hold a part of a cycle (the graph may start
    // anywhere in one): the moves after it count. A position that went back
    // marks anew.
    void answer(std::int64_t readIndex) {
        if (!cycles_) return;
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
        moves_[count_ % kKept] = bytes / frameBytes_;
        ++count_;
        publish();
    }
    // The stream reads on after standing still: the moves so far stay.
    void restart() { marked_ = false; }
    // A new run: the moves before it say nothing of the next ones.
    void clear() {
        marked_ = false;
        count_ = 0;
        fitted_ = 0;
        publish();
    }
    // Frames; 0 while the server has told nothing.
    std::uint32_t step() const { return step_.load(std::memory_order_relaxed); }
    // The graph's cycle as the moves show it, also where it is longer than
    // the latency; 0 until they fit one (and for a sink).
    std::uint32_t cycle() const { return cycle_.load(std::memory_order_relaxed); }

private:
    // About 3 s of answers (1 s as a run starts, when they come more
    // often): enough that moves sharing a longer step by chance (a whole
    // number of two cycles each) are rare, few enough that a graph whose
    // cycle grew shows it soon.
    static constexpr std::uint32_t kKept = 32;
    static constexpr std::uint32_t kLeastMoves = 4;
    // PipeWire's shortest cycles are longer (128 frames at 44 kHz for a
    // client that asks for 5 ms); shorter steps would fit moves of any size.
    static constexpr std::uint64_t kLeastStep = 128;
    static constexpr std::uint64_t kMostStep = 8192;
    // How far a move may lie off a whole number of steps: a graph that
    // resamples reads whole frames and carries the part of one over. Far
    // less than a step's part of a move: a move of n cycles must not fit
    // n - 1 longer ones.
    static constexpr double kSlack = 2;

    void publish() {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, kKept));
        if (n >= kLeastMoves) {
            if (const std::uint64_t fit = longestFit(n); fit > 0) fitted_ = fit;
        }
        const std::uint64_t most = configured_ > 0 ? configured_ : kMostStep;
        step_.store(static_cast<std::uint32_t>(fitted_ > 0 ? std::min(fitted_, most) : configured_),
                    std::memory_order_relaxed);
        cycle_.store(static_cast<std::uint32_t>(fitted_), std::memory_order_relaxed);
    }

    // The longest step that each of the first n moves is a whole number of,
    // within kSlack frames, rounded up to a frame; 0 when none of at least
    // kLeastStep fits. The shortest move is taken apart into 1, 2, ...
    // cycles in turn; each move's cycles at that length give the step that
    // fits them all best.
    std::uint64_t longestFit(std::uint32_t n) const {
        const auto moves = std::span(moves_).first(n);
        const std::uint64_t shortest = *std::min_element(moves.begin(), moves.end());
        for (std::uint64_t parts = 1; shortest >= kLeastStep * parts; ++parts) {
            const double guess = static_cast<double>(shortest) / static_cast<double>(parts);
            const auto cycles = [guess](std::uint64_t move) { return std::round(static_cast<double>(move) / guess); };
            double frames = 0, all = 0;
            for (std::uint64_t move : moves) {
                frames += static_cast<double>(move);
                all += cycles(move);
            }
            const double step = frames / all;
            const bool fits = std::all_of(moves.begin(), moves.end(), [&](std::uint64_t move) {
                return std::abs(static_cast<double>(move) - cycles(move) * step) <= kSlack;
            });
            if (fits) return static_cast<std::uint64_t>(std::ceil(step - 1e-9));
        }
        return 0;
    }

    const std::uint32_t frameBytes_;
    const bool cycles_;
    std::uint32_t configured_ = 0;
    bool marked_ = false;
    bool skipNext_ = false;
    std::int64_t mark_ = 0;
    std::array<std::uint64_t, kKept> moves_{};
    std::uint64_t count_ = 0;
    std::uint64_t fitted_ = 0;  // the step the moves last fitted, 0 before any
    std::atomic<std::uint32_t> step_{0};
    std::atomic<std::uint32_t> cycle_{0};
};

}  // namespace kadrelo::audio
