// The whole amplifier through the real sound server: what is played into the
// test microphone comes out of the test loudspeaker, through the gain stage,
// sample for sample.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include "cmd.h"
#include <QScrollBar>
#include <QTimer>

#include <string>
#include <vector>

#include "app/gain_stage.h"
#include "app/kadrelo_main.h"
#include "audio/device/backend.h"
#include "event_loop.h"
#include "support/process.h"
#include "support/pulse_env.h"

namespace {

using kadrelo::test::runEventLoop;

class AmplifierPulse : public ::testing::TestWithParam<int> {};

TEST_P(AmplifierPulse, LoudspeakerPlaysTheMicrophoneThroughTheGain) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::audio::setBackend(nullptr);
    const int scroll = GetParam();
    const std::string dir = kadrelo::test::tempDir();

    Kadrelo主页 window;
    ASSERT_EQ(window.captureList()->findText(kadrelo::test::kMicName), 0);
    const int speaker = window.outputList()->findText(kadrelo::test::kSpeakerName);
    ASSERT_GE(speaker, 0);
    window.control().setListIndex(window.outputList(), speaker);
    window.gainBar()->setValue(scroll);

    kadrelo::test::Process recorder({"parec", "--raw", std::string("--device=") + kadrelo::test::kSpeakerSink + ".monitor",
                                     "--rate=44000", "--format=s16le", "--channels=2", "--latency-msec=10"},
                                    dir + "/out.raw");
    window.playButton()->Click();
    ASSERT_TRUE(window.pumpTimer()->isActive());
    runEventLoop(200);
    const auto underflowsBefore = kadrelo::audio::playbackUnderflows();

    auto signal = kadrelo::test::noise(44000 * 2, 11 + static_cast<std::uint32_t>(scroll + 24));
    kadrelo::test::writeSamples(dir + "/in.raw", signal);
    {
        kadrelo::test::Process player({"pacat", "--playback", "--raw",
                                       std::string("--device=") + kadrelo::test::kMicFeedSink, "--rate=44000",
                                       "--format=s16le", "--channels=2", "--latency-msec=100", dir + "/in.raw"});
        for (int waited = 0; waited < 5000; waited += 100) runEventLoop(100);  // the player ends by itself
        EXPECT_EQ(player.wait(), 0);
    }
    runEventLoop(600);
    const auto underflows = kadrelo::audio::playbackUnderflows() - underflowsBefore;
    window.playButton()->Click();
    recorder.stop();

    std::vector<std::int16_t> expected = signal;
    kadrelo::app::applyGain(expected.data(), expected.size(), kadrelo::app::gainForScroll(static_cast<std::int16_t>(scroll)));
    auto recorded = kadrelo::test::readSamples(dir + "/out.raw");
    // Align by the first stretch of the expected output that is not silent.
    std::size_t start = 0;
    while (start < expected.size() && expected[start] == 0) ++start;
    const std::vector<std::int16_t> head(expected.begin() + static_cast<long>(start),
                                         expected.begin() + static_cast<long>(start) + 64);
    long at = kadrelo::test::find(recorded, head);
    ASSERT_GE(at, 0) << "the amplified signal never reached the loudspeaker (" << recorded.size() << " samples recorded)";
    at -= static_cast<long>(start);
    ASSERT_GE(at, 0);
    ASSERT_GE(recorded.size(), static_cast<std::size_t>(at) + expected.size()) << "the recording ends early";
    std::vector<std::int16_t> got(recorded.begin() + at, recorded.begin() + at + static_cast<long>(expected.size()));
    std::size_t firstDifference = 0;
    while (firstDifference < got.size() && got[firstDifference] == expected[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, expected.size()) << "the loudspeaker's sound differs from sample " << firstDifference;
    EXPECT_EQ(underflows, 0u) << "the stream ran dry while the signal played";
}

INSTANTIATE_TEST_SUITE_P(Gains, AmplifierPulse, ::testing::Values(0, 8, -8),
                         [](const auto& info) { return info.param == 0 ? std::string("Unity") : info.param > 0 ? std::string("Double") : std::string("Half"); });

}  // namespace
