// SPDX-License-Identifier: GPL-3.0-or-later
// Capture and playback run on different clocks. Whichever is faster, the
// delay through the amplifier stays close to what the run settled on (it is
// put back when it has wandered too far), the sound keeps coming, and no
// buffer goes missing.
#include <gtest/gtest.h>

#include "controls/button/cmd.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "app/amplifier_constants.h"
#include "app/kadrelo_main.h"
#include "audio/device/simulated/simulated_backend.h"
#include "support/scoped_backend.h"

using kadrelo::audio::SimulatedBackend;

namespace {

class Drift : public ::testing::TestWithParam<double> {};

// Capture carries a running frame count in each frame, so the loudspeaker's
// sound tells how old it is.
void countingSignal(std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t at = offset + i;
        auto frame = static_cast<std::uint32_t>(at / 4);
        bytes[i] = static_cast<std::uint8_t>(frame >> (8 * (at % 4)));
    }
}

TEST_P(Drift, DelayStaysCloseAndEveryBufferComesBack) {
    auto sim = std::make_shared<SimulatedBackend>();
    sim->setInputNames({"Mic"});
    sim->setOutputNames({"Speaker"});
    sim->setClockSpeeds(GetParam(), 1.0);
    sim->setCaptureSignal(countingSignal);
    kadrelo::test::ScopedBackend backend(sim);
    {
        Kadrelo主页 window;
        window.control().pumpByHand();
        window.playButton()->Click();
        auto* capture = sim->capture();
        auto* playback = sim->playback();
        ASSERT_NE(playback, nullptr);

        // Five simulated minutes, the pump ticking every millisecond.
        std::uint32_t worstDelay = 0, bestDelay = 1u << 30;
        std::size_t checked = 0, silentChecks = 0;
        for (int ms = 0; ms < 300000; ++ms) {
            sim->advance(1000);
            window.control().pump();
            const auto& played = playback->played();
            // Every 100 ms, the age of the newest frame played.
            if (ms % 100 == 99 && played.size() >= 4) {
                std::uint32_t frame;
                std::memcpy(&frame, played.data() + played.size() - 4, 4);
                const std::uint32_t now = static_cast<std::uint32_t>(44000.0 * GetParam() * (ms + 1) / 1000);
                // From when the run has settled.
                if (frame != 0 && now > frame && ms > 2000) {
                    worstDelay = std::max(worstDelay, now - frame);
                    bestDelay = std::min(bestDelay, now - frame);
                }
                if (frame == 0) ++silentChecks;
                ++checked;
            }
        }
        ASSERT_GT(checked, 0u);
        // Within the tolerance either way, and what smoothing lags behind the
        // drift. Real clocks differ by some 0.01 %; at 1 % the drift while the
        // run settles already eats into the lead, so that now and then a
        // block comes too late for its whole place.
        const bool realistic = std::abs(GetParam() - 1.0) < 0.001;
        const std::uint32_t span = 2 * (kadrelo::app::kDelayToleranceFrames + 440);
        EXPECT_LE(worstDelay - bestDelay, span) << "frames of delay, from " << bestDelay << " to " << worstDelay;
        if (realistic) {
            EXPECT_GT(bestDelay, static_cast<std::uint32_t>(kadrelo::app::kFramesPerBuffer))
                << "never played sooner than a block after the microphone";
        }
        EXPECT_LE(silentChecks, checked / (realistic ? 500 : 10)) << "the sound keeps coming";
        EXPECT_EQ(capture->queued(), 16u) << "every capture buffer is back in the queue after the drain";

        window.control().audioShutdown();
        EXPECT_EQ(sim->openCaptureCount(), 0);
        EXPECT_EQ(sim->openPlaybackCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ClockSpeeds, Drift, ::testing::Values(1.0, 1.01, 0.99, 1.0002, 0.9998), [](const auto& info) {
    const char* speed = std::abs(info.param - 1.0) > 0.001 ? "ByOnePercent" : "By200ppm";
    return info.param > 1.0   ? std::string("CaptureFaster") + speed
           : info.param < 1.0 ? std::string("CaptureSlower") + speed
                              : std::string("SameClock");
});

}  // namespace
