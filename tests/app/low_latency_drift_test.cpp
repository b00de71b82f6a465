// SPDX-License-Identifier: GPL-3.0-or-later
// The low-latency mode over simulated devices whose clocks differ by
// 200 ppm, the most that real ones do, for 30 simulated minutes: the sound
// is resampled to follow, so that a sine comes out with a continuous phase
// (nothing dropped, nothing inserted), and the queue ahead of the
// loudspeaker stays within 2 ms of the level it is held at from 10 s on. On one clock the
// sound is never resampled. The outputs tell their position in steps of
// 256 frames, as the servers do.
#include <gtest/gtest.h>

#include "controls/button/cmd.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "app/amplifier_constants.h"
#include "app/kadrelo_main.h"
#include "audio/device/simulated/simulated_backend.h"
#include "support/scoped_backend.h"

using kadrelo::app::LatencyMode;
using kadrelo::audio::SimulatedBackend;

namespace {

constexpr double kRate = kadrelo::app::kFramesPerSecond;
constexpr double kMs = kRate / 1000;
constexpr double kHz = 1000;
constexpr double kAmplitude = 8000;

// A 1 kHz sine, the same on both channels, by the byte's place in the stream.
void sineSignal(std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        const double frame = static_cast<double>(at / 4);
        const auto v =
            static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * kHz * frame / kRate)));
        const auto u = static_cast<std::uint16_t>(v);
        bytes[i] = static_cast<std::uint8_t>(at % 2 == 0 ? u & 0xFF : u >> 8);
    }
}

// Follows what the loudspeaker plays, sample by sample, once the sound has
// begun: a sine's next sample follows from the two before it, and a frame
// dropped, inserted or played as silence breaks that by hundreds.
class PhaseWatch {
public:
    void take(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (byte_++ % 4 == 0) {
                low_ = bytes[i];
                continue;
            }
            if ((byte_ - 1) % 4 != 1) continue;  // the left channel only
            const auto v = static_cast<std::int16_t>(low_ | (bytes[i] << 8));
            if (!begun_ && v == 0) continue;
            begun_ = true;
            if (++seen_ > 64) {
                const double residual = v - kTwoCos * last_ + before_;
                if (std::abs(residual) > 20) ++breaks_;
            }
            before_ = last_;
            last_ = v;
        }
    }
    std::uint64_t frames() const { return seen_; }
    std::uint64_t breaks() const { return breaks_; }

private:
    static inline const double kTwoCos = 2 * std::cos(2 * std::numbers::pi * kHz / kRate);
    std::uint64_t byte_ = 0;
    std::uint8_t low_ = 0;
    bool begun_ = false;
    std::uint64_t seen_ = 0;
    std::uint64_t breaks_ = 0;
    double last_ = 0;
    double before_ = 0;
};

// The low-latency mode amplifying the sine from simulated devices, the pump
// run by hand: the outputs tell their reads and positions in `step`-frame
// steps, and `cycle` as the graph's cycle (0: not a graph).
class SineRun {
public:
    SineRun(std::uint32_t step, std::uint32_t cycle, double captureSpeed) : sim_(devices(step, cycle, captureSpeed)) {
        sim_->setPlayedSink([this](const std::uint8_t* bytes, std::size_t count) { watch_.take(bytes, count); });
        window_.control().pumpByHand();
        window_.applyLatency(LatencyMode::Low);
        window_.playButton()->Click();
    }
    ~SineRun() { window_.playButton()->Click(); }

    SimulatedBackend& sim() { return *sim_; }
    kadrelo::app::AmplifierControl& control() { return window_.control(); }
    const PhaseWatch& watch() const { return watch_; }
    // The queue right after the pump wrote: what the output has still to
    // play, what waits in the jitter buffer, and what was captured since.
    double queue() {
        return static_cast<double>(sim_->playback()->queuedFrames()) + control().jitter().QueuedBytes() / 4.0 +
               control().capture().FramesBehind();
    }

private:
    static std::shared_ptr<SimulatedBackend> devices(std::uint32_t step, std::uint32_t cycle, double captureSpeed) {
        auto sim = std::make_shared<SimulatedBackend>();
        sim->setInputNames({"Mic"});
        sim->setOutputNames({"Speaker"});
        sim->setClockSpeeds(captureSpeed, 1.0);
        sim->setCaptureSignal(sineSignal);
        sim->setReadStep(step);
        sim->setReadCycle(cycle);
        sim->setPositionStep(step);
        return sim;
    }

