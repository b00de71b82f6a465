// SPDX-License-Identifier: GPL-3.0-or-later
// Mouth-to-loudspeaker delay of each click, from a recording made by
// amplify_recorder of the microphone feed (recording 0) and the loudspeaker
// (recording 1).
//
//   amplify_latency PREFIX COUNT    prints each click's delay in ms, a line each
//   amplify_latency --count FILE    prints how many clicks a raw file holds
//
// A click starts at the first frame that reaches half the click's level
// after a quiet spell. The n-th click of the feed is paired with the n-th
// click of the loudspeaker. amplify_recorder's alignment tells when the
// server's sinks play each frame, on one clock. The loudspeaker's play time
// is when a listener hears the click. The test microphone, though, is the
// feed sink's monitor: it gets the click when the server mixes it, ahead of
// the feed's play time by that sink's latency, so the mouth's moment is the
// feed's play time less its sink latency (a few ms; the recorder reports
// it). Without that the figure would come out short by it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "recording_files.h"

namespace {

using kadrelo::bench::readRaw;

constexpr double kRate = 44000.0;
constexpr int kThreshold = 10000;     // the clicks are at 20000
constexpr std::size_t kQuiet = 4400;  // 100 ms: clicks are further apart than that

// Frame numbers where clicks begin.
std::vector<std::size_t> onsets(const std::vector<std::int16_t>& s) {
    std::vector<std::size_t> found;
    std::size_t quietSince = 0;
    for (std::size_t f = 0; 2 * f + 1 < s.size(); ++f) {
        const bool loud = std::abs(static_cast<int>(s[2 * f])) >= kThreshold ||
                          std::abs(static_cast<int>(s[2 * f + 1])) >= kThreshold;
        if (!loud) continue;
        if (found.empty() || f - quietSince >= kQuiet) found.push_back(f);
        quietSince = f;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--count") {
        std::printf("%zu\n", onsets(readRaw(argv[2])).size());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: amplify_latency PREFIX COUNT | --count FILE\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const std::size_t expected = static_cast<std::size_t>(std::atoi(argv[2]));
    kadrelo::bench::Alignment a;
    if (!kadrelo::bench::readAlignment(prefix, a)) {
        std::fprintf(stderr, "amplify_latency: %s.align is incomplete\n", prefix.c_str());
        return 1;
    }
    const auto& start = a.start;
    const auto& sinkLatency = a.sinkLatency;
    const auto mouth = onsets(readRaw(prefix + ".0.raw"));
    const auto speaker = onsets(readRaw(prefix + ".1.raw"));
    if (mouth.size() != expected || speaker.size() != expected) {
        std::fprintf(stderr, "amplify_latency: %zu clicks sent, %zu at the microphone, %zu at the loudspeaker\n",
                     expected, mouth.size(), speaker.size());
        return 1;
    }
    for (std::size_t i = 0; i < expected; ++i) {
        const double spoken = (start[0] - sinkLatency[0]) / 1000.0 + static_cast<double>(mouth[i]) * 1000.0 / kRate;
        const double heard = start[1] / 1000.0 + static_cast<double>(speaker[i]) * 1000.0 / kRate;
        std::printf("%.1f\n", heard - spoken);
    }
    return 0;
}
