// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine says is sounding now (PeekPlaying's bytes and PositionMs)
// while it plays and refills as a pump does. The output device hands a
// buffer back before it has played it to the end, so the engine refills a
// buffer that is still sounding; what it reports must follow the device's
// position all the same. Built twice: on the simulated device, whose clock
// the test moves, and on the real sound server's default output.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/playback/cls_wave_out.h"
#include "counting_source.h"
#include "support/scoped_backend.h"
#ifdef KADRELO_SOUNDING_PULSE
#include "support/pulse_env.h"
#else
#include "audio/device/simulated/simulated_backend.h"
#endif

using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kRate = 44000;
constexpr std::int32_t kFrameBytes = 4;
constexpr std::int32_t kPeekBytes = 256;  // 64 frames
constexpr std::int32_t kPeekFrames = kPeekBytes / kFrameBytes;

class Sounding : public ::testing::Test {
protected:
#ifdef KADRELO_SOUNDING_PULSE
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer()); }
    void elapse() { std::this_thread::sleep_for(1ms); }
    kadrelo::test::ScopedBackend backend{nullptr};
#else
    void SetUp() override { simulated->setOutputNames({"Speakers"}); }
    void elapse() { simulated->advance(1000); }
    std::shared_ptr<kadrelo::audio::SimulatedBackend> simulated = std::make_shared<kadrelo::audio::SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{simulated};
#endif
};

// Buffers of 1024 frames (a power of two of bytes, so the peeked block is
// the one around the position): the counting source's frame f holds f + 1,
// so the bytes tell which frames they are, and source and device frames
// are the same.
TEST_F(Sounding, PeekPlayingAndPositionMsFollowTheDeviceWhileBuffersAreRefilled) {
    for (std::int32_t buffers : {2, 4}) {
        SCOPED_TRACE(testing::Message() << buffers << " buffers");
        auto source = std::make_shared<CountingSource>(kRate * 10, 0);
        clsWaveOut out;
        out.Source(source);
        ASSERT_TRUE(out.OpenDevice(kRate, 2, 2, 1024, buffers, -1));
        out.Play();

        int peeks = 0, refused = 0, wrong = 0;
        std::int32_t lastMs = 0;
        std::vector<std::uint8_t> copy(kPeekBytes);
        // A second: the source (ten) goes on throughout.
        for (int tick = 0; tick < 1000; ++tick) {
            elapse();
            out.FeedBuffers();
            const std::int32_t block = out.PeekPlaying(copy.data(), kPeekBytes);
            const std::int32_t ms = out.PositionMs();
            if (block < 0) {
                ++refused;
                continue;
            }
            ++peeks;
            if (countedFrames(copy, kFrameBytes) != frameRun(std::int64_t{block} * kPeekFrames, kPeekFrames)) {
                if (++wrong <= 3) ADD_FAILURE() << "the bytes at block " << block << " are other frames";
            }
            EXPECT_GE(ms, lastMs) << "the position went back";
            EXPECT_GE(ms * std::int64_t{kRate} / 1000 + kPeekFrames, std::int64_t{block} * kPeekFrames)
                << "the position lags behind the peeked block";
            lastMs = ms;
        }
        EXPECT_EQ(wrong, 0) << "of " << peeks << " peeks";
        // The first peeks come before the device has begun.
        EXPECT_LE(refused, 50) << "peeks refused while playing, of " << peeks + refused;
        EXPECT_GE(lastMs, 700);
        EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    }
}

}  // namespace