    std::shared_ptr<SimulatedBackend> sim_;
    PhaseWatch watch_;
    kadrelo::test::ScopedBackend backend_{sim_};
    Kadrelo主页 window_;
};

class LowLatencyDrift : public ::testing::TestWithParam<double> {};

TEST_P(LowLatencyDrift, FollowsTheClocksWithoutASeamAndKeepsTheQueue) {
    const double ppm = GetParam();
    SineRun run(256, 0, 1 + ppm * 1e-6);
    auto* playback = run.sim().playback();
    ASSERT_NE(playback, nullptr);
    // An output that plays a 256-frame cycle at once has a cycle more or
    // less queued by where in it the write came: the queue's level is its
    // mean over a second.
    constexpr int kMinutes = 30;
    // The drift control takes its reference once the measure has settled,
    // over the eleventh and twelfth seconds.
    double target = 0;
    double low = 1e9, high = -1e9;
    double sum = 0;
    int count = 0;
    for (int ms = 0; ms < kMinutes * 60000; ++ms) {
        run.sim().advance(1000);
        run.control().pump();
        sum += run.queue();
        ++count;
        if (ms % 1000 != 999) continue;
        const double level = sum / count;
        sum = 0;
        count = 0;
        if (ms == 10999 || ms == 11999) target += level / 2;
        if (ms >= 10000) {
            low = std::min(low, level);
            high = std::max(high, level);
        }
    }
    EXPECT_GT(run.watch().frames(), static_cast<std::uint64_t>((kMinutes * 60 - 1) * kRate)) << "the sound kept coming";
    EXPECT_EQ(run.watch().breaks(), 0u) << "samples where the sine's phase broke";
    EXPECT_EQ(playback->underflowFrames(), 0u);
    EXPECT_GE(low, target - 2 * kMs) << "frames queued at least, from 10 s on; the start set " << target;
    EXPECT_LE(high, target + 2 * kMs) << "frames queued at most, from 10 s on; the start set " << target;
    EXPECT_EQ(run.control().rateAdjusted(), ppm != 0) << "resampled only while the clocks differ";
}

INSTANTIATE_TEST_SUITE_P(ClockSpeeds, LowLatencyDrift, ::testing::Values(200.0, -200.0, 0.0), [](const auto& info) {
    return info.param > 0   ? std::string("CaptureFaster")
           : info.param < 0 ? std::string("CaptureSlower")
                            : std::string("SameClock");
});

}  // namespace

// On a graph (an output whose reads show a cycle) the lead keeps a wider
// margin, 3.5 ms instead of 2, without a break once the start is set right.
// The outputs tell PipeWire's numbers: 235-frame fragments, 128-frame reads.
TEST(LowLatencyLead, KeepsAWiderMarginOnAGraph) {
    const auto meanQueue = [](std::uint32_t cycleTold) {
        SineRun run(128, cycleTold, 1.0);
        auto* playback = run.sim().playback();
        EXPECT_NE(playback, nullptr);
        if (playback == nullptr) return 0.0;
        double sum = 0;
        int count = 0;
        std::uint64_t breaksSettled = 0, underflowsSettled = 0;
        constexpr std::uint64_t kFragmentUs = 235'000'000 / 44000 + 1;  // a fragment of 235 frames each time
        for (std::uint64_t us = 0; us < 4'000'000; us += kFragmentUs) {
            run.sim().advance(kFragmentUs);
            run.control().pump();
            // The start's lead is set right by then, with a moment of
            // silence or sound dropped.
            if (us < 2'000'000) {
                breaksSettled = run.watch().breaks();
                underflowsSettled = playback->underflowFrames();
                continue;
            }
            sum += run.queue();
            ++count;
        }
        EXPECT_GT(run.watch().frames(), 3 * 44000u) << "cycle told: " << cycleTold;
        EXPECT_EQ(run.watch().breaks(), breaksSettled) << "cycle told: " << cycleTold;
        EXPECT_EQ(playback->underflowFrames(), underflowsSettled) << "cycle told: " << cycleTold;
        return sum / count;
    };
    const double unknown = meanQueue(0);
    const double known = meanQueue(128);
    EXPECT_NEAR(known - unknown, 154 - 88, 12) << "queued with the cycle unknown " << unknown << ", known " << known;
}
