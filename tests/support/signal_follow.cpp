// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_follow.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>

namespace kadrelo::test {
namespace {

constexpr std::size_t kMatch = 32;          // frames that must agree to tell where the recording is
constexpr std::size_t kGiveUp = 44000 * 2;  // a break longer than this ends the search

std::uint32_t key(const std::vector<std::int16_t>& s, std::size_t frame) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(s[2 * frame])) << 16 |
           static_cast<std::uint16_t>(s[2 * frame + 1]);
}

bool sameFrame(const std::vector<std::int16_t>& a, std::size_t af, const std::vector<std::int16_t>& b, std::size_t bf) {
    return a[2 * af] == b[2 * bf] && a[2 * af + 1] == b[2 * bf + 1];
}

bool silent(const std::vector<std::int16_t>& s, std::size_t frame, std::size_t frames) {
    return std::all_of(s.begin() + static_cast<long>(2 * frame), s.begin() + static_cast<long>(2 * (frame + frames)),
                       [](std::int16_t v) { return v == 0; });
}

bool same(const std::vector<std::int16_t>& a, std::size_t af, const std::vector<std::int16_t>& b, std::size_t bf,
          std::size_t frames) {
    if (2 * (af + frames) > a.size() || 2 * (bf + frames) > b.size()) return false;
    for (std::size_t i = 0; i < frames; ++i) {
        if (!sameFrame(a, af + i, b, bf + i)) return false;
    }
    return true;
}

class Index {
public:
    explicit Index(const std::vector<std::int16_t>& signal) : signal_(signal) {
        for (std::size_t f = 0; f + kMatch <= signal.size() / 2; ++f) {
            if (!silent(signal, f, 1)) at_.emplace(key(signal, f), f);
        }
    }
    // Where the signal holds the recording's frames from `frame` on; of
    // several places, the one nearest `near`. False when nowhere, and for
    // silence, which could be anywhere.
    bool find(const std::vector<std::int16_t>& recording, std::size_t frame, std::size_t near,
              std::size_t& found) const {
        if (silent(recording, frame, 1)) return false;
        bool any = false;
        auto [from, to] = at_.equal_range(key(recording, frame));
        for (auto it = from; it != to; ++it) {
            if (!same(signal_, it->second, recording, frame, kMatch)) continue;
            const auto distance = [near](std::size_t f) { return f > near ? f - near : near - f; };
            if (!any || distance(it->second) < distance(found)) found = it->second;
            any = true;
        }
        return any;
    }

private:
    const std::vector<std::int16_t>& signal_;
    std::unordered_multimap<std::uint32_t, std::size_t> at_;
};

}  // namespace

SignalFollow follow(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& signal) {
    SignalFollow result;
    const std::size_t recorded = recording.size() / 2, length = signal.size() / 2;
    if (recorded < kMatch || length < kMatch) return result;
    const Index index(signal);
    std::size_t j = 0, i = 0;
    for (; j + kMatch <= recorded; ++j) {
        if (index.find(recording, j, 0, i)) break;
    }
    if (j + kMatch > recorded) return result;
    result.found = true;
    result.start = j;
    result.firstHeard = i;
    for (;;) {
        while (j < recorded && i < length && sameFrame(recording, j, signal, i)) {
            ++j;
            ++i;
        }
        result.lastHeard = i;
        result.end = j;
        if (j >= recorded || i >= length) break;
        // Broken off: where does the signal go on?
        std::size_t j2 = j, i2 = 0;
        bool resumed = false;
        for (; j2 + kMatch <= recorded && j2 < j + kGiveUp; ++j2) {
            if (index.find(recording, j2, i + (j2 - j), i2)) {
                resumed = true;
                break;
            }
        }
        if (!resumed) break;
        // The exact place it went on from.
        while (j2 > j && i2 > 0 && sameFrame(recording, j2 - 1, signal, i2 - 1)) {
            --j2;
            --i2;
        }
        SignalBreak b;
        b.at = j;
        b.signalAt = i;
        b.skipped = static_cast<long>(i2) - static_cast<long>(i);
        b.inserted = j2 - j;
        b.silent = silent(recording, j, j2 - j);
        result.breaks.push_back(b);
        j = j2;
        i = i2;
    }
    return result;
}

::testing::AssertionResult holdsSignal(const SignalFollow& heard, std::size_t signalFrames, int lostCycles,
                                       ServerCycles forgiven) {
    if (!heard.found) return ::testing::AssertionFailure() << heard.describe();
    int lost = 0;
    auto cycles = [](std::size_t frames) {
        return frames % kServerCycle == 0 ? static_cast<int>(frames / kServerCycle) : -1;
    };
    // Cycles lost at either end show as a later first frame or an earlier
    // last one; the outermost of them may have held the silence around the
    // signal as well, and so less than a cycle of it.
    auto cyclesAtAnEnd = [](std::size_t frames) {
        return static_cast<int>((frames + kServerCycle - 1) / kServerCycle);
    };
    lost += cyclesAtAnEnd(heard.firstHeard) + cyclesAtAnEnd(signalFrames - heard.lastHeard);
    for (const SignalBreak& b : heard.breaks) {
        if (b.skipped < 0 || (b.skipped == 0 && b.inserted == 0))
            return ::testing::AssertionFailure() << heard.describe();
        const int dropped = cycles(static_cast<std::size_t>(b.skipped));
        int silenced = 0;
        if (b.inserted > 0) {
            silenced = forgiven == ServerCycles::kDroppedOrSilenced && b.silent ? cycles(b.inserted) : -1;
        }
        if (dropped < 0 || silenced < 0) return ::testing::AssertionFailure() << heard.describe();
        // A cycle silenced in place is one cycle lost, not two.
        lost += std::max(dropped, silenced);
    }
    if (lost > lostCycles) return ::testing::AssertionFailure() << heard.describe();
    return ::testing::AssertionSuccess() << heard.describe();
}

std::string SignalFollow::describe() const {
    std::ostringstream out;
    if (!found) return "the signal is not in the recording";
    out << "frames " << firstHeard << " to " << lastHeard << " of the signal heard";
    for (const SignalBreak& b : breaks) {
        out << "; at frame " << b.signalAt << ": " << b.skipped << " skipped, " << b.inserted << " put in"
            << (b.inserted > 0 ? (b.silent ? " (silence)" : " (other sound)") : "");
    }
    return out.str();
}

}  // namespace kadrelo::test
