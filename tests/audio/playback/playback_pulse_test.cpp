// SPDX-License-Identifier: GPL-3.0-or-later
// The playback engine through the real sound server: a one-second tone on
// the default output, as the server's loudspeaker monitor hears it, and the
// position and volume the engine reports and sets along the way.
//
// On a busy machine the pump may come too late now and then and the server
// plays a gap of silence (an underflow). The tests allow such gaps but
// nothing else: every sample of the tone must arrive, in order, and a gap
// must show in the underflow count. On PipeWire a few whole server cycles
// may also go missing or play as silence (see signal_follow.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/backend.h"
#include "audio/playback/cls_wave_out.h"
#include "support/process.h"
#include "support/pulse_control.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"
#include "support/signal_follow.h"
#include "tone_source.h"

using namespace std::chrono_literals;
using kadrelo::test::pactl;

namespace {

constexpr std::int32_t kRate = 44000;
constexpr std::int32_t kToneFrames = kRate;  // one second
// About 440 Hz. The samples repeat exactly only every 9701 frames, so a
// cycle lost on PipeWire shows as the skip it is, not as a shorter one.
constexpr double kPeriod = 100.0 + 1.0 / 97;
constexpr std::int16_t kAmplitude = 16000;
constexpr std::size_t kTenth = kRate / 10;  // frames
// Whole server cycles a PipeWire recording of the tone may lack, or hold
// silence in: a plain `pacat` of a one-second tone into the test loudspeaker
// lost up to two, and one run of this test three within 23 ms.
constexpr int kLostCycles = 4;

// The frames of the tone a recording must hold at least (without silence).
std::size_t leastHeard() {
    return kToneFrames - (kadrelo::test::onPipeWire() ? kLostCycles * kadrelo::test::kServerCycle : 0);
}

// Polls `done` every millisecond, running `step` in between, until it holds
// or the deadline passes; whether it held.
bool waitFor(
    const std::function<bool()>& done, std::chrono::milliseconds limit, const std::function<void()>& step = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the loudspeaker played, with its silence taken out: the stereo frames
// from the first sound on, less every silent frame. No frame of the tone is
// silent in both channels (they are a quarter period apart), so this is the
// tone itself when nothing was lost.
struct Heard {
    std::vector<std::int16_t> samples;
    int gaps = 0;                  // silent runs between sounding frames
    std::size_t silenceAfter = 0;  // silent frames after the last sounding one
};

Heard heard(const std::vector<std::int16_t>& recorded) {
    Heard h;
    bool started = false;
    for (std::size_t f = 0; 2 * f + 1 < recorded.size(); ++f) {
        const std::int16_t l = recorded[2 * f];
        const std::int16_t r = recorded[2 * f + 1];
        if (l == 0 && r == 0) {
            ++h.silenceAfter;
            continue;
        }
        if (started && h.silenceAfter > 0) ++h.gaps;
        started = true;
        h.silenceAfter = 0;
        h.samples.push_back(l);
        h.samples.push_back(r);
    }
    return h;
}

// Peak of one channel's absolute value over `frames` interleaved stereo frames.
int peak(const std::vector<std::int16_t>& samples, std::size_t firstFrame, std::size_t frames, int channel) {
    int most = 0;
    for (std::size_t f = firstFrame; f < firstFrame + frames && 2 * f + 1 < samples.size(); ++f) {
        most = std::max(most, std::abs(static_cast<int>(samples[2 * f + static_cast<std::size_t>(channel)])));
    }
    return most;
}

// The part of `pactl list` output that describes our playback stream.
std::string ourSinkInput() {
    const std::string all = pactl("list sink-inputs");
    const auto mark = all.find("application.name = \"Kadrelo\"");
    if (mark == std::string::npos) return {};
    auto start = all.rfind("Sink Input #", mark);
    if (start == std::string::npos) start = 0;
    return all.substr(start, mark - start);
}

// The raw volume of each channel in the `Volume:` line of a pactl block.
std::vector<long> volumes(const std::string& block) {
    std::vector<long> values;
    const auto line = block.find("Volume:");
    if (line == std::string::npos) return values;
    const std::string text = block.substr(line, block.find('\n', line) - line);
    static const std::regex channel(R"(front-(?:left|right): (\d+) /)");
    for (std::sregex_iterator it(text.begin(), text.end(), channel), end; it != end; ++it) {
        values.push_back(std::stol((*it)[1]));
    }
    return values;
}

// The server's volume for a linear level 0 .. 1: its cubic mapping onto 0 .. 65536.
long serverVolume(double linear) { return std::lround(std::cbrt(linear) * 65536.0); }

class PlaybackPulse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
        sinkVolumeBefore = pactl("get-sink-volume " + std::string(kadrelo::test::kSpeakerSink));
        recorder = std::make_unique<kadrelo::test::Process>(
            std::vector<std::string>{"parec", "--raw",
                                     std::string("--device=") + kadrelo::test::kSpeakerSink + ".monitor",
                                     "--rate=44000", "--format=s16le", "--channels=2", "--latency-msec=10"},
            dir / "out.raw");
        ASSERT_TRUE(recorder->started());
        // The tone must not start before the recorder listens.
        ASSERT_TRUE(waitFor(
            [] { return pactl("list source-outputs").find("application.name = \"parec\"") != std::string::npos; }, 10s))
            << "the recorder never connected";
        tone = std::make_shared<ToneSource>(kToneFrames, kPeriod, kAmplitude);
        underflowsBefore = kadrelo::audio::playbackUnderflows();
    }
    void TearDown() override {
        out.CloseDevice();
        recorder.reset();
    }

