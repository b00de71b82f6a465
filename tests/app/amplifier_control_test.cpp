// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier's control logic in the real main window, over the simulated
// sound devices.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include "controls/button/cmd.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/kadrelo_main.h"
#include "audio/device/simulated/simulated_backend.h"
#include "captured_block.h"
#include "event_loop.h"
#include "support/scoped_backend.h"

using kadrelo::audio::SimulatedBackend;
using kadrelo::test::block;

namespace {

class Amplifier : public ::testing::Test {
protected:
    void SetUp() override {
        sim->setInputNames({"Mic A", "Mic B"});
        sim->setOutputNames({"Out A", "Out B", "Out C"});
    }
    // Over simulated devices the test finishes each buffer, so it runs the
    // pump's steps by hand too, unless it asks for the program's own sound
    // thread.
    void makeWindow(bool soundThread = false) {
        window = std::make_unique<Kadrelo主页>();
        if (!soundThread) window->control().pumpByHand();
        window->control().setRedraw([this] { ++redraws; });
    }
    // Lets the window's event loop run until `done` holds; false after 10 s.
    static bool runUntil(const std::function<bool()>& done) {
        for (int ms = 0; ms < 10000 && !done(); ms += 2) kadrelo::test::runEventLoop(2);
        return done();
    }
    QString caption() const { return window->playButton()->Caption(); }
    void press() { window->playButton()->Click(); }

    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};
    std::unique_ptr<Kadrelo主页> window;
    int redraws = 0;
};

TEST_F(Amplifier, LoadListsTheDevicesAndShowsGainOne) {
    makeWindow();
    ASSERT_EQ(window->captureList()->count(), 2);
    EXPECT_EQ(window->captureList()->itemText(1), "Mic B");
    ASSERT_EQ(window->outputList()->count(), 3);
    EXPECT_EQ(window->outputList()->itemText(2), "Out C");
    EXPECT_EQ(window->captureList()->currentIndex(), 0);
    EXPECT_EQ(window->outputList()->currentIndex(), 0);
    EXPECT_EQ(window->readout()->text(), QStringLiteral("扩音倍数:1.000"));
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_FALSE(window->pumpTimer()->isActive());
    EXPECT_EQ(window->pumpTimer()->interval(), 1);
    EXPECT_EQ(window->pumpTimer()->timerType(), Qt::PreciseTimer);
}

TEST_F(Amplifier, StartOpensBothDevicesWithTheFixedFormatAndWaitsForSound) {
    makeWindow();
    window->control().setListIndex(window->outputList(), 2);
    press();
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_TRUE(window->pumpTimer()->isActive());

    auto* capture = sim->capture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->deviceId(), "in0");
    EXPECT_TRUE(capture->running());
    EXPECT_EQ(capture->queued(), 16u);
    for (WAVEFORMATEX f : {capture->format(), sim->playback()->format()}) {
        EXPECT_EQ(f.nSamplesPerSec, 44000u);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
    }
    auto* playback = sim->playback();
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->deviceId(), "out2");
    EXPECT_EQ(playback->queued(), 0u) << "no silence is queued ahead of the first block";
    EXPECT_EQ(window->control().sampleBlock(), std::vector<std::int16_t>(3520, 0));

    // The first block starts the output, after the run's lead of silence.
    ASSERT_TRUE(capture->finishNext(block(7)));
    window->control().pump();
    EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(7), true));
}

// Blocks go out as they come; the first starts the output after the lead.
// A block that comes late plays in its own place, its late part dropped,
// so the delay stays what the start made it.
TEST_F(Amplifier, ATickMovesEachFinishedBlockThroughGainAndPlaybackThenRedrawsOnce) {
    makeWindow();
    press();
    auto* playback = sim->playback();
    ASSERT_TRUE(sim->capture()->finishNext(block(100)));
    window->control().pump();
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(100), true));

    for (std::int16_t v : {200, 300}) ASSERT_TRUE(sim->capture()->finishNext(block(v)));
    window->control().pump();
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(window->control().sampleBlock(), std::vector<std::int16_t>(3520, 300));
    std::vector<std::uint8_t> both = block(200);
    const auto later = block(300);
    both.insert(both.end(), later.begin(), later.end());
    EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, both, false)) << "in order, with nothing between them";

    window->control().pump();
    EXPECT_EQ(redraws, 3) << "a tick without a block still redraws";
    EXPECT_EQ(playback->queued(), 0u);
}

