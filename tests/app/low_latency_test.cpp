// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier in the low-latency mode over the simulated sound devices:
// small blocks on small server buffers, the gain as exact as in the
// standard mode, the scope fed 40 ms blocks, switching while a run goes on,
// and the sound thread woken by each captured block.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTimer>
#include "controls/button/cmd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/kadrelo_main.h"
#include "app/sound_profile.h"
#include "audio/device/simulated/simulated_backend.h"
#include "captured_block.h"
#include "event_loop.h"
#include "support/scoped_backend.h"

using kadrelo::app::LatencyMode;
using kadrelo::app::RunState;
using kadrelo::app::soundProfile;
using kadrelo::audio::SimulatedBackend;

namespace {

constexpr std::int32_t kSmall = kadrelo::app::kSmallBlockFrames;
const int kPerScope = kadrelo::app::kLowLatencyProfile.blocksPerScope();  // small blocks in the scope's one
const kadrelo::audio::DeviceDescription kMicA{"mic-a", "Mic A", 2};
const kadrelo::audio::DeviceDescription kMicB{"mic-b", "Mic B", 2};

// A block of `frames` stereo frames whose samples count up from `first`.
std::vector<std::int16_t> ramp(std::int32_t frames, std::int32_t first) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(first + static_cast<int>(i));
    return samples;
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& samples) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data());
    return {p, p + samples.size() * 2};
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class LowLatency : public ::testing::Test {
protected:
    void SetUp() override {
        sim->setInputDevices({kMicA, kMicB});
        sim->setOutputNames({"Out A"});
    }
    void makeWindow(LatencyMode mode, bool soundThread = false) {
        window = std::make_unique<Kadrelo主页>();
        if (!soundThread) window->control().pumpByHand();
        window->applyLatency(mode);
    }
    static bool runUntil(const std::function<bool()>& done) {
        for (int ms = 0; ms < 10000 && !done(); ms += 2) kadrelo::test::runEventLoop(2);
        return done();
    }
    void press() { window->playButton()->Click(); }
    QString caption() const { return window->playButton()->Caption(); }
    kadrelo::app::AmplifierControl& control() { return window->control(); }
    // Plays out what the output has queued, onto what it played before.
    void drain() {
        const auto samples = samplesOf(kadrelo::test::playAll(*sim->playback()));
        heard.insert(heard.end(), samples.begin(), samples.end());
    }
    // What the output played, after the silence of the run's start.
    std::vector<std::int16_t> sound() const {
        return {std::find_if(heard.begin(), heard.end(), [](std::int16_t v) { return v != 0; }), heard.end()};
    }
    // The same once all is played, and forgotten: the run's lead in leadPlayed.
    std::vector<std::int16_t> soundPlayed() {
        drain();
        std::vector<std::int16_t> played = sound();
        leadPlayed = static_cast<std::int32_t>(heard.size() - played.size()) / 2;
        heard.clear();
        return played;
    }

    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};
    std::unique_ptr<Kadrelo主页> window;
    std::vector<std::int16_t> heard;
    std::int32_t leadPlayed = 0;
};

TEST_F(LowLatency, StartsInSmallBlocksOnServersThatBufferLittle) {
    makeWindow(LatencyMode::Low);
    press();
    auto* capture = sim->capture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->queued(), 160u) << "640 ms of 4 ms blocks";
    EXPECT_EQ(window->pumpTimer()->interval(), 10) << "the window looks for a block to show every 10 ms";
    EXPECT_TRUE(capture->options().smallBuffers);
    ASSERT_NE(sim->playback(), nullptr);
    EXPECT_TRUE(sim->playback()->options().smallBuffers);
    EXPECT_TRUE(sim->playback()->options().keepTime);

    // A block is 176 frames: what the device finishes beyond it is not its.
    const auto first = ramp(kSmall, 1);
    auto longer = ramp(2 * kSmall, 1);
    ASSERT_TRUE(capture->finishNext(bytesOf(longer)));
    control().pump();
    EXPECT_EQ(soundPlayed(), first);
    EXPECT_EQ(leadPlayed, kadrelo::app::kLowLatencyProfile.leadUnknownFrames)
        << "the lead until the server's steps are known: 10 ms";
}