    // Opens the default output as the amplifier does (two 40 ms buffers) and
    // starts the tone; `beforePlay` runs on the open device first.
    void openAndPlay(const std::function<void()>& beforePlay = [] {}) {
        ASSERT_TRUE(out.OpenDevice(kRate, 2, 2, 1760, 2, -1));
        beforePlay();
        out.Source(tone);
        out.Play();
        ASSERT_EQ(out.State(), clsWaveOut::kPlaying);
    }

    // Waits until the recording holds the whole tone (less the cycles
    // PipeWire may lose) and a tenth of a second of silence after it.
    Heard heardTone() {
        Heard h;
        waitFor(
            [&] {
                h = heard(kadrelo::test::readSamples(dir / "out.raw"));
                return h.samples.size() >= 2 * leastHeard() && h.silenceAfter >= kTenth;
            },
            10s);
        return h;
    }

    // A gap in the recording is one the server reported.
    void expectGapsCounted(const Heard& h, std::uint64_t underflows) {
        if (h.gaps == 0) return;
        std::cout << "note: the busy machine put " << h.gaps << " gap(s) into the tone\n";
        EXPECT_GT(underflows, 0u) << h.gaps << " gap(s) in the tone, but no underflow was counted";
    }

    const kadrelo::test::TempDir dir;
    std::string sinkVolumeBefore;
    std::unique_ptr<kadrelo::test::Process> recorder;
    std::shared_ptr<ToneSource> tone;
    std::uint64_t underflowsBefore = 0;
    kadrelo::test::ScopedBackend backend{nullptr};
    clsWaveOut out;
};

