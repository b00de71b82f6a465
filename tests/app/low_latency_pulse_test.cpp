// SPDX-License-Identifier: GPL-3.0-or-later
// The whole amplifier in the low-latency mode through the real sound
// server: what is played into the test microphone comes out of the test
// loudspeaker doubled, sample for sample, also while the window's thread
// stands still for half a second (a window being moved, a slow X server);
// the drift control never engages (it watches from ten seconds into a run
// on; the long run, bench/long_run.sh, reports it over ten minutes).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollBar>
#include <QTimer>
#include "controls/button/cmd.h"

#include <chrono>
#include <thread>

#include "amplified_signal.h"
#include "app/kadrelo_main.h"
#include "event_loop.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::test::runEventLoop;

TEST(LowLatencyPulse, ExactAtGainTwoWhileTheWindowStandsStill) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::test::ScopedBackend backend(nullptr);
    Kadrelo主页 window;
    window.applyLatency(kadrelo::app::LatencyMode::Low);
    const int speaker = window.outputList()->findText(kadrelo::test::kSpeakerName);
    ASSERT_GE(speaker, 0);
    window.control().setListIndex(window.outputList(), speaker);
    window.gainBar()->setValue(8);
    window.playButton()->Click();
    ASSERT_TRUE(window.pumpTimer()->isActive());
    runEventLoop(200);
    EXPECT_TRUE(kadrelo::test::amplifiesExactly(71, 8, [] {
        runEventLoop(300);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the signal plays meanwhile
    }));
    EXPECT_FALSE(window.control().rateAdjusted()) << "one server, one clock: the sound is never resampled";
    window.playButton()->Click();
}

}  // namespace
