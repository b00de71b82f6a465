// SPDX-License-Identifier: GPL-3.0-or-later
// Sound that moves late, over simulated devices on one clock. The pump held
// up for a while: the sound it could not move in time is lost in one piece,
// and what follows plays exactly as long after the microphone as before. A
// server that moves sound a whole cycle at a time: nothing is lost but what
// setting the start right drops, and the delay is what its cycles need;
// when it turns lumpy, nothing after a moment of silence.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/amplifier_constants.h"
#include "app/kadrelo_main.h"
#include "audio/device/simulated/simulated_backend.h"
#include "controls/button/cmd.h"
#include "support/scoped_backend.h"

using kadrelo::audio::SimulatedBackend;

namespace {

// Each captured frame holds its own number (from 1), so the loudspeaker's
// sound tells which frame of the microphone each of its frames is.
void numberedFrames(std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        const auto frame = static_cast<std::uint32_t>(at / 4 + 1);
        bytes[i] = static_cast<std::uint8_t>(frame >> (8 * (at % 4)));
    }
}

std::vector<std::uint32_t> frames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The main window amplifying a simulated microphone of numbered frames,
// its pump run by hand.
struct Amplifying {
    static std::shared_ptr<SimulatedBackend> devices() {
        auto sim = std::make_shared<SimulatedBackend>();
        sim->setInputNames({"Mic"});
        sim->setOutputNames({"Speaker"});
        sim->setCaptureSignal(numberedFrames);
        return sim;
    }
    Amplifying() {
        window.control().pumpByHand();
        window.playButton()->Click();
    }
    std::shared_ptr<SimulatedBackend> sim = devices();
    kadrelo::test::ScopedBackend backend{sim};
    Kadrelo主页 window;
};

class Hold : public ::testing::TestWithParam<int> {};

TEST_P(Hold, SoundLostInOnePieceAndTheDelayAsBefore) {
    const int holdMs = GetParam();
    Amplifying run;
    auto* playback = run.sim->playback();
    ASSERT_NE(playback, nullptr);
    // The pump ticks each millisecond, but once holds up for holdMs, when
    // the run has settled.
    constexpr int kHoldAt = 3000;
    for (int ms = 0; ms < kHoldAt + 1500; ++ms) {
        run.sim->advance(1000);
        if (ms >= kHoldAt && ms < kHoldAt + holdMs) continue;
        run.window.control().pump();
    }
    const auto played = frames(playback->played());
    ASSERT_GT(played.size(), 44000u);

    // Output frame i plays microphone frame played[i]; 0 is silence.
    std::size_t i = 0;
    while (i < played.size() && played[i] == 0) ++i;
    ASSERT_LT(i, played.size());
    const std::int64_t delayBefore = static_cast<std::int64_t>(i) - played[i];
    std::size_t breaks = 0, lost = 0;
    std::int64_t delayAfter = delayBefore;
    for (std::size_t j = i + 1; j < played.size(); ++j) {
        if (played[j] == played[j - 1] + 1) continue;
        if (played[j] == 0) continue;  // silence: the held-up stretch
        ASSERT_GT(played[j], played[j - 1]) << "sound played twice or out of order at output frame " << j;
        ++breaks;
        // The frames skipped, counted from the last one heard before the break.
        std::size_t k = j - 1;
        while (played[k] == 0) --k;
        lost = played[j] - played[k] - 1;
        delayAfter = static_cast<std::int64_t>(j) - played[j];
    }
    // The first block was read as soon as it was full, and went out after
    // the lead (frames count from 1).
    EXPECT_EQ(delayBefore, kadrelo::app::kLeadFrames - 1);
    constexpr int kCaptureRingMs = kadrelo::app::kCaptureBuffers * 40;
    if (holdMs * 44 <= kadrelo::app::kLeadFrames) {
        EXPECT_EQ(breaks, 0u) << "a hold shorter than the lead is not heard";
    } else if (holdMs < kCaptureRingMs) {
        EXPECT_EQ(breaks, 1u);
        EXPECT_LE(lost, static_cast<std::size_t>(holdMs * 44 + kadrelo::app::kFramesPerBuffer));
    } else {
        // Longer than the capture ring holds: the capture device dropped
        // sound too, which is a second piece lost; the delay is put back.
        EXPECT_LE(breaks, 2u);
    }
    EXPECT_EQ(delayAfter, delayBefore) << "frames of delay";
}

INSTANTIATE_TEST_SUITE_P(Lengths, Hold, ::testing::Values(20, 100, 200, 700));

