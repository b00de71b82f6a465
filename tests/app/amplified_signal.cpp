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

// The server's cycles are whole multiples of this many frames.
constexpr std::size_t kCycleFrames = 256;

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
        for (int waited = 0; waited < playMs; waited += 100) runEventLoop(100);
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
// stretch of `expected` that is not silent. With `cycleBreaks`, the sound may
// break where the server dropped or put in whole cycles of sound (silence
// put in, sound lost, or sound replaced by silence); they are counted there,
// and anything else is a failure.
::testing::AssertionResult compare(const std::vector<std::int16_t>& recorded, const std::vector<std::int16_t>& expected,
                                   int* cycleBreaks) {
    std::size_t start = 0;
    while (start < expected.size() && expected[start] == 0) ++start;
    const long found = seek(recorded, 0, recorded.size(), expected, start);
    if (found < 0) {
        return ::testing::AssertionFailure() << "the sound never reached the loudspeaker (" << recorded.size()
                                             << " samples recorded)";
    }
    if (found < static_cast<long>(start)) return ::testing::AssertionFailure() << "the recording starts late";
    std::size_t r = static_cast<std::size_t>(found) - start;
    constexpr std::size_t kCycle = 2 * kCycleFrames;  // samples
    constexpr std::size_t kReach = 16 * kCycle;
    for (std::size_t i = 0; i < expected.size();) {
        if (r >= recorded.size()) return ::testing::AssertionFailure() << "the recording ends early";
        if (recorded[r] == expected[i]) {
            ++i;
            ++r;
            continue;
        }
        std::size_t zeros = 0;
        while (r + zeros < recorded.size() && recorded[r + zeros] == 0) ++zeros;
        auto failure = ::testing::AssertionFailure() << "the loudspeaker's sound differs from sample " << i << " of "
                                                     << expected.size() << " (" << zeros / 2 << " silent frames there)";
        if (cycleBreaks == nullptr || i + 64 > expected.size()) return failure;
        // Whole cycles of silence put in: the sound goes on late.
        long at = seek(recorded, r, r + kReach, expected, i);
        if (at >= 0 && (static_cast<std::size_t>(at) - r) % kCycle == 0) {
            r = static_cast<std::size_t>(at);
        } else if (zeros > 0 && zeros % kCycle == 0 && same(recorded, r + zeros, expected, i + zeros, 64)) {
            // Whole cycles replaced by silence: the sound goes on in time.
            i += zeros;
            r += zeros;
        } else if (long lost = seek(expected, i, i + kReach, recorded, r);
                   lost >= 0 && (static_cast<std::size_t>(lost) - i) % kCycle == 0) {
            // Whole cycles lost: the sound goes on early.
            i = static_cast<std::size_t>(lost);
        } else {
            return failure;
        }
        ++*cycleBreaks;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult amplifiesExactly(std::uint32_t seed, int scroll, const std::function<void()>& during) {
    const char* server = std::getenv("KADRELO_SOUND_SERVER");
    const bool pipewire = server != nullptr && std::string(server) == "pipewire";
    const auto signal = noise(44000 * 2, seed);
    std::vector<std::int16_t> expected = signal;
    kadrelo::app::applyGain(expected.data(), expected.size(),
                            kadrelo::app::gainForScroll(static_cast<std::int16_t>(scroll)));
    const Played played = play(signal, during);
    auto failure = ::testing::AssertionFailure();
    for (const auto& recording : played.recordings) {
        int breaks = 0;
        auto result = compare(recording, expected, pipewire ? &breaks : nullptr);
        if (!result) {
            failure << result.message() << "; ";
            continue;
        }
        if (pipewire) {
            if (breaks + played.underflows > 0) {
                std::fprintf(stderr, "kadrelo test: %d whole server cycles dropped or put in, %llu underflows\n",
                             breaks, static_cast<unsigned long long>(played.underflows));
            }
            return ::testing::AssertionSuccess();
        }
        if (played.underflows == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "our output ran dry " << played.underflows
                                             << " times while the signal played";
    }
    return failure << "(every recorder)";
}

}  // namespace kadrelo::test
