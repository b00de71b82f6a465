// SPDX-License-Identifier: GPL-3.0-or-later
// The howl guard on short signals: it catches a growing pure tone, one that
// grows slowly and one that rings on in a pause, leaves speech-like sound, a
// steady tone and a chord alone and bit for bit, steps its notches down and
// lifts them, gives a ninth howl the shallowest one's place, clears them,
// and catches a howl that already clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/howl/howl_guard.h"

using kadrelo::audio::dsp::HowlGuard;
using kadrelo::audio::dsp::NotchState;

namespace {

constexpr double kRate = 44000;
constexpr std::int32_t kBlock = 176;  // the low-latency mode's; the standard 1760 is tried too

double octavesApart(double a, double b) { return std::abs(std::log2(a / b)); }

// Runs `seconds` of a signal (full scale 1.0, the same on both channels)
// through the guard in blocks; returns what came out, left channel.
struct GuardRun {
    HowlGuard guard{kRate, 2};
    std::int32_t block = kBlock;
    double t = 0;  // seconds so far
    std::vector<std::int16_t> in, out;

    void play(double seconds, const std::function<double(double)>& signal, bool keep = false) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(block) * 2);
        const auto frames = static_cast<std::int64_t>(seconds * kRate);
        for (std::int64_t done = 0; done < frames; done += block) {
            for (std::int32_t i = 0; i < block; ++i) {
                const double v = std::clamp(signal(t + i / kRate) * 32768, -32768.0, 32767.0);
                samples[static_cast<std::size_t>(2 * i)] = samples[static_cast<std::size_t>(2 * i + 1)] =
                    static_cast<std::int16_t>(std::lrint(v));
            }
            if (keep) in.insert(in.end(), samples.begin(), samples.end());
            guard.process(samples.data(), block);
            if (keep) out.insert(out.end(), samples.begin(), samples.end());
            t += block / kRate;
        }
    }
    std::vector<NotchState> notches() const {
        std::array<NotchState, HowlGuard::kMaxNotches> list{};
        const std::int32_t n = guard.notches(list);
        return {list.begin(), list.begin() + n};
    }
};

double sine(double hz, double t) { return std::sin(2 * std::numbers::pi * hz * t); }
// A tone that grows by `dbPerSecond` from `startDb` (dB of full scale), as a howl does.
std::function<double(double)> growing(double hz, double startDb, double dbPerSecond, double from = 0) {
    return [=](double t) { return std::pow(10.0, (startDb + dbPerSecond * (t - from)) / 20) * sine(hz, t); };
}
// Voiced speech, roughly: a harmonic tone whose pitch glides and whose
// level rises and falls by syllable, with some breath noise.
std::function<double(double)> speechLike(unsigned seed) {
    auto noise = std::make_shared<std::mt19937>(seed);
    return [noise](double t) {
        const double f0 =
            120 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t) + 15 * std::sin(2 * std::numbers::pi * 3.1 * t);
        const double phase = 2 * std::numbers::pi *
                             (120 * t - 40 / (2 * std::numbers::pi * 0.7) * std::cos(2 * std::numbers::pi * 0.7 * t));
        double v = 0;
        for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) / h;
        (void)f0;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t));
        std::uniform_real_distribution<double> n(-1, 1);
        return 0.25 * syllable * v + 0.01 * n(*noise);
    };
}

TEST(HowlGuard, CatchesAGrowingToneBeforeItIsLoudInBothBlockSizes) {
    for (const std::int32_t block : {176, 1760}) {
        SCOPED_TRACE(block);
        GuardRun run;
        run.block = block;
        run.guard.enable(true);
        // From -60 dBFS, 20 dB a second: it would reach full scale in 3 s.
        double caughtAtDb = 0;
        const auto howl = growing(1234, -60, 20);
        for (int step = 0; step < 300 && run.notches().empty(); ++step) {
            run.play(0.01, howl);
            caughtAtDb = -60 + 20 * run.t;
        }
        const auto notches = run.notches();
        ASSERT_EQ(notches.size(), 1u);
        EXPECT_LT(octavesApart(notches[0].hz, 1234), 1.0 / 50) << notches[0].hz << " Hz";
        EXPECT_LT(caughtAtDb, -12) << "dBFS when caught";
        EXPECT_FLOAT_EQ(notches[0].depthDb, HowlGuard::kFirstDepthDb);
    }
}

