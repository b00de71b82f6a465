// SPDX-License-Identifier: GPL-3.0-or-later
#include "amplified_signal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/gain_stage.h"
#include "audio/device/backend.h"
#include "event_loop.h"
#include "support/process.h"
#include "support/pulse_env.h"

namespace kadrelo::test {
namespace {

struct Played {
    std::vector<std::vector<std::int16_t>> recordings;  // of the loudspeaker, by two recorders
    std::uint64_t underflows;                           // of our output while the signal played
};

Played play(const std::vector<std::int16_t>& signal, const std::function<void()>& during) {
    const std::string dir = tempDir();
    writeSamples(dir + "/in.raw", signal);
    // Two recorders of the same loudspeaker: a break that only one of them
    // heard is that recorder's own.
    std::vector<std::unique_ptr<Process>> recorders;
    for (int i = 0; i < 2; ++i) {
        recorders.push_back(std::make_unique<Process>(
            std::vector<std::string>{"parec", "--raw", std::string("--device=") + kSpeakerSink + ".monitor",
                                     "--rate=44000", "--format=s16le", "--channels=2", "--latency-msec=40"},
            dir + "/out" + std::to_string(i) + ".raw"));
    }
    runEventLoop(200);
    // Counted while the signal plays, not while recorders come and go: a
    // client joining or leaving makes PipeWire report underflows of its own.
    const std::uint64_t underflowsBefore = kadrelo::audio::playbackUnderflows();
    {
        Process player({"pacat", "--playback", "--raw", std::string("--device=") + kMicFeedSink, "--rate=44000",
                        "--format=s16le", "--channels=2", "--latency-msec=100", dir + "/in.raw"});
        if (during) during();
        // The player ends by itself once the signal has played.
        const int playMs = static_cast<int>(signal.size() / 88) + 2000;
        for (int waited = 0; waited < playMs && !player.ended(); waited += 50) runEventLoop(50);
        player.wait();
    }
    runEventLoop(600);
    Played played{{}, kadrelo::audio::playbackUnderflows() - underflowsBefore};
    for (std::size_t i = 0; i < recorders.size(); ++i) {
        recorders[i]->stop();
        played.recordings.push_back(readSamples(dir + "/out" + std::to_string(i) + ".raw"));
    }
    return played;
}

bool same(const std::vector<std::int16_t>& a, std::size_t at, const std::vector<std::int16_t>& b, std::size_t bt,
          std::size_t n) {
    if (at + n > a.size() || bt + n > b.size()) return false;
    return std::equal(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at + n),
                      b.begin() + static_cast<long>(bt));
}

// Finds b[bt, bt + 64) in a[from, to); the place or -1.
long seek(const std::vector<std::int16_t>& a, std::size_t from, std::size_t to, const std::vector<std::int16_t>& b,
          std::size_t bt) {
    for (std::size_t x = from; x < to && x + 64 <= a.size(); x += 2) {
        if (same(a, x, b, bt, 64)) return static_cast<long>(x);
    }
    return -1;
}

// Whether `recorded` holds `expected` sample for sample, aligned by the first
// stretch of `expected` that is not silent.
::testing::AssertionResult holdsExactly(const std::vector<std::int16_t>& recorded,
                                        const std::vector<std::int16_t>& expected) {
    std::size_t start = 0;
    while (start < expected.size() && expected[start] == 0) ++start;
    const long found = seek(recorded, 0, recorded.size(), expected, start);
    if (found < 0) {
        return ::testing::AssertionFailure()
               << "the sound never reached the loudspeaker (" << recorded.size() << " samples recorded)";
    }
    if (found < static_cast<long>(start)) return ::testing::AssertionFailure() << "the recording starts late";
    const std::size_t at = static_cast<std::size_t>(found) - start;
    if (recorded.size() < at + expected.size()) return ::testing::AssertionFailure() << "the recording ends early";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t r = at + i;
        if (recorded[r] == expected[i]) continue;
        std::size_t zeros = 0;
        while (r + zeros < recorded.size() && recorded[r + zeros] == 0) ++zeros;
        auto failure = ::testing::AssertionFailure() << "the loudspeaker's sound differs from sample " << i << " of "
                                                     << expected.size() << " (" << zeros / 2 << " silent frames there";
        // Where the sound goes on: late when silence was put in, early when sound was lost.
        const std::size_t later = i + 4400;
        if (later + 64 <= expected.size()) {
            if (long on = seek(recorded, r > 44000 ? r - 44000 : 0, r + 88000, expected, later); on >= 0) {
                failure << "; it goes on " << (on - static_cast<long>(at + later)) / 2 << " frames late";
            }
        }
        return failure << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult amplifiesExactly(std::uint32_t seed, int scroll, const std::function<void()>& during) {
    const bool pipewire = onPipeWire();
    const auto signal = noise(44000 * 2, seed);
    std::vector<std::int16_t> expected = signal;
    kadrelo::app::applyGain(expected.data(), expected.size(),
                            kadrelo::app::gainForScroll(static_cast<std::int16_t>(scroll)));
    const Played played = play(signal, during);
    if (pipewire) {
        // Most of it whole and exact: a fault of ours (wrong samples, no
        // sound, stale sound) breaks every piece, the server's glitches a few.
        constexpr int kPieces = 20;
        int best = 0;
        for (const auto& recording : played.recordings)
            best = std::max(best, piecesHeard(recording, expected, kPieces));
        if (best < kPieces || played.underflows > 0) {
            std::fprintf(stderr, "kadrelo test: %d of %d pieces heard exactly, %llu underflows\n", best, kPieces,
                         static_cast<unsigned long long>(played.underflows));
        }
        if (best * 4 >= kPieces * 3) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "only " << best << " of " << kPieces
                                             << " pieces of the sound reached the loudspeaker whole and exact";
    }
    auto failure = ::testing::AssertionFailure();
    for (const auto& recording : played.recordings) {
        auto result = holdsExactly(recording, expected);
        if (!result) {
            failure << result.message() << "; ";
            continue;
        }
        if (played.underflows == 0) return result;
        return ::testing::AssertionFailure()
               << "our output ran dry " << played.underflows << " times while the signal played";
    }
    return failure << "(every recorder)";
}

}  // namespace kadrelo::test
