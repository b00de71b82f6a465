// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/capture/cls_wave_in.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/capture/out_devices.h"
#include "audio/device/simulated/simulated_backend.h"
#include "support/scoped_backend.h"

using kadrelo::audio::SimulatedBackend;

namespace {

// Drives clsWaveIn, and at the end OutDevices, against a simulated backend, so that a test decides
// which devices exist, when a buffer is finished and which call fails next. Tests open wave,
// finish buffers through sim, then read them back or look at the state left behind. A device must
// be open before finish() is called, since it hands its bytes to the current capture and takes
// their number from wave.
class CaptureDevice : public ::testing::Test {
protected:
    void SetUp() override {
        sim->setInputNames({"Mic A", "Mic B"});
        sim->setOutputNames({"Out A", "Out B", "Out C"});
    }
    void TearDown() override { wave.CloseDevice(); }

    // Opens 4-byte frames, 8 frames per buffer (32 bytes), and starts.
    void openSmall(int buffers) {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(wave.OpenDevice(0, 8000, 2, 2, 8, buffers));
        ASSERT_TRUE(wave.StartRecording());
    }
    // Finishes the next capture buffer with every byte set to `fill`.
    void finish(std::uint8_t fill) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wave.BufferBytes()), fill);
        ASSERT_TRUE(sim->capture()->finishNext(bytes));
    }

    // The order of these members matters: backend is built from sim, and wave comes last so that
    // it is destroyed while the backend is still in place.
    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};
    clsWaveIn wave;
};

TEST_F(CaptureDevice, ListsDevicesOnlyWhenRefreshed) {
    EXPECT_EQ(wave.DeviceCount(), 0);
    EXPECT_EQ(wave.DeviceName(0), "");
    wave.RefreshDevices();
    ASSERT_EQ(wave.DeviceCount(), 2);
    EXPECT_EQ(wave.DeviceName(0), "Mic A");
    EXPECT_EQ(wave.DeviceName(1), "Mic B");
    EXPECT_NE(wave.DeviceFormats(0), 0);
    // With two devices the valid numbers are 0 and 1, so these are the nearest ones outside on
    // either side.
    for (int outside : {-1, 2}) {
        EXPECT_EQ(wave.DeviceName(outside), "") << outside;
        EXPECT_EQ(wave.DeviceFormats(outside), 0) << outside;
    }

    // A refresh replaces the list, so names from the earlier one must not linger when no device is
    // left.
    sim->setInputNames({});
    wave.RefreshDevices();
    EXPECT_EQ(wave.DeviceCount(), 0);
    EXPECT_EQ(wave.DeviceName(0), "");
    EXPECT_EQ(wave.DeviceFormats(0), 0);
}

TEST_F(CaptureDevice, NamesComeBackWholeOrCutBeforeACharacterThatDoesNotFit) {
    const std::string chinese = "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E";  // 麦克风
    std::string longName = "USB Audio Device with a very long product name";
    sim->setInputNames({chinese, longName, ""});
    wave.RefreshDevices();
    EXPECT_EQ(wave.DeviceName(0), chinese);
    // The name is held to 31 bytes, while DeviceDescription below gives the same device's text
    // uncut.
    EXPECT_EQ(wave.DeviceName(1), longName.substr(0, 31));
    EXPECT_EQ(wave.DeviceName(2), "");
    EXPECT_EQ(wave.DeviceDescription(1), longName) << "the description stays whole";
    EXPECT_EQ(wave.DeviceDescription(3), "");
}

TEST_F(CaptureDevice, OpensTheChosenOrDefaultDeviceWithAllBuffersQueued) {
    ASSERT_TRUE(wave.OpenDevice(1, 44000, 2, 2, 1760, 16));
    EXPECT_NE(wave.Handle(), 0u);
    EXPECT_FALSE(wave.Recording());
    EXPECT_EQ(sim->capture()->deviceId(), "in1");
    // Opening queues the buffers itself, before recording is started.
    EXPECT_EQ(sim->capture()->queued(), 16u);
    WAVEFORMATEX f = sim->capture()->format();
    // 2 channels of 2 bytes make a 4-byte frame; 44000 frames of it are 176000 bytes a second, and
    // 1760 frames are a buffer of 7040 bytes.
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(wave.BufferBytes(), 7040);
    EXPECT_EQ(wave.BytesPerSample(), 2);
    EXPECT_EQ(wave.SampleRate(), 44000);

    ASSERT_TRUE(wave.OpenDevice(-1, 44000, 2, 2, 1760, 16));
    EXPECT_EQ(sim->capture()->deviceId(), "") << "-1 asks for the default device";
    EXPECT_EQ(sim->openCaptureCount(), 1) << "a new open closes the old device first";
}