TEST(HowlGuard, LeavesSpeechASteadyToneAndAChordAloneBitForBit) {
    struct Case {
        const char* name;
        std::function<double(double)> signal;
    };
    const Case cases[] = {
        {"speech-like", speechLike(1)},
        {"steady 1 kHz at -6 dBFS", [](double t) { return 0.5 * sine(1000, t); }},
        {"a chord", [](double t) { return 0.17 * (sine(261.63, t) + sine(329.63, t) + sine(392.0, t)); }},
        {"a tone that starts", [](double t) { return t < 2 ? 0.0 : 0.5 * sine(880, t); }},
        // As a synthetic voice's strongest partial can be: alone, its pitch
        // gliding, swelling by syllable.
        {"a lone partial that glides and swells",
         [](double t) {
             const double phase =
                 2 * std::numbers::pi *
                 (300 * t - 60 / (2 * std::numbers::pi * 0.8) * std::cos(2 * std::numbers::pi * 0.8 * t));
             const double swell = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 3 * t)), 2);
             return (0.01 + 0.3 * swell) * std::sin(phase);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardRun run;
        run.guard.enable(true);
        run.play(10, c.signal, true);
        EXPECT_TRUE(run.notches().empty());
        EXPECT_EQ(run.in, run.out);
    }
}

TEST(HowlGuard, OffItTouchesNothing) {
    GuardRun run;
    run.play(3, growing(1234, -40, 20), true);
    EXPECT_TRUE(run.notches().empty());
    EXPECT_EQ(run.in, run.out);
}

// While the howl goes on, the notch deepens 3 dB at a time down to 24 dB;
// a minute after it stopped, it is lifted 3 dB a second and goes; a howl
// that comes back during the lift deepens it again.
TEST(HowlGuard, DeepensWhileTheHowlGoesOnAndLiftsAMinuteAfter) {
    GuardRun run;
    run.guard.enable(true);
    const auto howl = growing(700, -60, 20);  // -12 dBFS after the 2.4 s it plays
    std::vector<float> depths;
    for (int step = 0; step < 200; ++step) {
        run.play(0.01, howl);
        const auto n = run.notches();
        if (!n.empty() && (depths.empty() || depths.back() != n[0].depthDb)) depths.push_back(n[0].depthDb);
    }
    ASSERT_FALSE(depths.empty());
    for (std::size_t i = 1; i < depths.size(); ++i) EXPECT_FLOAT_EQ(depths[i] - depths[i - 1], -3) << i;
    EXPECT_FLOAT_EQ(depths.back(), -24);

    run.play(59, [](double) { return 0.0; });
    ASSERT_EQ(run.notches().size(), 1u);
    EXPECT_FLOAT_EQ(run.notches()[0].depthDb, -24) << "still held a minute on";
    run.play(3.5, [](double) { return 0.0; });
    ASSERT_EQ(run.notches().size(), 1u);
    const float lifted = run.notches()[0].depthDb;
    EXPECT_GT(lifted, -24);
    EXPECT_LT(lifted, -6);
    // Back during the lift: caught again before it comes within 12 dB of full scale.
    const double back = run.t;
    double loudest = 0;
    for (int step = 0; step < 200; ++step) {
        run.play(0.01, growing(700, -40, 20, back), true);
        for (std::size_t i = run.out.size() > 3520 ? run.out.size() - 3520 : 0; i < run.out.size(); i += 2)
            loudest = std::max(loudest, std::abs(run.out[i] / 32768.0));
        if (run.notches()[0].depthDb < lifted) break;
    }
    EXPECT_LT(run.notches()[0].depthDb, lifted);
    EXPECT_LT(20 * std::log10(loudest), -12);
    run.play(70 + 10, [](double) { return 0.0; });
    EXPECT_TRUE(run.notches().empty()) << "lifted all the way, and gone";
}

