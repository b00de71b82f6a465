// SPDX-License-Identifier: GPL-3.0-or-later
// The promises of the waveform-audio layer. This file is built twice: once
// against the simulated backend and once against the real one on the test
// sound server, so that the test double cannot drift from the real thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio/device/backend.h"
#include "audio/device/device_watch.h"
#include "audio/device/done_signal.h"
#include "audio/device/simulated/simulated_backend.h"
#include "audio/device/wave_api.h"
#include "support/pulse_control.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"
#include "support/wave_format.h"

using namespace std::chrono_literals;
using kadrelo::audio::DeviceDescription;
using kadrelo::audio::SimulatedBackend;
using kadrelo::test::kMicFeedSink;
using kadrelo::test::kSpeakerSink;
constexpr const char* kMicSource = "kadrelo_mic";

namespace {

// Lets device time pass: the simulated clock is advanced, the real one waited for.
struct Driver {
    std::optional<kadrelo::test::ScopedBackend> backend;

#ifdef KADRELO_CONTRACT_PULSE
    void install() {
        ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
        backend.emplace(nullptr);
    }
    void elapse(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
    bool unplug(const std::string& device) { return kadrelo::test::unplug(device); }
    bool plugIn(const std::string& device) { return kadrelo::test::plugIn(device); }
    bool killServer() { return kadrelo::test::serverScript("kill"); }
    bool startServer() { return kadrelo::test::serverScript("start"); }
#else
    // The test server's devices, by the same names.
    std::shared_ptr<SimulatedBackend> sim;
    const std::vector<DeviceDescription> all{{kMicSource, kadrelo::test::kMicName, 2},
                                             {kMicFeedSink, kadrelo::test::kMicFeedName, 2},
                                             {kSpeakerSink, kadrelo::test::kSpeakerName, 2}};
    std::vector<DeviceDescription> inputs{all[0]};
    std::vector<DeviceDescription> outputs{all[1], all[2]};
    void install() {
        sim = std::make_shared<SimulatedBackend>();
        sim->setInputDevices(inputs);
        sim->setOutputDevices(outputs);
        backend.emplace(sim);
    }
    void elapse(std::chrono::milliseconds ms) { sim->advance(static_cast<std::uint64_t>(ms.count()) * 1000); }
    bool unplug(const std::string& device) {
        for (auto* list : {&inputs, &outputs}) {
            std::erase_if(*list, [&](const DeviceDescription& d) { return d.id == device; });
        }
        sim->setInputDevices(inputs);
        sim->setOutputDevices(outputs);
        return true;
    }
    bool plugIn(const std::string& device) {
        for (const auto& d : all) {
            if (d.id == device) (d.id == kMicSource ? inputs : outputs).push_back(d);
        }
        sim->setInputDevices(inputs);
        sim->setOutputDevices(outputs);
        return true;
    }
    bool killServer() {
        sim->loseServer();
        return true;
    }
    bool startServer() {
        sim->restoreServer();
        return true;
    }
#endif
};

WAVEFORMATEX cdFormat() { return kadrelo::test::amplifierFormat(); }

// Buffers of `ms` milliseconds each in one block, with their headers.
struct Buffers {
    Buffers(int count, int ms)
        : bytes(static_cast<std::size_t>(44 * ms * 4)), memory(bytes * count, 0), headers(count) {
        for (int i = 0; i < count; ++i) {
            headers[i].lpData = memory.data() + bytes * i;
            headers[i].dwBufferLength = static_cast<std::uint32_t>(bytes);
        }
    }
    int doneCount() const {
        int n = 0;
        for (const auto& h : headers) n += h.done() ? 1 : 0;
        return n;
    }
    // True when the finished buffers are exactly a first part of the queue.
    bool donePrefix() const {
        bool gap = false;
        for (const auto& h : headers) {
            if (!h.done()) gap = true;
            else if (gap) return false;
        }
        return true;
    }
    std::size_t bytes;
    std::vector<char> memory;
    std::vector<WAVEHDR> headers;
};

class WaveContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(driver.install()); }
    void TearDown() override {
        if (in != 0) waveInClose(in);
        if (out != 0) waveOutClose(out);
        driver.backend.reset();
    }

    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
        for (auto waited = 0ms; waited < limit; waited += 1ms) {
            if (pred()) return true;
            driver.elapse(1ms);
        }
        return pred();
    }

    void openIn() {
        WAVEFORMATEX f = cdFormat();
        ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_NE(in, 0u);
    }
    void openOut(std::uint32_t device = WAVE_MAPPER) {
        WAVEFORMATEX f = cdFormat();
        ASSERT_EQ(waveOutOpen(&out, device, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_NE(out, 0u);
    }
    void queueIn(Buffers& b) {
        for (auto& h : b.headers) {
            ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
        }
    }
    void prepareOut(Buffers& b) {
        for (auto& h : b.headers) ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    }
    void writeOut(Buffers& b) {
        for (auto& h : b.headers) ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
    }
    std::uint32_t positionFrames() {
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_EQ(t.wType, TIME_SAMPLES);
        return t.u.sample;
    }

    // Buffers that outlive the test's body, for devices that may still hold
    // them until TearDown closes them.
    Buffers& held(int count, int ms) { return held_.emplace_back(count, ms); }

    Driver driver;
    HWAVEIN in = 0;
    HWAVEOUT out = 0;

private:
    std::deque<Buffers> held_;
};

TEST_F(WaveContract, ListsCaptureSourcesWithoutMonitorsAndOutputsInStableOrder) {
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    WAVEINCAPSA inCaps;
    ASSERT_EQ(waveInGetDevCapsA(0, &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(inCaps.szPname, kadrelo::test::kMicName);
    EXPECT_EQ(inCaps.wChannels, 2);
    EXPECT_EQ(waveInGetDevCapsA(1, &inCaps, sizeof inCaps), MMSYSERR_BADDEVICEID);

    ASSERT_EQ(waveOutGetNumDevs(), 2u);
    WAVEOUTCAPSA outCaps;
    ASSERT_EQ(waveOutGetDevCapsA(0, &outCaps, sizeof outCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.szPname, kadrelo::test::kMicFeedName);
    ASSERT_EQ(waveOutGetDevCapsA(1, &outCaps, sizeof outCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.szPname, kadrelo::test::kSpeakerName);
    EXPECT_EQ(waveOutGetDevCapsA(2, &outCaps, sizeof outCaps), MMSYSERR_BADDEVICEID);

    WAVEFORMATEX f = cdFormat();
    EXPECT_EQ(waveOutOpen(&out, 2, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(out, 0u);
}

TEST_F(WaveContract, CaptureFillsNothingBeforeStartThenFinishesFullBuffersInQueueOrder) {
    openIn();
    Buffers b(4, 20);
    queueIn(b);
    driver.elapse(60ms);
    EXPECT_EQ(b.doneCount(), 0) << "capture must not run before waveInStart";

    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    bool ordered = true;
    ASSERT_TRUE(waitFor([&] {
        ordered = ordered && b.donePrefix();
        return b.doneCount() == 4;
    }));
    EXPECT_TRUE(ordered);
    for (const auto& h : b.headers) {
        EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
        EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
    }
}

// A capture device given an eventfd raises it whenever it finishes a buffer,
// so that a reader can sleep until there is sound; with small server
// buffers alike. The device keeps a copy of the descriptor of its own.
TEST_F(WaveContract, ACaptureDeviceRaisesItsSignalWhenItFinishesABuffer) {
    auto signal = kadrelo::audio::DoneSignal::make();
    ASSERT_TRUE(signal.valid());
    WAVEFORMATEX f = cdFormat();
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, static_cast<std::uintptr_t>(signal.fd()), 0,
                         CALLBACK_EVENTFD | WAVE_SMALL_BUFFERS),
              MMSYSERR_NOERROR);
    Buffers& b = held(6, 5);
    queueIn(b);
    driver.elapse(20ms);
    EXPECT_FALSE(signal.wait(0us)) << "raised before capture started";
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    int wakes = 0;
    int doneAtFirstWake = -1;
    const auto look = [&] {
        if (signal.wait(0us) && ++wakes == 1) doneAtFirstWake = b.doneCount();
    };
    ASSERT_TRUE(waitFor([&] {
        look();
        return b.doneCount() == 6;
    })) << wakes
        << " wakes, " << b.doneCount() << " buffers done";
    driver.elapse(20ms);
    look();
    EXPECT_GE(wakes, 1);
    EXPECT_GE(doneAtFirstWake, 1) << "a wake finds a finished buffer";
    // Nothing queued, nothing finished: not raised again.
    driver.elapse(20ms);
    EXPECT_FALSE(signal.wait(0us));
}

// The capture position counts what reached a buffer, up to about now: sound
// that found no buffer queued is not counted, so that the position tells
// how far the caller's next block lies behind the present.
TEST_F(WaveContract, CapturePositionCountsWhatReachedABufferUpToNow) {
    openIn();
    auto position = [&] {
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        EXPECT_EQ(waveInGetPosition(in, &t, sizeof t), MMSYSERR_NOERROR);
        return t.u.sample;
    };
    Buffers b(4, 20);
    queueIn(b);
    EXPECT_EQ(position(), 0u);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    std::uint32_t last = 0;
    bool forward = true;
    ASSERT_TRUE(waitFor([&] {
        const std::uint32_t now = position();
        forward = forward && now >= last;
        last = now;
        return b.doneCount() == 4;
    }));
    EXPECT_TRUE(forward) << "the position went backwards";
    EXPECT_GE(position(), 4u * 880u);
    // Nothing queued: what the device captures now finds no buffer. At most
    // a fragment (10 ms) on its way may be counted ahead, and what was lost
    // is counted as such, in frames.
    const std::uint64_t droppedBefore = kadrelo::audio::captureLosses().droppedFrames;
    driver.elapse(200ms);
    EXPECT_LE(position(), 4u * 880u + 440u);
    const std::uint64_t dropped = kadrelo::audio::captureLosses().droppedFrames - droppedBefore;
    EXPECT_GE(dropped, 100u * 44u);
    EXPECT_LE(dropped, 600u * 44u);  // frames, not bytes, even after a stall
}

TEST_F(WaveContract, CaptureStopHaltsFillingAndResetReturnsEveryQueuedBuffer) {
    openIn();
    Buffers first(1, 20);
    queueIn(first);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitFor([&] { return first.doneCount() == 1; }));
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);

    Buffers later(3, 20);
    queueIn(later);
    driver.elapse(100ms);
    EXPECT_EQ(later.doneCount(), 0) << "a stopped device fills nothing";

    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(later.doneCount(), 3);
    for (auto& h : later.headers) EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
}

TEST_F(WaveContract, PlaybackFinishesBuffersInOrderTheLastOnlyOncePlayedAndCountsFrames) {
    openOut();
    Buffers b(4, 20);
    prepareOut(b);
    EXPECT_EQ(positionFrames(), 0u);
    writeOut(b);
    // A buffer with others behind it may come back before it is played (its
    // bytes were copied); the last one only once it has been.
    bool ordered = true;
    bool lastEarly = false;
    ASSERT_TRUE(waitFor([&] {
        ordered = ordered && b.donePrefix();
        const bool last = b.doneCount() == 4;
        lastEarly = lastEarly || (last && positionFrames() < 4u * 880u);
        return last;
    }));
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(lastEarly) << "the last buffer came back before it was played";
    EXPECT_EQ(positionFrames(), 4u * 880u);
}

// An output that keeps time: its clock runs on while nothing is queued, and
// a buffer written late plays in the place it would have had, here none.
TEST_F(WaveContract, AnOutputThatKeepsTimePlaysOnThroughSilence) {
    WAVEFORMATEX f = cdFormat();
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, WAVE_KEEP_TIME), MMSYSERR_NOERROR);
    Buffers& first = held(1, 20);
    prepareOut(first);
    driver.elapse(100ms);
    EXPECT_EQ(positionFrames(), 0u) << "the clock starts with the first write";
    writeOut(first);
    ASSERT_TRUE(waitFor([&] { return first.doneCount() == 1; }));
    const std::uint32_t played = positionFrames();
    EXPECT_GE(played, 880u);
    driver.elapse(200ms);
    const std::uint32_t on = positionFrames();
    EXPECT_GE(on, played + 44u * 150u) << "the clock stood still while nothing was queued";
    EXPECT_LE(on, played + 44u * 400u);
    // Written now, the buffer's place lies in the past: it plays nothing and
    // comes back, and the clock runs on as it did.
    Buffers& late = held(1, 20);
    prepareOut(late);
    writeOut(late);
    ASSERT_TRUE(waitFor([&] { return late.doneCount() == 1; }, 500ms));
    EXPECT_GE(positionFrames(), on);
}

#ifndef KADRELO_CONTRACT_PULSE
// The early hand-back, exactly as the simulated device does it: a buffer
// with another queued behind it comes back as soon as it has begun to play,
// and what the caller then writes into it does not change what sounds.
TEST_F(WaveContract, ABufferWithAnotherBehindItComesBackOnceBegunAndSoundsAsWritten) {
    openOut();
    Buffers b(2, 20);
    for (std::size_t i = 0; i < b.memory.size(); ++i) b.memory[i] = static_cast<char>(i % 251);
    const std::vector<char> written = b.memory;
    prepareOut(b);
    writeOut(b);
    EXPECT_EQ(b.doneCount(), 0) << "nothing has begun to play";

    driver.elapse(5ms);
    EXPECT_TRUE(b.headers[0].done());
    EXPECT_FALSE(b.headers[1].done());
    EXPECT_EQ(positionFrames(), 220u) << "the first buffer still plays";
    std::memset(b.memory.data(), 0x55, b.bytes);  // the caller refills it at once

    driver.elapse(34ms);
    EXPECT_FALSE(b.headers[1].done()) << "the last buffer came back before it was played";
    driver.elapse(1ms);
    EXPECT_TRUE(b.headers[1].done());
    EXPECT_EQ(positionFrames(), 1760u);
    const std::vector<std::uint8_t>& played = driver.sim->playback()->played();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), written.begin(), written.end(), [](std::uint8_t p, char w) {
        return p == static_cast<std::uint8_t>(w);
    })) << "the device played other bytes than were written";
}
#endif