TEST_F(CaptureDevice, InvalidOpenArgumentsChangeNothing) {
    openSmall(4);
    struct Case {
        int rate, bytes, channels, frames, buffers;
    };
    // Each row spoils one value of the valid set 8000, 2, 2, 8, 4: three channels, no channels,
    // 3-byte samples, no frames, rate 0, and a single buffer.
    const Case cases[] = {{8000, 2, 3, 8, 4}, {8000, 2, 0, 8, 4}, {8000, 3, 2, 8, 4},
                          {8000, 2, 2, 0, 4}, {0, 2, 2, 8, 4},    {8000, 2, 2, 8, 1}};
    for (const auto& c : cases) {
        EXPECT_FALSE(wave.OpenDevice(1, c.rate, c.bytes, c.channels, c.frames, c.buffers));
    }
    EXPECT_TRUE(wave.Recording());
    EXPECT_EQ(wave.BufferBytes(), 32);
    // The refused calls asked for device 1, so in0 shows that the first device was neither closed
    // nor replaced.
    EXPECT_EQ(sim->capture()->deviceId(), "in0");
    finish(7);
    std::vector<std::uint8_t> out(32);
    EXPECT_EQ(wave.ReadBuffers(out.data(), 1), 1);
    EXPECT_EQ(out[0], 7);
}

TEST_F(CaptureDevice, ReadsFinishedBuffersInRingOrderUpToTheMaximum) {
    // Room for six blocks, though only five will be read, so that the 0xEE filling reveals a write
    // past the fifth.
    std::vector<std::uint8_t> out(32 * 6, 0xEE);
    EXPECT_EQ(wave.ReadBuffers(out.data(), 1), -1) << "nothing open";
    openSmall(6);
    EXPECT_EQ(wave.ReadBuffers(out.data(), 1), 0);
    for (std::uint8_t i = 1; i <= 5; ++i) finish(i);
    // A maximum of 0 takes nothing: all five finished blocks are still there for the next reads.
    EXPECT_EQ(wave.ReadBuffers(out.data(), 0), 0);
    ASSERT_EQ(wave.ReadBuffers(out.data(), 3), 3);
    // The first read filled 3 blocks of 32 bytes, so this one goes on at byte 96. It asks for 3
    // and gets the 2 that are left.
    ASSERT_EQ(wave.ReadBuffers(out.data() + 96, 3), 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[static_cast<std::size_t>(i) * 32], i + 1) << "block " << i;
        EXPECT_EQ(out[static_cast<std::size_t>(i) * 32 + 31], i + 1) << "block " << i;
    }
    EXPECT_EQ(out[5 * 32], 0xEE) << "nothing written beyond the blocks read";

    // Buffer 5 is last in the ring; the buffer after it is buffer 0, which
    // was queued again when it was read.
    finish(6);
    finish(7);
    ASSERT_EQ(wave.ReadBuffers(out.data(), 2), 2);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[32], 7);
    EXPECT_EQ(wave.ReadBuffers(out.data(), 1), 0);
}

TEST_F(CaptureDevice, AFailedRequeueStallsTheRingOnThatBuffer) {
    openSmall(4);
    finish(1);
    finish(2);
    std::vector<std::uint8_t> out(64);
    sim->failNext(SimulatedBackend::Failure::AddBuffer);
    // The result is -1 although one block was already copied, so a caller can't learn from it how
    // much of out was filled.
    EXPECT_EQ(wave.ReadBuffers(out.data(), 2), -1);
    EXPECT_EQ(out[0], 1) << "the block was copied before the requeue failed";
    // Buffer 1 is finished, yet nothing is returned: reading waits at buffer 0, which is no longer
    // queued and so can't finish again.
    EXPECT_EQ(wave.ReadBuffers(out.data(), 2), 0);
    EXPECT_EQ(wave.ReadBuffers(out.data(), 2), 0);
}