// Beyond a howl that grows by 20 dB a second: one just past the room's
// limit in a long loop, which grows slowly, and one just below it, which
// rings on in a pause, falling slowly, while the room's own tail falls fast
// and a note held after the talk does not fall. The pause comes after a
// second of noise at -20 dBFS, under which the tone (-45 dBFS) is not seen.
TEST(HowlGuard, CatchesAHowlThatGrowsSlowlyAndOneThatRingsOnInAPause) {
    const auto afterNoise = [](double dbPerSecond) {
        auto random = std::make_shared<std::mt19937>(3);
        return [random, dbPerSecond](double t) {
            std::normal_distribution<double> n(0, 0.1);
            const double tone = std::pow(10.0, (-45 + dbPerSecond * std::max(0.0, t - 1)) / 20) * sine(1234, t);
            return t < 1 ? n(*random) + tone : tone;
        };
    };
    struct Case {
        const char* name;
        std::function<double(double)> signal;
        bool caught;
    };
    const Case cases[] = {
        {"grows 1.5 dB a second", growing(1234, -50, 1.5), true},
        {"rings on, falling 15 dB a second", afterNoise(-15), true},
        {"a room's tail, falling 60 dB a second", afterNoise(-60), false},
        {"a note held after the talk", afterNoise(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardRun run;
        run.guard.enable(true);
        run.play(3, c.signal);
        const auto n = run.notches();
        EXPECT_EQ(n.size(), c.caught ? 1u : 0u);
        if (!n.empty()) {
            EXPECT_LT(octavesApart(n[0].hz, 1234), 1.0 / 50) << n[0].hz << " Hz";
        }
    }
}

// Once a notch holds a howl back, its peak may stay, no longer growing: the
// loop still rings there, and the notch goes on deepening.
TEST(HowlGuard, DeepensWhileTheHowlsPeakPersists) {
    GuardRun run;
    run.guard.enable(true);
    // Loud enough that, 24 dB down, it still stands above what is looked at (-70 dBFS).
    for (int step = 0; step < 300 && run.notches().empty(); ++step) run.play(0.01, growing(900, -40, 20));
    ASSERT_EQ(run.notches().size(), 1u);
    const double level = -40 + 20 * run.t;
    run.play(1, [level](double t) { return std::pow(10.0, level / 20) * sine(900, t); });
    ASSERT_EQ(run.notches().size(), 1u);
    EXPECT_FLOAT_EQ(run.notches()[0].depthDb, HowlGuard::kFloorDb);
}

// A room in the loop: one narrow resonance (1500 Hz, 15 Hz wide) 3 dB past
// the limit, after a delay of 150 to 260 ms as the servers give, and a
// talker of noise for 3 s. With a loop so long, several of its modes grow
// side by side within the resonance and beat, and the howl's level swings
// by several dB from frame to frame. The howl is caught, and the
// loudspeaker falls 60 dB within the room's RT60 and a second of the talk's
// end.
TEST(HowlGuard, StillsALongLoopWhoseModesBeat) {
    constexpr std::int32_t kLoopBlock = 1760;
    const double w = 2 * std::numbers::pi * 1500 / kRate, alpha = std::sin(w) / (2 * 100.0);
    const double b0 = alpha / (1 + alpha), a1 = -2 * std::cos(w) / (1 + alpha), a2 = (1 - alpha) / (1 + alpha);
    const double rt60 = 6.9 * 100 / (std::numbers::pi * 1500);
    const double peak = std::pow(10.0, 3.0 / 20) / 2;  // at a gain of 2
    for (int delayMs = 150; delayMs <= 260; delayMs += 10) {
        SCOPED_TRACE(delayMs);
        HowlGuard guard(kRate, 1);
        guard.enable(true);
        const auto delay = static_cast<std::size_t>(delayMs * 44);
        const auto total = static_cast<std::size_t>(5 * kRate);
        std::vector<double> mic(total + kLoopBlock, 0.0), out(total + kLoopBlock, 0.0);
        std::vector<std::int16_t> chunk(kLoopBlock);
        std::mt19937 random(11);
        std::normal_distribution<double> talker(0, 0.05);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, caughtAt = -1;
        for (std::size_t t = 0; t < total; t += kLoopBlock) {
            for (std::size_t i = 0; i < kLoopBlock; ++i) {
                const double m = t + i >= delay ? mic[t + i - delay] : 0.0;
                const long v = std::lrint(std::clamp(m * 32768, -32768.0, 32767.0));
                chunk[i] = static_cast<std::int16_t>(std::clamp(2 * v, -32768L, 32767L));
            }
            guard.process(chunk.data(), kLoopBlock);
            std::array<NotchState, HowlGuard::kMaxNotches> list{};
            if (caughtAt < 0 && guard.notches(list) > 0) caughtAt = static_cast<double>(t) / kRate;
            for (std::size_t i = 0; i < kLoopBlock; ++i) {
                const double x = out[t + i] = chunk[i] / 32768.0;
                const double y = b0 * x - b0 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                mic[t + i] = peak * y + (t + i < static_cast<std::size_t>(3 * kRate) ? talker(random) : 0.0);
            }
        }
        const auto level = [&](double from, double to) {
            double sum = 0;
            for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i)
                sum += out[i] * out[i];
            return 10 * std::log10(std::max(sum / ((to - from) * kRate), 1e-20));
        };
        EXPECT_GT(caughtAt, 0);
        EXPECT_LE(level(3 + rt60 + 0.9, 3 + rt60 + 1), level(2, 3) - 60);
    }
}

TEST(HowlGuard, ANinthHowlTakesTheShallowestNotchsPlace) {
    GuardRun run;
    run.guard.enable(true);
    const double freqs[] = {300, 450, 620, 800, 1100, 1500, 2100, 2900, 4000};
    for (int i = 0; i < 9; ++i) {
        // Each howl goes on until its notch is down to 24 dB, but for the
        // eighth, which is caught and stopped at once: the shallowest.
        const auto howl = growing(freqs[i], -40, 20, run.t);
        for (int step = 0; step < 300; ++step) {
            run.play(0.01, howl);
            const auto n = run.notches();
            const auto mine = std::find_if(n.begin(), n.end(),
                                           [&](const NotchState& s) { return octavesApart(s.hz, freqs[i]) < 0.02; });
            if (mine != n.end() && (i == 7 || mine->depthDb <= -24)) break;
        }
        run.play(0.3, [](double) { return 0.0; });
    }
    const auto n = run.notches();
    ASSERT_EQ(n.size(), 8u);
    const auto has = [&](double hz) {
        return std::any_of(n.begin(), n.end(), [&](const NotchState& s) { return octavesApart(s.hz, hz) < 0.02; });
    };
    EXPECT_TRUE(has(4000)) << "the ninth";
    EXPECT_FALSE(has(2900)) << "the shallowest gave way";
    EXPECT_TRUE(has(300));
}

TEST(HowlGuard, ClearedOnRequestWhenTurnedOffAndAtOnceForNewDevices) {
    for (const int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        GuardRun run;
        run.guard.enable(true);
        for (int step = 0; step < 300 && run.notches().empty(); ++step) run.play(0.01, growing(1500, -40, 20));
        ASSERT_EQ(run.notches().size(), 1u);
        if (how == 0) run.guard.requestClear();
        if (how == 1) run.guard.enable(false);
        if (how == 2) run.guard.clear();
        run.play(0.05, [](double) { return 0.0; });
        EXPECT_TRUE(run.notches().empty());
        // After the fade, the sound passes untouched again.
        run.play(
            1, [](double t) { return 0.3 * sine(1500, t); }, true);
        EXPECT_EQ(std::vector<std::int16_t>(run.in.end() - 8800, run.in.end()),
                  std::vector<std::int16_t>(run.out.end() - 8800, run.out.end()));
    }
}

// A howl that already clips when the guard is turned on: clipping gives it
// odd harmonics, as a voice has, and it no longer grows.
TEST(HowlGuard, CatchesAHowlThatAlreadyClips) {
    GuardRun run;
    run.play(1, [](double t) { return 3 * sine(1800, t); });
    run.guard.enable(true);
    for (int step = 0; step < 100 && run.notches().empty(); ++step)
        run.play(0.01, [](double t) { return 3 * sine(1800, t); });
    const auto n = run.notches();
    ASSERT_FALSE(n.empty());
    EXPECT_LT(octavesApart(n[0].hz, 1800), 1.0 / 50) << n[0].hz;
    EXPECT_LT(run.t, 1.3) << "caught within 0.3 s";
}

// A tone that grows on past full scale in the microphone itself: clipped
// before the guard, it keeps its odd harmonics (3, 5, 7, 9 times) after
// the notch has taken the tone. They get no notches of their own.
TEST(HowlGuard, LeavesTheHarmonicsOfAClippedHowlAlone) {
    GuardRun run;
    run.guard.enable(true);
    run.play(5, growing(1234, -50, 12));
    const auto n = run.notches();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_LT(octavesApart(n[0].hz, 1234), 1.0 / 50) << n[0].hz;
}

}  // namespace