// As the program runs: the pump's steps on the sound thread carry each
// block through the gain to the output, and the window's own tick shows the
// newest one in the scope.
TEST_F(Amplifier, TheSoundThreadCarriesEachBlockAndTheWindowShowsTheNewest) {
    makeWindow(true);
    window->gainBar()->setValue(8);
    press();
    auto* playback = sim->playback();
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(window->control().sampleBlock(), std::vector<std::int16_t>(3520, 0));

    ASSERT_TRUE(sim->capture()->finishNext(block(100)));
    // The scope gets a block only once it has gone to the output.
    ASSERT_TRUE(runUntil([&] { return window->control().sampleBlock()[0] == 200; }));
    EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(200), true));

    ASSERT_TRUE(sim->capture()->finishNext(block(300)));
    ASSERT_TRUE(runUntil([&] { return window->control().sampleBlock()[0] == 600; }));
    EXPECT_EQ(window->control().sampleBlock(), std::vector<std::int16_t>(3520, 600));
    press();
    EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(600), false));
    EXPECT_GT(redraws, 0);
}

TEST_F(Amplifier, TheGainAppliesToTheNextBlock) {
    makeWindow();
    window->gainBar()->setValue(8);
    EXPECT_EQ(window->readout()->text(), QStringLiteral("扩音倍数:2.000"));
    press();
    std::vector<std::int16_t> samples(3520, 1000);
    samples[1] = 20000;
    samples[2] = -20000;
    ASSERT_TRUE(
        sim->capture()->finishNext({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2}));
    window->control().pump();
    const auto& out = window->control().sampleBlock();
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32768);
}

TEST_F(Amplifier, StopOnlyHaltsThePumpAndTheNextStartReopens) {
    makeWindow();
    press();
    press();
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_FALSE(window->pumpTimer()->isActive());
    EXPECT_EQ(sim->openCaptureCount(), 1) << "stop leaves the devices open";
    EXPECT_EQ(sim->openPlaybackCount(), 1);

    ASSERT_TRUE(sim->capture()->finishNext(block(5)));
    press();
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(sim->openCaptureCount(), 1);
    EXPECT_EQ(sim->capture()->startCalls(), 1) << "a fresh device";
    EXPECT_EQ(sim->capture()->queued(), 16u);
}

TEST_F(Amplifier, ChoosingADeviceWhileAmplifyingShutsTheAudioDown) {
    makeWindow();
    press();
    window->control().setListIndex(window->outputList(), 1);
    EXPECT_EQ(sim->openCaptureCount(), 0);
    EXPECT_EQ(sim->openPlaybackCount(), 0);
    EXPECT_FALSE(window->pumpTimer()->isActive());
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    press();
    EXPECT_EQ(sim->playback()->deviceId(), "out1");

    // Text typed into the capture list that names no device selects nothing,
    // and a click without a selection shuts nothing down.
    window->captureList()->lineEdit()->setText("no such device");
    emit window->captureList()->activated(0);
    EXPECT_EQ(sim->openCaptureCount(), 1);
    EXPECT_TRUE(window->pumpTimer()->isActive());
}

TEST_F(Amplifier, ACaptureDeviceThatDoesNotOpenLeavesNothingRunning) {
    sim->setInputNames({});
    makeWindow();
    EXPECT_EQ(window->captureList()->count(), 0);
    EXPECT_EQ(window->captureList()->currentIndex(), -1);
    press();
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_FALSE(window->pumpTimer()->isActive());
    EXPECT_EQ(sim->openPlaybackCount(), 0);

    sim->setInputNames({"Mic A"});
    sim->failNext(SimulatedBackend::Failure::OpenInput);
    press();
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_FALSE(window->pumpTimer()->isActive());
}

TEST_F(Amplifier, AnOutputThatDoesNotOpenGoesUnnoticed) {
    sim->failNext(SimulatedBackend::Failure::OpenOutput);
    makeWindow();
    press();
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_TRUE(window->pumpTimer()->isActive());
    EXPECT_EQ(sim->openPlaybackCount(), 0);
    ASSERT_TRUE(sim->capture()->finishNext(block(9)));
    window->control().pump();
    EXPECT_EQ(window->control().sampleBlock()[0], 9);
}

TEST_F(Amplifier, NoOutputDeviceLeavesTheListEmptyAndStartsOnTheDefault) {
    sim->setOutputNames({});
    makeWindow();
    EXPECT_EQ(window->outputList()->currentIndex(), -1);
    sim->setOutputNames({"Late"});
    press();
    ASSERT_NE(sim->playback(), nullptr);
    EXPECT_EQ(sim->playback()->deviceId(), "") << "-1 asks for the default output";
}

TEST_F(Amplifier, ClosingTheWindowShutsTheAudioDown) {
    makeWindow();
    press();
    window->close();
    EXPECT_EQ(sim->openCaptureCount(), 0);
    EXPECT_EQ(sim->openPlaybackCount(), 0);
    EXPECT_FALSE(window->pumpTimer()->isActive());
}

}  // namespace
