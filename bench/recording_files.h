// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what amplify_recorder wrote: the raw recordings and, for the first
// two, when their frames were played (PREFIX.align).
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kadrelo::bench {

// 16-bit samples, as written.
inline std::vector<std::int16_t> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

// Recording N's frame 0 played at start[N] microseconds; its sink mixes
// sinkLatency[N] microseconds ahead of playing.
struct Alignment {
    double start[2] = {0, 0};
    double sinkLatency[2] = {0, 0};
};

// False when PREFIX.align lacks the first two recordings' lines.
inline bool readAlignment(const std::string& prefix, Alignment& a) {
    std::ifstream align(prefix + ".align");
    for (int i = 0; i < 2; ++i) {
        int index = 0;
        double spread = 0, answers = 0;
        if (!(align >> index >> a.start[i] >> spread >> answers >> a.sinkLatency[i])) return false;
    }
    return true;
}

}  // namespace kadrelo::bench