TEST_F(WaveContract, PlaybackPauseHoldsQueueAndPositionUntilRestart) {
    openOut();
    Buffers b(2, 60);
    prepareOut(b);
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    writeOut(b);
    std::uint32_t before = positionFrames();
    driver.elapse(150ms);
    EXPECT_EQ(b.doneCount(), 0);
    EXPECT_EQ(positionFrames(), before);

    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitFor([&] { return b.doneCount() == 2; }));
    EXPECT_EQ(positionFrames(), 2u * 2640u);
}

// The position runs inside a buffer (the engine's play position depends on
// it), and a pause in the middle of one freezes it without losing a frame.
TEST_F(WaveContract, PlaybackPauseMidBufferFreezesThePositionAndRestartPlaysTheRest) {
    openOut();
    Buffers b(1, 1000);
    prepareOut(b);
    writeOut(b);
    ASSERT_TRUE(waitFor([&] { return positionFrames() > 0; })) << "the position never moved";
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    const std::uint32_t held = positionFrames();
    EXPECT_LT(held, 44000u) << "the buffer played through before the pause";

    driver.elapse(150ms);
    EXPECT_EQ(positionFrames(), held);
    EXPECT_EQ(b.doneCount(), 0);

    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitFor([&] { return b.doneCount() == 1; }));
    EXPECT_EQ(positionFrames(), 44000u);
}

