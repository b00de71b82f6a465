// SPDX-License-Identifier: GPL-3.0-or-later
// The whole amplifier through the real sound server: what is played into the
// test microphone comes out of the test loudspeaker, through the gain stage,
// sample for sample.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include "controls/button/cmd.h"

#include <string>
#include <vector>

#include "amplified_signal.h"
#include "app/gain_stage.h"
#include "app/kadrelo_main.h"
#include "event_loop.h"
#include "support/process.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::test::runEventLoop;

class AmplifierPulse : public ::testing::TestWithParam<int> {};

TEST_P(AmplifierPulse, LoudspeakerPlaysTheMicrophoneThroughTheGain) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::test::ScopedBackend backend(nullptr);
    const int scroll = GetParam();

    Kadrelo主页 window;
    ASSERT_EQ(window.captureList()->findText(kadrelo::test::kMicName), 0);
    const int speaker = window.outputList()->findText(kadrelo::test::kSpeakerName);
    ASSERT_GE(speaker, 0);
    window.control().setListIndex(window.outputList(), speaker);
    window.gainBar()->setValue(scroll);

    window.playButton()->Click();
    ASSERT_TRUE(window.pumpTimer()->isActive());
    runEventLoop(200);
    EXPECT_TRUE(kadrelo::test::amplifiesExactly(11 + static_cast<std::uint32_t>(scroll + 24), scroll));
    window.playButton()->Click();
}

// The pump held up for 200 ms while the signal plays (the sound thread that
// it runs on kept busy, and slow for a while after, so that the server reads
// while the backlog goes out): the sound breaks off once and goes on as
// long after the microphone as before.
TEST(AmplifierPulseHold, AHeldUpPumpLosesSoundInOnePieceAndKeepsTheDelay) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::test::ScopedBackend backend(nullptr);
    Kadrelo主页 window;
    window.control().setListIndex(window.outputList(), window.outputList()->findText(kadrelo::test::kSpeakerName));
    window.playButton()->Click();
    ASSERT_TRUE(window.pumpTimer()->isActive());
    runEventLoop(200);
    constexpr int kHoldMs = 200;
    const auto signal = kadrelo::test::noise(44000 * 2, 41);
    EXPECT_TRUE(kadrelo::test::unlessMachineStopped(
        [&] {
            return kadrelo::test::amplify(signal, [&] {
                runEventLoop(800);
                window.control().holdPump(std::chrono::milliseconds(kHoldMs), std::chrono::milliseconds(10));
            });
        },
        [&](const kadrelo::test::Amplified& played) {
            return kadrelo::test::heardThroughHold(played, kadrelo::test::heardByMicrophone(played, signal),
                                                   kHoldMs * 44, kadrelo::test::onPipeWire());
        }));
    window.playButton()->Click();
}

INSTANTIATE_TEST_SUITE_P(Gains, AmplifierPulse, ::testing::Values(0, 8, -8), [](const auto& info) {
    return info.param == 0 ? std::string("Unity") : info.param > 0 ? std::string("Double") : std::string("Half");
});

}  // namespace