// The server's graph runs in cycles of `cycleFrames`: capture hands over a
// cycle at once (or, where `atOnce` says so, several, or none: a lumpy
// server), and the output is read a cycle at a time. The pump ticks each
// millisecond.
void runCycles(Amplifying& run, int cycleFrames, std::uint64_t totalMs,
               const std::function<int(std::uint64_t cycle)>& atOnce = {}) {
    std::uint64_t cycles = 0;
    for (std::uint64_t ms = 0; ms < totalMs; ++ms) {
        for (; (cycles + 1) * cycleFrames * 1000 <= ms * 44000; ++cycles) {
            run.sim->setClockSpeeds(atOnce ? atOnce(cycles) : 1, 1);
            run.sim->advance(static_cast<std::uint64_t>(cycleFrames) * 1000000 / 44000);
        }
        run.window.control().pump();
    }
}

// From output frame `from` on, every frame plays the microphone's next one.
void expectInOrderFrom(const std::vector<std::uint32_t>& played, std::size_t from) {
    std::size_t i = from;
    while (i < played.size() && played[i] == 0) ++i;
    ASSERT_LT(i, played.size());
    for (std::size_t j = i + 1; j < played.size(); ++j) {
        ASSERT_EQ(played[j], played[j - 1] + 1) << "at output frame " << j << " of " << played.size();
    }
}

void expectNothingTwiceOrOutOfOrder(const std::vector<std::uint32_t>& played) {
    std::uint32_t last = 0;
    for (std::size_t j = 0; j < played.size(); ++j) {
        if (played[j] == 0) continue;
        ASSERT_GT(played[j], last) << "sound played twice or out of order at output frame " << j;
        last = played[j];
    }
}

// The delay of the last frame heard: its place less its number.
std::int64_t lastDelay(const std::vector<std::uint32_t>& played) {
    return static_cast<std::int64_t>(played.size()) - 1 - played.back();
}

class Cycles : public ::testing::TestWithParam<int> {};

// The lead covers the step in which the output tells it is read (here two
// cycles: it may read a cycle ahead), once it has read, and no more: a
// graph of short cycles gets a shorter delay than the plain lead, set right
// about half a second in (a start's first block goes out on the plain
// lead). The capture step shows once the server delivered a few times: a
// cycle that fills the first block at once starts on the plain lead, and
// the output may run dry once then.
TEST_P(Cycles, EveryFramePlaysOnceInOrder) {
    const int cycleFrames = GetParam();
    Amplifying run;
    run.sim->setReadStep(static_cast<std::uint32_t>(2 * cycleFrames));
    auto* playback = run.sim->playback();
    ASSERT_NE(playback, nullptr);
    runCycles(run, cycleFrames, 10000);
    const auto played = frames(playback->played());
    ASSERT_GT(played.size(), 9u * 44000);
    expectNothingTwiceOrOutOfOrder(played);
    expectInOrderFrom(played, 44000);
    if (cycleFrames < kadrelo::app::kFramesPerBuffer) {
        EXPECT_EQ(playback->underflowFrames(), 0u);
    }
    const std::int32_t lead = kadrelo::app::leadForSteps(cycleFrames, cycleFrames, 2 * cycleFrames);
    // The delay is what the steps ask for: at most their lead, and short of
    // it by no more than the capture's step (a block ends within a cycle).
    EXPECT_LE(lastDelay(played), lead);
    EXPECT_GE(lastDelay(played), lead - cycleFrames);
}

INSTANTIATE_TEST_SUITE_P(Frames, Cycles, ::testing::Values(256, 512, 1024, 2048));

// A server that turns lumpy a while into the run (capture comes two or
// three cycles at once, again and again, as PipeWire's may after a device
// came back): the lead grows to cover the lumps, with one moment of
// silence, and from then on every frame plays, once and in order, instead
// of a gap at every lump.
class Lumps : public ::testing::TestWithParam<int> {};

TEST_P(Lumps, OneMomentOfSilenceThenEveryFrameInOrder) {
    const int lump = GetParam();
    constexpr int kCycle = 1024;
    constexpr std::uint64_t kLumpyFromMs = 3000;
    Amplifying run;
    auto* playback = run.sim->playback();
    ASSERT_NE(playback, nullptr);
    const std::uint64_t lumpyFrom = kLumpyFromMs * 44 / kCycle;
    runCycles(run, kCycle, kLumpyFromMs + 7000, [&](std::uint64_t cycle) {
        if (cycle < lumpyFrom) return 1;
        return (cycle - lumpyFrom) % lump == static_cast<std::uint64_t>(lump - 1) ? lump : 0;
    });
    const auto played = frames(playback->played());
    ASSERT_GT(played.size(), 9u * 44000);
    expectNothingTwiceOrOutOfOrder(played);
    // A second after the lumps began, the lead covers them.
    expectInOrderFrom(played, (kLumpyFromMs + 1000) * 44);
}

INSTANTIATE_TEST_SUITE_P(Cycles, Lumps, ::testing::Values(2, 3));

}  // namespace
