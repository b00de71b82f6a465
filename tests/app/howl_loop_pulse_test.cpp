// SPDX-License-Identifier: GPL-3.0-or-later
// The howl guard in a room closed through the real sound server. A small
// client in the test records the test loudspeaker, passes what it hears
// through a room and plays it into the test microphone, with a talker on
// top for a while. The room is a narrow resonance, whose peak sets its
// maximum stable gain (MSG) whatever the loop's delay. At 3 dB above it, the
// amplifier howls with the guard off; with the guard on it is stable: once
// the talker stops, the loudspeaker falls 60 dB within the room's RT60 and
// a second.
#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QComboBox>
#include <QScrollBar>
#include "controls/button/cmd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kadrelo_main.h"
#include "event_loop.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::test::runEventLoop;

constexpr double kRate = 44000;
constexpr int kChunk = 441;  // the client's step: 10 ms
constexpr double kResonanceHz = 1500;
constexpr double kResonanceQ = 100;  // 15 Hz wide: several of the loop's phase crossings lie within it
// The room's RT60: a resonance falls by 60 dB in 6.9 Q / (pi f).
constexpr double kRt60 = 6.9 * kResonanceQ / (std::numbers::pi * kResonanceHz);
constexpr int kGainSteps = 8;  // the gain bar's steps: 2, 6 dB
constexpr double kGain = 2;
constexpr double kAboveMsgDb = 3;
constexpr double kTalkSeconds = 3;
constexpr double kRunSeconds = kTalkSeconds + kRt60 + 1.5;

struct SimpleDeleter {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using Simple = std::unique_ptr<pa_simple, SimpleDeleter>;

Simple openStream(pa_stream_direction_t direction, const std::string& device) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kRate), 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = direction == PA_STREAM_PLAYBACK ? 3 * kChunk * 4 : static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = direction == PA_STREAM_RECORD ? kChunk * 4 : static_cast<std::uint32_t>(-1);
    int error = 0;
    Simple s(pa_simple_new(nullptr, "kadrelo room", direction, device.c_str(), "room", &spec, nullptr, &attr, &error));
    if (!s) std::fprintf(stderr, "room: %s: %s\n", device.c_str(), pa_strerror(error));
    return s;
}

// The room, on a thread of its own: the loudspeaker's left channel through a
// resonance of peak gain `peak` (a band-pass), plus the talker while it
// lasts, into both channels of the microphone. Keeps what it heard of the
// loudspeaker.
class RoomLoop {
public:
    RoomLoop(double peak, std::vector<double> talker) : peak_(peak), talker_(std::move(talker)) {
        heard_.reserve(static_cast<std::size_t>(kRunSeconds * kRate) + kChunk);
        speaker_ = openStream(PA_STREAM_RECORD, std::string(kadrelo::test::kSpeakerSink) + ".monitor");
        microphone_ = openStream(PA_STREAM_PLAYBACK, kadrelo::test::kMicFeedSink);
        if (speaker_ && microphone_) thread_ = std::thread([this] { run(); });
    }
    ~RoomLoop() {
        if (thread_.joinable()) thread_.join();
    }
    bool opened() const { return speaker_ && microphone_; }
    // Waits for the run's end; the loudspeaker as heard, one sample a frame.
    const std::vector<double>& heard() {
        if (thread_.joinable()) thread_.join();
        return heard_;
    }
    bool failed() const { return failed_.load(); }

private:
    void run() {
        // A band-pass of peak gain 1 (RBJ's), scaled.
        const double w = 2 * std::numbers::pi * kResonanceHz / kRate, alpha = std::sin(w) / (2 * kResonanceQ);
        const double a0 = 1 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0,
                     a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        std::vector<std::int16_t> buffer(2 * kChunk);
        const auto total = static_cast<std::size_t>(kRunSeconds * kRate);
        int error = 0;
        for (std::size_t at = 0; at < total; at += kChunk) {
            if (pa_simple_read(speaker_.get(), buffer.data(), buffer.size() * 2, &error) < 0) {
                failed_ = true;
                return;
            }
            for (int i = 0; i < kChunk; ++i) {
                const double x = buffer[static_cast<std::size_t>(2 * i)] / 32768.0;
                heard_.push_back(x);
                const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                const std::size_t frame = at + static_cast<std::size_t>(i);
                const double talk = frame < talker_.size() ? talker_[frame] : 0.0;
                const double v = std::clamp((peak_ * y + talk) * 32768, -32768.0, 32767.0);
                buffer[static_cast<std::size_t>(2 * i)] = buffer[static_cast<std::size_t>(2 * i + 1)] =
                    static_cast<std::int16_t>(std::lrint(v));
            }
            if (pa_simple_write(microphone_.get(), buffer.data(), buffer.size() * 2, &error) < 0) {
                failed_ = true;
                return;
            }
        }
    }