TEST_F(PlaybackPulse, ToneReachesTheLoudspeakerWholeWhilePositionRunsToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(openAndPlay());

    // Pump until the source has been read to its end, watching the position.
    std::vector<std::int32_t> positions;
    auto watch = [&] { positions.push_back(out.PositionMs()); };
    ASSERT_TRUE(waitFor([&] { return tone->ended(); }, 10s,
                        [&] {
                            out.FeedBuffers();
                            watch();
                        }))
        << "the engine never read the tone to its end";
    ASSERT_EQ(out.State(), clsWaveOut::kPlaying);
    // Without a further refill the engine stays playing, so the position can
    // be watched past the end, where it must stay at the source's end.
    ASSERT_TRUE(waitFor([&] { return !positions.empty() && positions.back() >= 1000; }, 5s, watch))
        << "the position stopped at " << (positions.empty() ? -1 : positions.back());
    const auto underflows = kadrelo::audio::playbackUnderflows() - underflowsBefore;
    std::vector<std::int32_t> afterEnd;
    for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
        afterEnd.push_back(out.PositionMs());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(std::count(afterEnd.begin(), afterEnd.end(), 1000), static_cast<long>(afterEnd.size()))
        << "the position moved past the source's end";

    bool ordered = true;
    int between = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0 && positions[i] < positions[i - 1]) ordered = false;
        if (positions[i] > 0 && positions[i] < 1000 && (i == 0 || positions[i] != positions[i - 1])) ++between;
        EXPECT_LE(positions[i], 1000);
    }
    EXPECT_TRUE(ordered) << "the position went backwards";
    EXPECT_GE(between, 10) << "the position did not advance along the tone";

    // Once everything has played (the last buffer, of silence, lasts 40 ms)
    // a refill finds the end and stops.
    EXPECT_TRUE(waitFor([&] { return out.State() == clsWaveOut::kStopped; }, 5s, [&] { out.FeedBuffers(); }));
    EXPECT_EQ(out.PositionMs(), 0);

    const Heard h = heardTone();
    const auto expected = tone->samples(0, kToneFrames);
    if (kadrelo::test::onPipeWire()) {
        // The server loses or silences a whole cycle now and then in any
        // client's stream, its recorders' included; a gap of silence that
        // is not whole cycles must be one the server counted.
        const auto recording = kadrelo::test::readSamples(dir / "out.raw");
        const auto heard = kadrelo::test::follow(recording, expected);
        std::vector<kadrelo::test::SignalBreak> lost;
        for (const auto& b : heard.breaks) {
            if (b.inserted > 0 && b.silent && b.skipped == 0 && b.inserted % kadrelo::test::kServerCycle != 0) {
                EXPECT_GT(underflows, 0u)
                    << "a gap of " << b.inserted << " frames in the tone, but no underflow was counted";
            } else {
                lost.push_back(b);
            }
        }
        auto cyclesOnly = heard;
        cyclesOnly.breaks = lost;
        EXPECT_TRUE(kadrelo::test::holdsSignal(cyclesOnly, kToneFrames, kLostCycles,
                                               kadrelo::test::ServerCycles::kDroppedOrSilenced));
        return;
    }
    ASSERT_GE(h.samples.size(), expected.size())
        << "only " << h.samples.size() / 2 << " frames of the tone reached the loudspeaker";
    std::size_t firstDifference = 0;
    while (firstDifference < expected.size() && h.samples[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, expected.size()) << "the loudspeaker's sound differs from sample " << firstDifference;
    EXPECT_EQ(h.samples.size(), expected.size()) << "more than the tone was heard";
    expectGapsCounted(h, underflows);
}

TEST_F(PlaybackPulse, VolumeIsTheStreamsOwnAndLeavesTheLoudspeakerAlone) {
    // About a half on the left, a quarter on the right, from the first sample.
    ASSERT_NO_FATAL_FAILURE(openAndPlay([&] { out.SetVolume(32768, 16384); }));

    std::vector<long> reported;
    ASSERT_TRUE(
        waitFor([&] { return (reported = volumes(ourSinkInput())).size() == 2; }, 5s, [&] { out.FeedBuffers(); }))
        << "the server does not show our stream";
    EXPECT_NEAR(reported[0], serverVolume(32768.0 / 65535.0), 1);
    EXPECT_NEAR(reported[1], serverVolume(16384.0 / 65535.0), 1);

    // Back to full volume half-way through.
    ASSERT_TRUE(waitFor([&] { return out.PositionMs() >= 500; }, 5s, [&] { out.FeedBuffers(); }));
    out.SetVolume(65535, -1);
    ASSERT_TRUE(waitFor([&] { return tone->ended(); }, 10s, [&] { out.FeedBuffers(); }));
    EXPECT_EQ(volumes(ourSinkInput()), (std::vector<long>{65536, 65536}));
    EXPECT_EQ(pactl("get-sink-volume " + std::string(kadrelo::test::kSpeakerSink)), sinkVolumeBefore)
        << "our volume changed the loudspeaker's own";

    // The first and last tenths of the tone, as the loudspeaker played them.
    const Heard h = heardTone();
    ASSERT_GE(h.samples.size(), 2 * leastHeard()) << "the tone did not reach the loudspeaker whole";
    EXPECT_NEAR(peak(h.samples, 0, kTenth, 0), kAmplitude / 2, kAmplitude / 50) << "left channel at the reduced volume";
    EXPECT_NEAR(peak(h.samples, 0, kTenth, 1), kAmplitude / 4, kAmplitude / 50)
        << "right channel at the reduced volume";
    // With cycles lost on PipeWire the last tenth heard lies earlier in the
    // tone, and its samples may miss the crest by a few steps.
    const std::size_t lastTenth = std::min<std::size_t>(kToneFrames, h.samples.size() / 2) - kTenth;
    const int crestSlack = kadrelo::test::onPipeWire() ? 10 : 0;
    EXPECT_NEAR(peak(h.samples, lastTenth, kTenth, 0), kAmplitude, crestSlack) << "left channel back at full volume";
    EXPECT_NEAR(peak(h.samples, lastTenth, kTenth, 1), kAmplitude, crestSlack) << "right channel back at full volume";
}

}  // namespace
