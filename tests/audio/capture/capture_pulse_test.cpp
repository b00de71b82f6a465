// SPDX-License-Identifier: GPL-3.0-or-later
// Capture through the real sound server: what is played into the test
// microphone comes back bit for bit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/capture/cls_wave_in.h"
#include "support/process.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"
#include "support/signal_follow.h"

using namespace std::chrono_literals;

namespace {

// Recording starts first, then a pacat process plays noise into the sink that feeds the microphone
// while a loop polls ReadBuffers one block at a time. Other samples may come before the noise, so
// the captured data is searched for its start and compared from there. The loop ends once the
// whole signal is in or after ten seconds.
TEST(CapturePulse, DefaultMicrophoneDeliversThePlayedSignalBitForBit) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::test::ScopedBackend backend(nullptr);
    clsWaveIn wave;
    wave.RefreshDevices();
    ASSERT_EQ(wave.DeviceCount(), 1);
    EXPECT_EQ(wave.DeviceName(0), kadrelo::test::kMicName);
    // 1760 frames at 44000 a second are 40 ms, so the 16 buffers can hold 640 ms before the reader
    // must have caught up.
    ASSERT_TRUE(wave.OpenDevice(-1, 44000, 2, 2, 1760, 16));
    ASSERT_TRUE(wave.StartRecording());

    const kadrelo::test::TempDir dir;
    auto signal = kadrelo::test::noise(44000 * 2, 7);  // one second of stereo noise
    kadrelo::test::writeSamples(dir / "signal.raw", signal);
    kadrelo::test::Process player({"pacat", "--playback", "--raw",
                                   std::string("--device=") + kadrelo::test::kMicFeedSink, "--rate=44000",
                                   "--format=s16le", "--channels=2", "--latency-msec=100", dir / "signal.raw"});
    ASSERT_TRUE(player.started());

    std::vector<std::int16_t> captured;
    // One buffer is 1760 frames of 2 channels, hence 3520 samples.
    std::vector<std::int16_t> block(3520);
    const std::vector<std::int16_t> head(signal.begin(), signal.begin() + 64);
    long at = -1;
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit) {
        int r = wave.ReadBuffers(block.data(), 1);
        ASSERT_GE(r, 0);
        if (r == 0) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        captured.insert(captured.end(), block.begin(), block.end());
        // The search covers everything captured so far, not just the new block, because the 64
        // samples of head may lie across two blocks.
        if (at < 0) at = kadrelo::test::find(captured, head);
        if (at >= 0 && captured.size() >= static_cast<std::size_t>(at) + signal.size()) break;
    }
    EXPECT_EQ(player.wait(), 0);
    ASSERT_GE(at, 0) << "the signal never arrived";
    ASSERT_GE(captured.size(), static_cast<std::size_t>(at) + signal.size()) << "the signal arrived only in part";
    if (kadrelo::test::onPipeWire()) {
        // The server loses or silences a whole cycle now and then in any
        // client's stream; nothing else is forgiven.
        EXPECT_TRUE(kadrelo::test::holdsSignal(kadrelo::test::follow(captured, signal), signal.size() / 2, 2,
                                               kadrelo::test::ServerCycles::kDroppedOrSilenced));
    } else {
        // Whole blocks are appended, so samples can follow the signal as well as precede it; only
        // the stretch of its own length from at is compared.
        std::vector<std::int16_t> got(captured.begin() + at, captured.begin() + at + static_cast<long>(signal.size()));
        EXPECT_TRUE(got == signal) << "captured samples differ from the ones played";
    }
    wave.CloseDevice();
}

}  // namespace