    double peak_;
    std::vector<double> talker_;
    Simple speaker_, microphone_;
    std::vector<double> heard_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

double levelDb(const std::vector<double>& v, double fromSeconds, double toSeconds) {
    const auto from = std::min(v.size(), static_cast<std::size_t>(fromSeconds * kRate));
    const auto to = std::min(v.size(), static_cast<std::size_t>(toSeconds * kRate));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += v[i] * v[i];
    return 10 * std::log10(std::max(sum / std::max<double>(1, static_cast<double>(to - from)), 1e-20));
}

struct Verdict {
    double duringDb, afterDb;
    std::string levels;  // every 250 ms, for a failure's message
};

// One run through the room: the talker (white noise at -26 dBFS) for 3 s,
// then nothing; the loudspeaker's level over the talk's last second and
// over the 100 ms that end RT60 + 1 s after the talk.
Verdict throughTheRoom(Kadrelo主页& window) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<double> talker(static_cast<std::size_t>(kTalkSeconds * kRate));
    for (double& v : talker) v = noise(random);
    window.playButton()->Click();
    runEventLoop(700);
    const double peak = std::pow(10.0, kAboveMsgDb / 20) / kGain;
    RoomLoop room(peak, std::move(talker));
    EXPECT_TRUE(room.opened());
    for (int ms = 0; ms < kRunSeconds * 1000 + 500; ms += 10) runEventLoop(10);
    const std::vector<double> heard = room.heard();
    EXPECT_FALSE(room.failed()) << "the room's streams broke off";
    std::string notches = "; notches:";
    for (const auto& n : window.control().notches())
        notches += " " + std::to_string(std::lround(n.hz)) + " Hz " + std::to_string(std::lround(n.depthDb)) + " dB";
    window.playButton()->Click();
    std::string levels = notches + "; the loudspeaker every 250 ms:";
    for (double t = 0; t < kRunSeconds; t += 0.25)
        levels += " " + std::to_string(std::lround(levelDb(heard, t, t + 0.25)));
    // And what the tail holds: its frequency, by its zero crossings.
    const auto tailFrom = std::min(heard.size(), static_cast<std::size_t>((kTalkSeconds + 0.5) * kRate));
    std::size_t crossings = 0;
    for (std::size_t i = tailFrom + 1; i < heard.size(); ++i) crossings += (heard[i - 1] < 0) != (heard[i] < 0);
    if (heard.size() > tailFrom + 1)
        levels += "; the tail at " +
                  std::to_string(std::lround(crossings * kRate / 2 / static_cast<double>(heard.size() - tailFrom))) +
                  " Hz";
    return {levelDb(heard, kTalkSeconds - 1, kTalkSeconds),
            levelDb(heard, kTalkSeconds + kRt60 + 0.9, kTalkSeconds + kRt60 + 1), levels};
}

TEST(HowlLoopPulse, HowlsAtThreeDecibelsAboveTheRoomsLimitAndIsStableWithTheGuard) {
    ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
    kadrelo::test::ScopedBackend backend(nullptr);
    Kadrelo主页 window;
    const int speaker = window.outputList()->findText(kadrelo::test::kSpeakerName);
    ASSERT_GE(speaker, 0);
    window.control().setListIndex(window.outputList(), speaker);
    window.gainBar()->setValue(kGainSteps);

    window.applyHowlGuard(false);
    const Verdict off = throughTheRoom(window);
    EXPECT_GT(off.afterDb, off.duringDb - 20)
        << "without the guard the room howls on: " << off.duringDb << " dB while the talker spoke, " << off.afterDb
        << " dB after" << off.levels;

    window.applyHowlGuard(true);
    const Verdict on = throughTheRoom(window);
    EXPECT_LE(on.afterDb, on.duringDb - 60) << "with the guard the room falls quiet: " << on.duringDb
                                            << " dB while the talker spoke, " << on.afterDb << " dB after" << on.levels;
    EXPECT_FALSE(window.control().notches().empty());
}

}  // namespace
