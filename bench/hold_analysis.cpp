// SPDX-License-Identifier: GPL-3.0-or-later
// What a held-up pump did to the sound: reads an amplify_recorder recording
// of the microphone feed (recording 0) and the loudspeaker (recording 1),
// made while noise from `amplify_signal noise` was amplified at gain 1 and
// the pump was held up once, and prints a "key value" line each:
//   before_ms      the delay from mouth to loudspeaker before the hold
//   after_ms       the same after it
//   lost_ms        the microphone's sound that never reached the loudspeaker
//   breaks         how many times the loudspeaker's sound broke off
//   repeated_ms    sound played twice (0 unless something is wrong)
//   recovery_ms    from the end of the hold to the first frame heard again
//                  from the microphone (on the server's clock)
//
//   hold_analysis PREFIX HOLD_END_WALL_US
//
// Every frame the loudspeaker plays is found in the feed by its samples (at
// gain 1 the amplifier copies them exactly, and any 64 frames of the noise
// are unique); the delay of a frame is taken as in amplify_latency.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "recording_files.h"

namespace {

using kadrelo::bench::readRaw;

constexpr double kRate = 44000.0;
constexpr std::size_t kMatchFrames = 32;
constexpr std::size_t kStepFrames = 110;  // a look every 2.5 ms of the loudspeaker

std::uint32_t key(const std::vector<std::int16_t>& s, std::size_t frame) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(s[2 * frame])) << 16 |
           static_cast<std::uint16_t>(s[2 * frame + 1]);
}

bool same(const std::vector<std::int16_t>& a, std::size_t af, const std::vector<std::int16_t>& b, std::size_t bf,
          std::size_t frames) {
    if (2 * (af + frames) > a.size() || 2 * (bf + frames) > b.size()) return false;
    return std::equal(a.begin() + static_cast<long>(2 * af), a.begin() + static_cast<long>(2 * (af + frames)),
                      b.begin() + static_cast<long>(2 * bf));
}

bool silent(const std::vector<std::int16_t>& s, std::size_t frame, std::size_t frames) {
    for (std::size_t i = 2 * frame; i < 2 * (frame + frames) && i < s.size(); ++i) {
        if (s[i] != 0) return false;
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_analysis PREFIX HOLD_END_WALL_US\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const double holdEnd = std::atof(argv[2]);
    kadrelo::bench::Alignment a;
    if (!kadrelo::bench::readAlignment(prefix, a)) {
        std::fprintf(stderr, "hold_analysis: %s.align is incomplete\n", prefix.c_str());
        return 1;
    }
    const auto& start = a.start;
    const auto& sinkLatency = a.sinkLatency;
    double base = 0;
    std::ifstream(prefix + ".base") >> base;
    const auto feed = readRaw(prefix + ".0.raw");
    const auto speaker = readRaw(prefix + ".1.raw");
    const std::size_t feedFrames = feed.size() / 2, speakerFrames = speaker.size() / 2;
    std::unordered_multimap<std::uint32_t, std::size_t> index;
    for (std::size_t f = 0; f + kMatchFrames <= feedFrames; ++f) index.emplace(key(feed, f), f);

    // Each look: the loudspeaker's frame and where the feed has it (-1: not found).
    struct Look {
        std::size_t at;
        long feedAt;
    };
    std::vector<Look> looks;
    for (std::size_t f = 0; f + kMatchFrames <= speakerFrames; f += kStepFrames) {
        if (silent(speaker, f, kMatchFrames)) {
            looks.push_back({f, -1});
            continue;
        }
        long found = -1;
        auto [from, to] = index.equal_range(key(speaker, f));
        for (auto it = from; it != to && found < 0; ++it) {
            if (same(feed, it->second, speaker, f, kMatchFrames)) found = static_cast<long>(it->second);
        }
        looks.push_back({f, found});
    }
    auto delayMs = [&](std::size_t speakerFrame, long feedFrame) {
        const double heard = start[1] / 1000.0 + static_cast<double>(speakerFrame) * 1000.0 / kRate;
        const double spoken = (start[0] - sinkLatency[0]) / 1000.0 + static_cast<double>(feedFrame) * 1000.0 / kRate;
        return heard - spoken;
    };
    // Runs of looks at one offset; the hold shows as the longest break.
    struct Run {
        std::size_t first, last;  // looks
        long offset;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (looks[i].feedAt < 0) continue;
        const long offset = looks[i].feedAt - static_cast<long>(looks[i].at);
        if (!runs.empty() && runs.back().offset == offset && runs.back().last + 1 == i) {
            runs.back().last = i;
        } else {
            runs.push_back({i, i, offset});
        }
    }
    if (std::getenv("HOLD_ANALYSIS_RUNS")) {
        for (const Run& r : runs) {
            std::fprintf(stderr, "run: speaker %zu..%zu offset %ld (%.1f ms)\n", looks[r.first].at, looks[r.last].at,
                         r.offset, delayMs(looks[r.first].at, looks[r.first].feedAt));
        }
    }
    // Short runs at the edges of the recording (its own start and end) aside.
    if (runs.size() < 2) {
        std::fprintf(stderr, "hold_analysis: the sound never broke off (%zu runs)\n", runs.size());
        return 1;
    }
    std::size_t gap = 0;  // the break after runs[gap]
    std::size_t longest = 0;
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        const std::size_t len = runs[r + 1].first - runs[r].last;
        if (len > longest) {
            longest = len;
            gap = r;
        }
    }
    const Run& before = runs[gap];
    const Run& after = runs[gap + 1];
    // The exact edges: the last frame heard before the break and the first after.
    std::size_t endAt = looks[before.last].at;
    long endFeed = looks[before.last].feedAt;
    while (2 * (endAt + 1) < speaker.size() && endFeed + 1 < static_cast<long>(feedFrames) &&
           same(feed, static_cast<std::size_t>(endFeed + 1), speaker, endAt + 1, 1)) {
        ++endAt;
        ++endFeed;
    }
    std::size_t beginAt = looks[after.first].at;
    long beginFeed = looks[after.first].feedAt;
    while (beginAt > endAt + 1 && beginFeed > 0 &&
           same(feed, static_cast<std::size_t>(beginFeed - 1), speaker, beginAt - 1, 1)) {
        --beginAt;
        --beginFeed;
    }
    std::vector<double> beforeMs, afterMs;
    for (std::size_t i = before.first; i <= before.last; ++i) beforeMs.push_back(delayMs(looks[i].at, looks[i].feedAt));
    for (std::size_t i = after.first; i <= after.last; ++i) afterMs.push_back(delayMs(looks[i].at, looks[i].feedAt));
    const long skipped = beginFeed - endFeed - 1;
    const double heardAgain = base + start[1] + static_cast<double>(beginAt) * 1e6 / kRate;
    std::printf("before_ms %.1f\n", median(beforeMs));
    std::printf("after_ms %.1f\n", median(afterMs));
    std::printf("lost_ms %.1f\n", skipped > 0 ? static_cast<double>(skipped) * 1000.0 / kRate : 0.0);
    std::printf("repeated_ms %.1f\n", skipped < 0 ? static_cast<double>(-skipped) * 1000.0 / kRate : 0.0);
    std::printf("breaks %zu\n", runs.size() - 1);
    std::printf("recovery_ms %.1f\n", (heardAgain - holdEnd) / 1000.0);
    return 0;
}
