// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the breaks in a recorded tone (see long_run_analysis.h).
//
//   long_run_gaps FILE FREQUENCY    FILE: raw 44000 Hz s16le stereo
//
// Prints "seconds S" (the tone's length) and "breaks N", then the time of
// each break.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "long_run_analysis.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: long_run_gaps FILE FREQUENCY\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    bytes = {};
    constexpr double kRate = 44000.0;
    const auto r = kadrelo::bench::findToneBreaks(samples, 2, std::atof(argv[2]), kRate);
    std::printf("seconds %.1f\nbreaks %zu\n", static_cast<double>(r.lastFrame - r.firstFrame) / kRate, r.breaks.size());
    for (std::size_t b : r.breaks) {
        std::printf("break_at_s %.3f\n", static_cast<double>(b - r.firstFrame) / kRate);
    }
    return 0;
}