// Gain 1 passes every sample as it is, gain 2 doubles it exactly and clips,
// in the small blocks as in the standard ones.
TEST_F(LowLatency, TheGainIsExactInEitherMode) {
    for (const LatencyMode mode : {LatencyMode::Standard, LatencyMode::Low}) {
        for (const int scroll : {0, 8}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == LatencyMode::Low ? "low" : "standard") << ", scroll " << scroll);
            makeWindow(mode);
            window->gainBar()->setValue(scroll);
            press();
            const std::int32_t frames = soundProfile(mode).framesPerBuffer;
            std::vector<std::int16_t> sent, expected;
            for (int b = 0; b < 3; ++b) {
                auto samples = ramp(frames, 1 + b * 7001);
                samples[1] = 20000;
                samples[2] = -20000;
                samples[3] = -32768;
                ASSERT_TRUE(sim->capture()->finishNext(bytesOf(samples)));
                control().pump();
                drain();
                for (std::int16_t v : samples) {
                    const int out = scroll == 0 ? v : std::clamp(2 * v, -32768, 32767);
                    expected.push_back(static_cast<std::int16_t>(out));
                }
            }
            EXPECT_EQ(soundPlayed(), expected);
            press();
            window.reset();
        }
    }
}

// The scope draws a 40 ms block in either mode: in the low-latency one the
// latest ten small blocks, handed over once all ten are there.
TEST_F(LowLatency, TheScopeIsHandedA40msBlockOfTheLatestTen) {
    makeWindow(LatencyMode::Low);
    press();
    EXPECT_EQ(control().scopeValueCount(), 1760);
    std::vector<std::int16_t> whole;
    for (int b = 0; b < kPerScope; ++b) {
        const auto samples = ramp(kSmall, 1 + b * 1000);
        whole.insert(whole.end(), samples.begin(), samples.end());
        ASSERT_TRUE(sim->capture()->finishNext(bytesOf(samples)));
        control().pump();
        drain();
        if (b < kPerScope - 1) {
            EXPECT_EQ(control().sampleBlock(), std::vector<std::int16_t>(3520, 0)) << "after block " << b;
        }
    }
    EXPECT_EQ(control().sampleBlock(), whole);
}

// A switch restarts the run in the other mode; the caption stays "停止".
TEST_F(LowLatency, SwitchingWhileAmplifyingGoesOnInTheOtherMode) {
    makeWindow(LatencyMode::Standard);
    press();
    EXPECT_EQ(sim->capture()->queued(), 16u);
    struct Step {
        LatencyMode mode;
        std::size_t buffers;
    };
    for (const Step step :
         {Step{LatencyMode::Low, 160}, Step{LatencyMode::Standard, 16}, Step{LatencyMode::Low, 160}}) {
        control().setLatency(step.mode);
        EXPECT_EQ(control().runState(), RunState::Amplifying);
        EXPECT_EQ(caption(), QStringLiteral("停止"));
        EXPECT_EQ(sim->openCaptureCount(), 1);
        EXPECT_EQ(sim->openPlaybackCount(), 1);
        ASSERT_NE(sim->capture(), nullptr);
        EXPECT_EQ(sim->capture()->queued(), step.buffers);
        EXPECT_EQ(sim->capture()->options().smallBuffers, step.mode == LatencyMode::Low);
        EXPECT_TRUE(window->pumpTimer()->isActive());
        EXPECT_EQ(window->pumpTimer()->interval(), soundProfile(step.mode).viewTickMs);
        const auto samples = ramp(soundProfile(step.mode).framesPerBuffer, 5);
        ASSERT_TRUE(sim->capture()->finishNext(bytesOf(samples)));
        control().pump();
        EXPECT_EQ(soundPlayed(), samples);
    }
    // Stopped, a switch waits for the next start.
    press();
    control().setLatency(LatencyMode::Standard);
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    press();
    EXPECT_EQ(sim->capture()->queued(), 16u);
}