TEST_F(WaveContract, PlaybackResetReturnsEveryQueuedBufferAndRestartsThePosition) {
    openOut();
    Buffers first(1, 20);
    prepareOut(first);
    writeOut(first);
    ASSERT_TRUE(waitFor([&] { return first.doneCount() == 1; }));
    EXPECT_EQ(positionFrames(), 880u);

    Buffers b(3, 200);
    prepareOut(b);
    writeOut(b);
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(b.doneCount(), 3);
    EXPECT_EQ(positionFrames(), 0u);

    // The device plays on from the reset.
    writeOut(first);
    ASSERT_TRUE(waitFor([&] { return first.doneCount() == 1; }));
    EXPECT_EQ(positionFrames(), 880u);
}

TEST_F(WaveContract, VolumeIsOurStreamsOwnAndStartsFull) {
    openOut();
    std::uint32_t volume = 0;
    ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    ASSERT_EQ(waveOutSetVolume(out, 0x80004000u), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x80004000u);
}

TEST_F(WaveContract, ClosingReturnsQueuedBuffersDoneAndInvalidatesTheHandle) {
    openOut();
    Buffers b(2, 200);
    prepareOut(b);
    writeOut(b);
    HWAVEOUT closed = out;
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    out = 0;
    EXPECT_EQ(b.doneCount(), 2);
    EXPECT_EQ(waveOutWrite(closed, &b.headers[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

// A device can go away at any time: its open stream is lost (and stays lost),
// the others go on, and the lists follow the server's without being asked.
TEST_F(WaveContract, AnUnpluggedDeviceIsLostAndTheListsFollowTheServer) {
    openIn();
    ASSERT_EQ(waveOutGetNumDevs(), 2u);
    EXPECT_EQ(kadrelo::audio::waveOutDeviceId(1), kSpeakerSink);
    openOut(1);
    Buffers& captured = held(2, 200);
    queueIn(captured);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    Buffers& played = held(2, 200);
    prepareOut(played);
    writeOut(played);
    EXPECT_FALSE(kadrelo::audio::waveInLost(in));
    EXPECT_FALSE(kadrelo::audio::waveOutLost(out));

    std::uint64_t seen = kadrelo::audio::deviceChanges();
    ASSERT_TRUE(driver.unplug(kSpeakerSink));
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::waveOutLost(out); }));
    EXPECT_FALSE(kadrelo::audio::waveInLost(in)) << "the other devices go on";
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::deviceChanges() != seen && waveOutGetNumDevs() == 1u; }));
    EXPECT_EQ(kadrelo::audio::waveOutDeviceId(0), kMicFeedSink);

    // A lost device gives its buffers back on reset, and a write that it
    // refuses hands the buffer straight back.
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(played.doneCount(), 2);
    EXPECT_NE(waveOutWrite(out, &played.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(played.headers[0].done());

    seen = kadrelo::audio::deviceChanges();
    ASSERT_TRUE(driver.plugIn(kSpeakerSink));
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::deviceChanges() != seen && waveOutGetNumDevs() == 2u; }));
    EXPECT_EQ(kadrelo::audio::waveOutDeviceId(1), kSpeakerSink);
    EXPECT_TRUE(kadrelo::audio::waveOutLost(out)) << "a lost device stays lost: it is opened anew";

    ASSERT_TRUE(driver.unplug(kMicSource));
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::waveInLost(in); }));
    ASSERT_TRUE(waitFor([&] { return waveInGetNumDevs() == 0u; }));
    ASSERT_TRUE(driver.plugIn(kMicSource));
    ASSERT_TRUE(waitFor([&] { return waveInGetNumDevs() == 1u; }));
    // A lost device keeps what was queued until it is closed, which it is at once.
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    in = 0;
    EXPECT_EQ(captured.doneCount(), 2);
}

// When the server goes away every open device is lost; the layer finds the
// server again by itself once it is back, and says so.
TEST_F(WaveContract, LosingTheServerLosesItsDevicesUntilItIsFoundAgain) {
    openIn();
    openOut();
    ASSERT_EQ(waveOutGetNumDevs(), 2u);
    std::uint64_t seen = kadrelo::audio::deviceChanges();
    ASSERT_TRUE(driver.killServer());
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::waveInLost(in) && kadrelo::audio::waveOutLost(out); }));
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::deviceChanges() != seen; }));
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    WAVEFORMATEX f = cdFormat();
    HWAVEOUT none = 0;
    EXPECT_NE(waveOutOpen(&none, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    seen = kadrelo::audio::deviceChanges();
    ASSERT_TRUE(driver.startServer());
    ASSERT_TRUE(waitFor([&] { return kadrelo::audio::deviceChanges() != seen; }, 5000ms))
        << "the server's return went unnoticed";
    EXPECT_EQ(waveOutGetNumDevs(), 2u);
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR) << "a lost device closes at once";
    in = 0;
}

}  // namespace
