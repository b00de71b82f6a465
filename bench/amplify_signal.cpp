// SPDX-License-Identifier: GPL-3.0-or-later
// Writes test sounds for the benchmarks to stdout, 44000 Hz s16le stereo.
//
//   amplify_signal clicks COUNT SPACING_MS   silence, then COUNT clicks
//   amplify_signal tone SECONDS FREQUENCY    a sine tone at -6 dB
//   amplify_signal noise SECONDS             white noise at -12 dB, never silent,
//                                            so that any 64 frames of it are unique
//
// A click is a 2 ms square pulse: a single-frame impulse could vanish in a
// path that resamples (the server's own loopback adjusts its rate), a pulse
// cannot, and its sharp onset is easy to time.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44000;

void writeFrames(const std::vector<std::int16_t>& samples) {
    std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), stdout);
}

int clicks(int count, int spacingMs) {
    const std::size_t spacing = static_cast<std::size_t>(kRate) * static_cast<std::size_t>(spacingMs) / 1000;
    const std::size_t pulse = kRate / 500;
    std::vector<std::int16_t> period(2 * spacing, 0);
    for (std::size_t f = 0; f < pulse; ++f) period[2 * f] = period[2 * f + 1] = 20000;
    writeFrames(std::vector<std::int16_t>(2 * spacing, 0));  // lead-in
    for (int i = 0; i < count; ++i) writeFrames(period);
    return 0;
}

int tone(double seconds, double frequency) {
    const auto total = static_cast<std::int64_t>(seconds * kRate);
    const double step = 2.0 * std::numbers::pi * frequency / kRate;
    std::vector<std::int16_t> block;
    for (std::int64_t f = 0; f < total;) {
        block.clear();
        for (int i = 0; i < 4400 && f < total; ++i, ++f) {
            const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(step * static_cast<double>(f))));
            block.push_back(v);
            block.push_back(v);
        }
        writeFrames(block);
    }
    return 0;
}

int noise(double seconds) {
    const auto total = static_cast<std::int64_t>(seconds * kRate);
    std::uint32_t state = 12345;
    std::vector<std::int16_t> block;
    for (std::int64_t f = 0; f < total;) {
        block.clear();
        for (int i = 0; i < 4400 && f < total; ++i, ++f) {
            for (int c = 0; c < 2; ++c) {
                state = state * 1664525u + 1013904223u;
                auto v = static_cast<std::int16_t>((static_cast<std::int32_t>(state >> 16) - 32768) / 4);
                if (v == 0) v = 1;
                block.push_back(v);
            }
        }
        writeFrames(block);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "clicks" && argc == 4) return clicks(std::atoi(argv[2]), std::atoi(argv[3]));
    if (what == "tone" && argc == 4) return tone(std::atof(argv[2]), std::atof(argv[3]));
    if (what == "noise" && argc == 3) return noise(std::atof(argv[2]));
    std::fprintf(stderr, "usage: amplify_signal clicks COUNT SPACING_MS | tone SECONDS FREQUENCY | noise SECONDS\n");
    return 2;
}
