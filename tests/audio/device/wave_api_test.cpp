// SPDX-License-Identifier: GPL-3.0-or-later
// What the waveform-audio functions check before a backend sees a call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "audio/device/device_name.h"
#include "audio/device/done_signal.h"
#include "audio/device/simulated/simulated_backend.h"
#include "audio/device/wave_api.h"
#include "support/scoped_backend.h"

using kadrelo::audio::SimulatedBackend;

namespace {

// Derives the block and byte-rate fields from the arguments, so 2 channels of 16 bits give 4 bytes
// a frame and 176000 bytes a second at 44000. A case built with a bad channel count, sample size
// or rate thus still agrees with itself, and the other fields can be spoiled one at a time
// afterwards.
WAVEFORMATEX format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 44000) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

class WaveApi : public ::testing::Test {
protected:
    // Each test starts with one device in each direction, so index 0 is the only valid one, and
    // with an input already open on it. The header is filled in but not prepared; a test that
    // queues it has to prepare it first.
    void SetUp() override {
        sim->setInputNames({"mic"});
        sim->setOutputNames({"speaker"});
        WAVEFORMATEX f = format(2, 16);
        ASSERT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        header.lpData = bytes;
        header.dwBufferLength = sizeof bytes;
    }
    // A test that closes the input itself must set the handle to 0, or it would be closed a second
    // time here.
    void TearDown() override {
        if (in != 0) waveInClose(in);
    }

    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    // Built from the simulated backend, so it must stay declared after it: members are initialised
    // in the order of their declaration.
    kadrelo::test::ScopedBackend backend{sim};
    HWAVEIN in = 0;
    char bytes[64] = {};
    WAVEHDR header;
};

