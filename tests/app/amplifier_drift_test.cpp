// SPDX-License-Identifier: GPL-3.0-or-later
// Capture and playback run on different clocks. Whichever is faster, the
// jitter buffer keeps the delay through the amplifier bounded, and no
// buffer goes missing.
#include <gtest/gtest.h>

#include "controls/button/cmd.h"

#include <cstring>
#include <memory>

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

TEST_P(Drift, DelayStaysBoundedAndEveryBufferComesBack) {
    auto sim = std::make_shared<SimulatedBackend>();
    sim->setInputNames({"Mic"});
    sim->setOutputNames({"Speaker"});
    sim->setClockSpeeds(GetParam(), 1.0);
    sim->setCaptureSignal(countingSignal);
    kadrelo::test::ScopedBackend backend(sim);
    {
        Kadrelo主页 window;
        window.playButton()->Click();
        auto* capture = sim->capture();
        auto* playback = sim->playback();
        ASSERT_NE(playback, nullptr);

        // Five simulated minutes, the pump ticking every millisecond.
        std::uint32_t worstDelay = 0;
        std::size_t checked = 0;
        for (int ms = 0; ms < 300000; ++ms) {
            sim->advance(1000);
            window.control().pump();
            const auto& played = playback->played();
            // Every 100 ms, the age of the newest frame played.
            if (ms % 100 == 99 && played.size() >= 4) {
                std::uint32_t frame;
                std::memcpy(&frame, played.data() + played.size() - 4, 4);
                const std::uint32_t now = static_cast<std::uint32_t>(44000.0 * GetParam() * (ms + 1) / 1000);
                if (frame != 0 && now > frame) worstDelay = std::max(worstDelay, now - frame);
                ++checked;
            }
        }
        ASSERT_GT(checked, 0u);
        // Capture buffer, jitter ring (32768 bytes), two output buffers.
        const std::uint32_t bound = 1760 + 8192 + 2 * 1760 + 1760;
        EXPECT_LE(worstDelay, bound) << "frames of delay";
        EXPECT_EQ(capture->queued(), 16u) << "every capture buffer is back in the queue after the drain";

        window.control().audioShutdown();
        EXPECT_EQ(sim->openCaptureCount(), 0);
        EXPECT_EQ(sim->openPlaybackCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ClockSpeeds, Drift, ::testing::Values(1.0, 1.01, 0.99), [](const auto& info) {
    return info.param > 1.0   ? std::string("CaptureFaster")
           : info.param < 1.0 ? std::string("CaptureSlower")
                              : std::string("SameClock");
});

}  // namespace
