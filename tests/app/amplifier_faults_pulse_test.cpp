// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier when the sound system changes under it or misbehaves: the
// server dies and comes back, the chosen devices are unplugged and plugged in
// again, other devices come and go, the user hammers the start button. It
// must never crash or block, must leave nothing behind on the server, and
// its sound must come back by itself, sample for sample.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "amplified_signal.h"
#include "app/kadrelo_main.h"
#include "controls/button/cmd.h"
#include "event_loop.h"
#include "support/process.h"
#include "support/pulse_control.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"

using kadrelo::app::RunState;
using kadrelo::test::countOurs;
using kadrelo::test::pactl;
using kadrelo::test::runEventLoop;

namespace {

class AmplifierFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
        window = std::make_unique<Kadrelo主页>();
        window->control().setRedraw([this] { ++ticks; });
        chooseTestDevices();
    }
    void TearDown() override {
        window.reset();
        // Leave a whole server behind for whatever runs next.
        kadrelo::test::serverScript("start");
    }

    void chooseTestDevices() {
        window->control().setListIndex(window->captureList(), window->captureList()->findText(kadrelo::test::kMicName));
        window->control().setListIndex(window->outputList(),
                                       window->outputList()->findText(kadrelo::test::kSpeakerName));
    }
    void start() {
        if (window->playButton()->Caption() != QStringLiteral("开始")) window->playButton()->Click();
        window->playButton()->Click();
        ASSERT_EQ(window->control().runState(), RunState::Amplifying);
    }
    RunState runState() { return window->control().runState(); }
    // Runs the event loop until the run is in `state`, for `ms` at most.
    bool waitFor(RunState state, int ms) {
        for (int waited = 0; waited < ms && runState() != state; waited += 20) runEventLoop(20);
        return runState() == state;
    }
    // The pump keeps ticking: the window is alive, not blocked on the server.
    void expectPumpRuns() {
        int before = ticks;
        runEventLoop(300);
        EXPECT_GT(ticks - before, 10) << "the pump stopped ticking";
    }
    // Noise played into the microphone comes out of the loudspeaker whole,
    // sample for sample, while `during` does what it does.
    void expectExact(std::uint32_t seed, const std::function<void()>& during = {}) {
        EXPECT_TRUE(kadrelo::test::amplifiesExactly(seed, 0, during));
    }
    // The device is away until plugged in again; the run waits for it.
    void unplugAndReturn(const char* device) {
        ASSERT_TRUE(kadrelo::test::unplug(device)) << device;
        EXPECT_TRUE(waitFor(RunState::Waiting, 1500)) << "the loss of " << device << " went unnoticed";
        EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("停止"));
        runEventLoop(300);
        ASSERT_TRUE(kadrelo::test::plugIn(device)) << device;
        EXPECT_TRUE(waitFor(RunState::Amplifying, 2500)) << "no sound after " << device << " came back";
    }

    // Runs `work` on a thread of its own while the event loop (and the pump)
    // runs: a user's desktop changes without stopping the program's thread.
    void meanwhile(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        while (!done) runEventLoop(20);
        worker.join();
    }

    kadrelo::test::ScopedBackend backend{nullptr};
    std::unique_ptr<Kadrelo主页> window;
    int ticks = 0;
};

const char* const kHeadset =
    "load-module module-null-sink sink_name=kadrelo_headset rate=44000 format=s16le channels=2 "
    "sink_properties=device.description=Headset";

TEST_F(AmplifierFaults, SoundComesBackByItselfAfterTheServerDied) {
    start();
    runEventLoop(200);
    ASSERT_TRUE(kadrelo::test::serverScript("kill"));
    EXPECT_TRUE(waitFor(RunState::Waiting, 1500)) << "the server's death went unnoticed";
    EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("停止"));
    EXPECT_EQ(window->captureList()->currentText(), kadrelo::test::kMicName) << "the list shows what the run waits for";

    ASSERT_TRUE(kadrelo::test::serverScript("start"));
    EXPECT_TRUE(waitFor(RunState::Amplifying, 2500)) << "no sound after the server came back";
    expectExact(21);
    EXPECT_EQ(countOurs("source-outputs"), 1);
    EXPECT_EQ(countOurs("sink-inputs"), 1);
}

TEST_F(AmplifierFaults, SoundComesBackByItselfAfterItsDevicesWereUnplugged) {
    start();
    runEventLoop(200);
    unplugAndReturn("kadrelo_mic");
    expectExact(22);
    unplugAndReturn(kadrelo::test::kSpeakerSink);
    expectExact(23);
    EXPECT_EQ(window->captureList()->currentText(), kadrelo::test::kMicName);
    EXPECT_EQ(window->outputList()->currentText(), kadrelo::test::kSpeakerName);
}

TEST_F(AmplifierFaults, OtherDevicesComeAndGoWithoutABreak) {
    start();
    runEventLoop(300);
    const int outputs = window->outputList()->count() + 1;
    // A new device is listed by itself while the sound goes on untouched.
    expectExact(24, [&] {
        // Loaded anew on each try.
        meanwhile([] {
            kadrelo::test::unplug("kadrelo_headset");
            pactl(kHeadset);
        });
        for (int waited = 0; waited < 1500 && window->outputList()->count() != outputs; waited += 50) runEventLoop(50);
        EXPECT_EQ(window->outputList()->count(), outputs) << "the new sink was not listed";
        EXPECT_EQ(window->outputList()->currentText(), kadrelo::test::kSpeakerName);
    });
    // An unused device flapping does not break the sound.
    expectExact(25, [&] {
        meanwhile([] {
            for (int i = 0; i < 20; ++i) {
                kadrelo::test::unplug("kadrelo_headset");
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                pactl(kHeadset);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
    });
    EXPECT_EQ(runState(), RunState::Amplifying);
    EXPECT_EQ(window->outputList()->currentText(), kadrelo::test::kSpeakerName);
    kadrelo::test::unplug("kadrelo_headset");
}

TEST_F(AmplifierFaults, ARenamedDeviceShowsItsNewNameAndStaysChosen) {
    start();
    if (!kadrelo::test::renameSink(kadrelo::test::kSpeakerSink, "Renamed-loudspeaker")) {
        GTEST_SKIP() << "this server offers no way to change a device's description";
    }
    for (int waited = 0; waited < 1500 && window->outputList()->currentText() != "Renamed-loudspeaker"; waited += 50) {
        runEventLoop(50);
    }
    EXPECT_EQ(window->outputList()->currentText(), "Renamed-loudspeaker");
    EXPECT_EQ(runState(), RunState::Amplifying);
    expectExact(26);
}

TEST_F(AmplifierFaults, HammeringStartAndStopLeavesNoStreamsBehind) {
    for (int i = 0; i < 200; ++i) {
        window->playButton()->Click();
        if (i % 20 == 0) runEventLoop(5);
    }
    EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("开始"));
    start();
    for (int i = 0; i < 10; ++i) {
        window->control().setListIndex(window->outputList(), i % window->outputList()->count());
        start();
        runEventLoop(5);
    }
    EXPECT_EQ(countOurs("source-outputs"), 1);
    EXPECT_EQ(countOurs("sink-inputs"), 1);
    window->close();
    runEventLoop(50);
    EXPECT_EQ(countOurs("source-outputs"), 0);
    EXPECT_EQ(countOurs("sink-inputs"), 0);
}

}  // namespace