TEST_F(CaptureDevice, StartAndStopCallTheDeviceOnlyWhenTheStateChanges) {
    EXPECT_FALSE(wave.StartRecording()) << "closed";
    EXPECT_FALSE(wave.StopRecording()) << "closed";
    ASSERT_TRUE(wave.OpenDevice(0, 8000, 2, 2, 8, 4));
    // Stopping an open device that isn't recording succeeds without reaching the device, as the
    // count of 0 shows.
    EXPECT_TRUE(wave.StopRecording());
    EXPECT_EQ(sim->capture()->stopCalls(), 0);

    sim->failNext(SimulatedBackend::Failure::Start);
    EXPECT_FALSE(wave.StartRecording());
    EXPECT_FALSE(wave.Recording());
    EXPECT_TRUE(wave.StartRecording());
    EXPECT_TRUE(wave.StartRecording());
    // Three calls to StartRecording count as one start: the refused one isn't counted, and the
    // last found recording already under way.
    EXPECT_EQ(sim->capture()->startCalls(), 1);

    sim->failNext(SimulatedBackend::Failure::Stop);
    EXPECT_FALSE(wave.StopRecording());
    // After a failed stop the state stays at recording, which is what lets the next StopRecording
    // reach the device again.
    EXPECT_TRUE(wave.Recording());
    EXPECT_TRUE(wave.StopRecording());
    EXPECT_FALSE(wave.Recording());
}

TEST_F(CaptureDevice, CloseReleasesTheDeviceAndKeepsTheSizesOfTheLastOpen) {
    EXPECT_EQ(wave.BytesPerSample(), 0);
    EXPECT_EQ(wave.BufferBytes(), 0);
    openSmall(4);
    wave.CloseDevice();
    wave.CloseDevice();
    EXPECT_EQ(wave.Handle(), 0u);
    EXPECT_FALSE(wave.Recording());
    EXPECT_EQ(sim->openCaptureCount(), 0);
    // The sizes outlive the close, so they don't tell whether a device is open; Handle() and the
    // -1 from ReadBuffers do.
    EXPECT_EQ(wave.BufferBytes(), 32);
    EXPECT_EQ(wave.SamplesPerBuffer(), 8);
    EXPECT_EQ(wave.Channels(), 2);
    EXPECT_EQ(wave.BytesPerSample(), 2);
    EXPECT_EQ(wave.BufferCount(), 4);
    EXPECT_EQ(wave.SampleRate(), 8000);
    std::uint8_t out[32];
    EXPECT_EQ(wave.ReadBuffers(out, 1), -1);
}

TEST_F(CaptureDevice, ARefusedOpenLeavesNothingOpenButKeepsTheAttemptedSizes) {
    openSmall(4);
    sim->failNext(SimulatedBackend::Failure::OpenInput);
    // These arguments are valid, so the old device is closed before the backend refuses the new
    // one. Invalid arguments, by contrast, leave the old device running. The attempted size is 100
    // frames of one 2-byte channel, 200 bytes.
    EXPECT_FALSE(wave.OpenDevice(1, 44000, 2, 1, 100, 3));
    EXPECT_EQ(wave.Handle(), 0u);
    EXPECT_FALSE(wave.Recording());
    EXPECT_EQ(sim->openCaptureCount(), 0);
    EXPECT_EQ(wave.BufferBytes(), 200);
    EXPECT_EQ(wave.Channels(), 1);
}

TEST_F(CaptureDevice, SizeOverflowIsRaisedToTheCaller) {
    // Frames are 8 bytes here. The first call overflows in bytes per second; the second in one
    // buffer, as 0x10000000 * 8 is 0x80000000, one more than INT_MAX; the third only in the total,
    // as a buffer of 0x8000000 bytes fits but 64 of them don't.
    EXPECT_THROW(wave.OpenDevice(0, INT_MAX, 4, 2, 8, 2), std::overflow_error);
    EXPECT_THROW(wave.OpenDevice(0, 8000, 4, 2, 0x10000000, 2), std::overflow_error);
    EXPECT_THROW(wave.OpenDevice(0, 8000, 4, 2, 0x1000000, 64), std::overflow_error);
    EXPECT_EQ(wave.Handle(), 0u);
}

TEST_F(CaptureDevice, OutputListGivesNamesAndRefusesNumbersOutsideIt) {
    OutDevices outputs;
    ASSERT_EQ(outputs.initOutDevice(), 3);
    EXPECT_EQ(outputs.GetName(0), "Out A");
    EXPECT_EQ(outputs.GetName(2), "Out C");
    // Unlike DeviceName of clsWaveIn, which answers a number outside the list with an empty name,
    // this list throws.
    EXPECT_THROW(outputs.GetName(3), std::out_of_range);
    EXPECT_THROW(outputs.GetName(-1), std::out_of_range);

    sim->setOutputNames({});
    EXPECT_EQ(outputs.initOutDevice(), 0);
    EXPECT_THROW(outputs.GetName(0), std::out_of_range);
}

}  // namespace