TEST_F(WaveApi, OpenRefusesBadArguments) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        std::uint32_t device;
        std::uint32_t flags;
        MMRESULT expected;
    };
    WAVEFORMATEX wrongAlign = format(2, 16);
    wrongAlign.nBlockAlign = 3;
    WAVEFORMATEX notPcm = format(2, 16);
    notPcm.wFormatTag = 3;
    // Each row has one thing wrong and is otherwise a call that would open, so the expected code
    // can only come from that one fault. Device 1 is refused because the list holds a single
    // input.
    const Case cases[] = {
        {"24-bit samples", format(2, 24), 0, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"no channels", format(0, 16), 0, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"rate 0", format(2, 16, 0), 0, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"block alignment", wrongAlign, 0, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"format tag", notPcm, 0, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"device beyond the list", format(2, 16), 1, CALLBACK_NULL, MMSYSERR_BADDEVICEID},
        {"callbacks", format(2, 16), 0, 0x00030000, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        // Starts at a value other than 0, so the check below shows that a refused open clears the
        // handle rather than leaving it alone.
        HWAVEIN h = 123;
        EXPECT_EQ(waveInOpen(&h, c.device, &c.format, 0, 0, c.flags), c.expected) << c.what;
        EXPECT_EQ(h, 0u) << c.what;
    }
    // Here the arguments are good and the backend itself fails. The test asks only for some error
    // and no handle, not for a particular code.
    sim->failNext(SimulatedBackend::Failure::OpenInput);
    HWAVEIN h = 0;
    WAVEFORMATEX f = format(2, 16);
    EXPECT_NE(waveInOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(h, 0u);
}

// The layer's own open flags: small buffers both ways, keeping time for
// outputs, an eventfd for capture, which must be a descriptor.
TEST_F(WaveApi, OpenTakesTheLayersOwnFlagsWhereTheyApply) {
    WAVEFORMATEX f = format(2, 16);
    HWAVEIN h = 123;
    EXPECT_EQ(waveInOpen(&h, 0, &f, 0, 0, WAVE_KEEP_TIME), MMSYSERR_INVALFLAG) << "capture keeps no time";
    // The flag is accepted for an input, so the error is about the parameter: the number given as
    // callback is no open descriptor.
    EXPECT_EQ(waveInOpen(&h, 0, &f, 987654, 0, CALLBACK_EVENTFD), MMSYSERR_INVALPARAM) << "no such descriptor";
    EXPECT_EQ(h, 0u);
    HWAVEOUT o = 123;
    EXPECT_EQ(waveOutOpen(&o, 0, &f, 0, 0, CALLBACK_EVENTFD), MMSYSERR_INVALFLAG) << "an output signals nothing";
    EXPECT_EQ(o, 0u);

    const auto signal = kadrelo::audio::DoneSignal::make();
    // The descriptor travels in the callback argument, and the two flags are combined in one open.
    ASSERT_EQ(waveInOpen(&h, 0, &f, static_cast<std::uintptr_t>(signal.fd()), 0, CALLBACK_EVENTFD | WAVE_SMALL_BUFFERS),
              MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->capture()->options().smallBuffers);
    ASSERT_EQ(waveOutOpen(&o, 0, &f, 0, 0, WAVE_KEEP_TIME | WAVE_SMALL_BUFFERS), MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->playback()->options().smallBuffers);
    EXPECT_TRUE(sim->playback()->options().keepTime);
    // A second open without the flags shows that the options belong to one open and do not carry
    // over from the last.
    ASSERT_EQ(waveOutOpen(&o, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_FALSE(sim->playback()->options().smallBuffers);
    EXPECT_FALSE(sim->playback()->options().keepTime);
}

TEST_F(WaveApi, QueueingChecksPreparationAndDoubleQueueing) {
    // Marked done but never prepared: a caller that polls for done would otherwise take the
    // refused buffer for a filled one.
    header.dwFlags = WHDR_DONE;
    EXPECT_EQ(waveInAddBuffer(in, &header, sizeof header), WAVERR_UNPREPARED);
    EXPECT_FALSE(header.done()) << "a refused header must not look finished";

    ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(waveInAddBuffer(in, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(in, &header, sizeof header), WAVERR_STILLPLAYING);
    // Still one, so the refused second add never reached the backend's queue.
    EXPECT_EQ(sim->capture()->queued(), 1u);

    // The reset hands the queued buffer back as done, and only then can it be unprepared.
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.done());
    EXPECT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.dwFlags & WHDR_PREPARED);
}

TEST_F(WaveApi, FailedQueueingLeavesTheHeaderNeitherDoneNorQueued) {
    ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    // The mark a buffer carries from an earlier round. It must be gone even though the backend
    // refuses the buffer after the layer's own checks have passed.
    header.dwFlags |= WHDR_DONE;
    sim->failNext(SimulatedBackend::Failure::AddBuffer);
    EXPECT_NE(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.done());
    EXPECT_FALSE(header.dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(sim->capture()->queued(), 0u);
}

TEST_F(WaveApi, UnknownHandlesAreRefused) {
    // Keeps the number of the closed handle, since the member is set to 0 for the teardown.
    HWAVEIN stale = in;
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    in = 0;
    EXPECT_EQ(waveInStart(stale), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInPrepareHeader(stale, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(stale), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(0), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveApi, DefaultDeviceFailsWhenThereIsNone) {
    // Empties the list while the fixture's input stays open; only the new open has no device to
    // find.
    sim->setInputNames({});
    ASSERT_EQ(waveInGetNumDevs(), 0u);
    HWAVEIN h = 0;
    WAVEFORMATEX f = format(2, 16);
    EXPECT_NE(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(h, 0u);
}

TEST(DeviceName, FitsThirtyOneBytesAndCutsOnlyBetweenCharacters) {
    struct Case {
        std::string name;
        std::string stored;
    };
    // The limit is 31 bytes plus the terminator. After 30 letters a two-byte character would need
    // 32, so it is dropped whole; after 29 it just fits. Eleven three-byte characters take 33
    // bytes, so ten are kept, which is 30, and the last free byte stays unused.
    const std::string twoByte = "\xC3\xA9";        // é
    const std::string threeByte = "\xE9\xBA\xA6";  // 麦
    const Case cases[] = {
        {"", ""},
        {"Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'a'), std::string(31, 'a')},
        {std::string(30, 'a') + twoByte, std::string(30, 'a')},
        {std::string(29, 'a') + twoByte, std::string(29, 'a') + twoByte},
        {std::string(29, 'a') + threeByte, std::string(29, 'a')},
        {threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte +
             threeByte + threeByte,
         threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte + threeByte +
             threeByte},
    };
    for (const auto& c : cases) {
        char field[32];
        // Filled with a letter so that a terminator found afterwards was written by the call. The
        // last byte must be zero even for a short name.
        std::memset(field, 'x', sizeof field);
        kadrelo::audio::storeDeviceName(c.name, field);
        EXPECT_EQ(std::string(field), c.stored) << c.name;
        EXPECT_EQ(field[31], '\0');
    }
}

}  // namespace
