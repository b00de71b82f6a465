// The amplifier when the sound system misbehaves: the server dies, devices
// vanish, the user hammers the start button. It must never crash or block,
// must leave nothing behind on the server, and must work again once the
// devices are back.
#include <gtest/gtest.h>

#include <QComboBox>
#include "cmd.h"
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/kadrelo_main.h"
#include "audio/device/backend.h"
#include "event_loop.h"
#include "support/process.h"
#include "support/pulse_control.h"
#include "support/pulse_env.h"

using kadrelo::test::countOurs;
using kadrelo::test::pactl;
using kadrelo::test::runEventLoop;

namespace {

class AmplifierFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
        kadrelo::audio::setBackend(nullptr);
        window = std::make_unique<Kadrelo主页>();
        window->control().setRedraw([this] { ++ticks; });
        chooseTestDevices();
    }
    void TearDown() override {
        window.reset();
        kadrelo::audio::setBackend(nullptr);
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
    }
    // The pump keeps ticking: the window is alive, not blocked on the server.
    void expectPumpRuns() {
        int before = ticks;
        runEventLoop(300);
        EXPECT_GT(ticks - before, 10) << "the pump stopped ticking";
    }
    // Noise played into the microphone reaches the loudspeaker.
    void expectAmplifies() {
        const std::string dir = kadrelo::test::tempDir();
        auto signal = kadrelo::test::noise(44000, 5);
        kadrelo::test::writeSamples(dir + "/in.raw", signal);
        kadrelo::test::Process recorder({"parec", "--raw", std::string("--device=") + kadrelo::test::kSpeakerSink + ".monitor",
                                         "--rate=44000", "--format=s16le", "--channels=2", "--latency-msec=10"},
                                        dir + "/out.raw");
        runEventLoop(200);
        {
            kadrelo::test::Process player({"pacat", "--playback", "--raw",
                                           std::string("--device=") + kadrelo::test::kMicFeedSink, "--rate=44000",
                                           "--format=s16le", "--channels=2", "--latency-msec=100", dir + "/in.raw"});
            runEventLoop(1200);
            player.wait();
        }
        runEventLoop(300);
        recorder.stop();
        auto recorded = kadrelo::test::readSamples(dir + "/out.raw");
        std::vector<std::int16_t> head(signal.begin() + 4400, signal.begin() + 4464);
        EXPECT_GE(kadrelo::test::find(recorded, head), 0) << "nothing of the microphone reached the loudspeaker";
    }

    std::unique_ptr<Kadrelo主页> window;
    int ticks = 0;
};

TEST_F(AmplifierFaults, SurvivesTheServerDyingAndAmplifiesOnceItIsBack) {
    start();
    runEventLoop(200);
    ASSERT_TRUE(kadrelo::test::serverScript("kill"));
    expectPumpRuns();
    EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("停止"));

    ASSERT_TRUE(kadrelo::test::serverScript("start"));
    chooseTestDevices();  // the lists were read at load: same places
    start();
    expectPumpRuns();
    expectAmplifies();
}

TEST_F(AmplifierFaults, SurvivesItsDevicesVanishingAndUsesThemWhenTheyReturn) {
    start();
    runEventLoop(200);
    std::string modules = pactl("list short modules");
    for (const char* name : {"sink_name=kadrelo_speaker", "source_name=kadrelo_mic "}) {
        auto at = modules.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        auto line = modules.rfind('\n', at) + 1;
        pactl("unload-module " + modules.substr(line, modules.find('\t', line) - line));
    }
    expectPumpRuns();

    // Back where they were: same names, same order.
    pactl("load-module module-remap-source source_name=kadrelo_mic master=kadrelo_mic_feed.monitor remix=no "
          "source_properties=device.description=Test-microphone");
    pactl("load-module module-null-sink sink_name=kadrelo_speaker rate=44000 format=s16le channels=2 norewinds=1 "
          "sink_properties=device.description=Test-loudspeaker");
    chooseTestDevices();
    start();
    expectAmplifies();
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