TEST_F(LowLatency, ASwitchWhileWaitingKeepsWaitingAndTheDeviceOpensInTheNewMode) {
    makeWindow(LatencyMode::Standard);
    press();
    sim->setInputDevices({kMicB});  // Mic A unplugged
    control().watchDevices();
    ASSERT_EQ(control().runState(), RunState::Waiting);
    control().setLatency(LatencyMode::Low);
    EXPECT_EQ(control().runState(), RunState::Waiting);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(sim->openCaptureCount(), 0) << "nothing opened on another device meanwhile";

    sim->setInputDevices({kMicA, kMicB});
    ASSERT_TRUE(runUntil([&] {
        control().watchDevices();
        return control().runState() == RunState::Amplifying;
    }));
    EXPECT_EQ(sim->capture()->queued(), 160u);
    EXPECT_TRUE(sim->capture()->options().smallBuffers);
}

// As the program runs: the sound thread sleeps until the device signals a
// block, and takes each one at once.
TEST_F(LowLatency, TheSoundThreadTakesEachBlockAsItIsSignalled) {
    makeWindow(LatencyMode::Low, true);
    press();
    std::vector<std::int16_t> sent;
    for (int b = 0; b < kPerScope; ++b) {
        const auto samples = ramp(kSmall, 1 + b * 1000);
        sent.insert(sent.end(), samples.begin(), samples.end());
        ASSERT_TRUE(sim->capture()->finishNext(bytesOf(samples)));
        ASSERT_TRUE(runUntil([&] {
            drain();
            return sound() == sent;
        })) << "block "
            << b;
    }
    ASSERT_TRUE(runUntil([&] { return control().sampleBlock() == sent; }));
    press();
}

// The sound thread and the window's thread at once, for the thread checker:
// the gain changes, the scope is read, the howl guard is switched, its
// notches read and cleared, and the mode switched while blocks flow;
// afterwards the sound still comes through exact.
TEST_F(LowLatency, TheSoundThreadCarriesOnWhileTheWindowChangesTheGainAndTheMode) {
    makeWindow(LatencyMode::Low, true);
    press();
    long seen = 0;
    for (int i = 0; i < 400; ++i) {
        const LatencyMode mode = control().latency();
        if (auto* capture = sim->capture(); capture != nullptr && capture->queued() > 0) {
            capture->finishNext(bytesOf(ramp(soundProfile(mode).framesPerBuffer, i)));
        }
        window->gainBar()->setValue(i % 3 == 0 ? 8 : 0);
        kadrelo::test::runEventLoop(1);  // the window's tick takes the newest block
        seen += control().sampleBlock()[5];
        if (i % 7 == 0) window->applyHowlGuard(i % 14 == 0);
        if (i % 5 == 0) {
            seen += static_cast<long>(control().notches().size());
            control().clearNotches();
        }
        if (i % 100 == 99) control().setLatency(mode == LatencyMode::Low ? LatencyMode::Standard : LatencyMode::Low);
    }
    EXPECT_NE(seen, 0) << "the scope was handed blocks";
    ASSERT_EQ(control().runState(), RunState::Amplifying);
    window->gainBar()->setValue(8);
    control().setLatency(LatencyMode::Standard);
    control().setLatency(LatencyMode::Low);  // a fresh run: nothing left from the churn
    heard.clear();
    std::vector<std::int16_t> expected;
    for (int b = 0; b < 3; ++b) {
        const auto samples = ramp(kSmall, 100 + b * 1000);
        for (std::int16_t v : samples) expected.push_back(static_cast<std::int16_t>(2 * v));
        ASSERT_TRUE(sim->capture()->finishNext(bytesOf(samples)));
        ASSERT_TRUE(runUntil([&] {
            drain();
            return sound() == expected;
        })) << "block "
            << b;
    }
    press();
}

}  // namespace
