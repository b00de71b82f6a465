// SPDX-License-Identifier: GPL-3.0-or-later
#include "amplified_signal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/amplifier_constants.h"
#include "app/gain_stage.h"
#include "audio/device/backend.h"
#include "event_loop.h"
#include "support/machine_stall_watch.h"
#include "support/machine_stop_replay.h"
#include "support/process.h"
#include "support/pulse_env.h"
#include "support/signal_follow.h"

namespace kadrelo::test {
namespace {
// Whole cycles a PipeWire recording may lack, in two seconds of sound.
constexpr int kLostCycles = 4;
// The player's silence before the signal: this long, and 100 ms more once `during` runs.
constexpr int kPlayerSettleMs = 500;
// All the player's silence before the signal.
constexpr int kLeadInMs = kPlayerSettleMs + 100;
// From the signal's end at the microphone until it has surely played at the
// loudspeaker (the amplifier's delay is under 100 ms); less than the
// player's half second of silence after the signal.
constexpr int kSignalThroughMs = 300;

// Which of the server's faults a recording may show: a whole cycle of
// silence could also be our output running dry, so it is forgiven only
// while our output reported no underflow.
ServerCycles forgivenCycles(const Amplified& played) {
    return played.underflows == 0 ? ServerCycles::kDroppedOrSilenced : ServerCycles::kDropped;
}

// What our capture lost while the signal played, for a failure's message:
// a break that it accounts for came in with the capture, not the output.
std::string captureLostNote(const Amplified& played) {
    const auto& lost = played.captureLost;
    if (lost.holeFrames == 0 && lost.droppedFrames == 0 && lost.overflows == 0) return {};
    std::ostringstream out;
    out << "; our capture meanwhile: " << lost.holeFrames << " frames of holes in the server's stream, "
        << lost.droppedFrames << " frames with no buffer queued, " << lost.overflows << " overflows";
    return out.str();
}
}  // namespace

Amplified amplify(const std::vector<std::int16_t>& signal, const std::function<void()>& during) {
    const MachineStallWatch machine;
    const TempDir dir;
    // The player's own stream starts and drains around the signal, in
    // silence: on PipeWire the end of a draining stream now and then loses
    // sound, which the microphone then never heard, and its start can leave
    // the microphone's side of the graph behind the loudspeaker's for good
    // (some 20 ms): the amplifier then refills its delay with silence within
    // a few blocks, which must be done before the signal comes.
    std::vector<std::int16_t> played(44 * kLeadInMs * 2, 0);
    played.insert(played.end(), signal.begin(), signal.end());
    played.insert(played.end(), 44000 / 2 * 2, 0);
    writeSamples(dir / "in.raw", played);
    // Two recorders each of the microphone and the loudspeaker.
    const std::string devices[] = {kMicSource, kMicSource, std::string(kSpeakerSink) + ".monitor",
                                   std::string(kSpeakerSink) + ".monitor"};
    std::vector<std::unique_ptr<Process>> recorders;
    for (std::size_t i = 0; i < 4; ++i) {
        recorders.push_back(std::make_unique<Process>(
            std::vector<std::string>{"parec", "--raw", "--device=" + devices[i], "--rate=44000", "--format=s16le",
                                     "--channels=2", "--latency-msec=40"},
            dir / ("rec" + std::to_string(i) + ".raw")));
    }
    // Clients joining make PipeWire stall the other streams for a moment;
    // the amplifier then puts its delay back within a few blocks, which must
    // be done before the signal comes.
    runEventLoop(700);
    // Our output's underflows are counted while the signal plays through,
    // not while clients come and go (the recorders, the player): a client
    // joining or leaving makes PipeWire report underflows of its own. So
    // from the player's settling to the signal's end at the loudspeaker, well
    // before the player's silent tail ends it.
    std::uint64_t underflowsBefore = 0, underflowsAfter = 0;
    kadrelo::audio::CaptureLosses lostBefore, lostAfter;
    {
        using Clock = std::chrono::steady_clock;
        const auto playerStart = Clock::now();
        Process player({"pacat", "--playback", "--raw", std::string("--device=") + kMicFeedSink, "--rate=44000",
                        "--format=s16le", "--channels=2", "--latency-msec=100", dir / "in.raw"});
        runEventLoop(kPlayerSettleMs);
        underflowsBefore = kadrelo::audio::playbackUnderflows();
        lostBefore = kadrelo::audio::captureLosses();
        if (during) during();
        const auto signalPlayed =
            playerStart + std::chrono::milliseconds(kLeadInMs + signal.size() / 88 + kSignalThroughMs);
        while (Clock::now() < signalPlayed && !player.ended()) runEventLoop(10);
        underflowsAfter = kadrelo::audio::playbackUnderflows();
        lostAfter = kadrelo::audio::captureLosses();
        // The player ends by itself once the signal has played.
        const int playMs = static_cast<int>(played.size() / 88) + 2000;
        for (int waited = 0; waited < playMs && !player.ended(); waited += 50) runEventLoop(50);
        player.wait();
    }
    runEventLoop(600);
    // On PipeWire the stops add up over the whole try: the test microphone
    // loses most of each one for good (see StopTally), and all it lost comes
    // off the lead.
    const double stoppedMs = onPipeWire() ? machine.pipeWireLostMs() : machine.mostStoppedMs();
    const kadrelo::audio::CaptureLosses lost{lostAfter.holeFrames - lostBefore.holeFrames,
                                             lostAfter.droppedFrames - lostBefore.droppedFrames,
                                             lostAfter.overflows - lostBefore.overflows};
    Amplified heard{{}, {}, underflowsAfter - underflowsBefore, lost, stoppedMs};
    for (std::size_t i = 0; i < recorders.size(); ++i) {
        recorders[i]->stop();
        (i < 2 ? heard.microphone : heard.recordings)
            .push_back(readSamples(dir / ("rec" + std::to_string(i) + ".raw")));
    }
    return heard;
}

std::vector<std::int16_t> heardByMicrophone(const Amplified& played, const std::vector<std::int16_t>& signal) {
    std::vector<std::int16_t> best;
    std::size_t bestLost = 0;
    for (const auto& recording : played.microphone) {
        const SignalFollow heard = follow(recording, signal);
        if (!heard.found) continue;
        std::size_t lost = heard.firstHeard + (signal.size() / 2 - heard.lastHeard);
        for (const SignalBreak& b : heard.breaks) lost += static_cast<std::size_t>(std::abs(b.skipped)) + b.inserted;
        if (!best.empty() && lost >= bestLost) continue;
        best.assign(recording.begin() + static_cast<long>(2 * heard.start),
                    recording.begin() + static_cast<long>(2 * heard.end));
        bestLost = lost;
    }
    return best;
}

::testing::AssertionResult heardExactly(const Amplified& played, const std::vector<std::int16_t>& expected,
                                        bool pipewire) {
    auto failure = ::testing::AssertionFailure();
    for (const auto& recording : played.recordings) {
        auto heard = holdsSignal(follow(recording, expected), expected.size() / 2, pipewire ? kLostCycles : 0,
                                 forgivenCycles(played));
        if (!heard) {
            failure << "a recorder heard " << heard.message() << "; ";
            continue;
        }
        if (pipewire || played.underflows == 0) return heard;
        return ::testing::AssertionFailure()
               << "our output ran dry " << played.underflows << " times while the signal played";
    }
    return failure << "(every recorder)" << captureLostNote(played);
}

::testing::AssertionResult heardThroughHold(const Amplified& played, const std::vector<std::int16_t>& expected,
                                            std::size_t holdFrames, bool pipewire) {
    auto failure = ::testing::AssertionFailure();
    const std::size_t most = holdFrames + static_cast<std::size_t>(kadrelo::app::kFramesPerBuffer);
    for (const auto& recording : played.recordings) {
        SignalFollow heard = follow(recording, expected);
        // The hold's break is the longest; every other must be forgivable.
        auto hold = std::max_element(heard.breaks.begin(), heard.breaks.end(), [](const auto& a, const auto& b) {
            return std::abs(a.skipped) + static_cast<long>(a.inserted) <
                   std::abs(b.skipped) + static_cast<long>(b.inserted);
        });
        if (hold == heard.breaks.end()) {
            failure << "a recorder heard no break: " << heard.describe() << "; ";
            continue;
        }
        const SignalBreak b = *hold;
        if (b.skipped <= 0 || static_cast<std::size_t>(b.skipped) > most || (b.inserted > 0 && !b.silent) ||
            std::abs(b.shift()) > static_cast<long>(kServerCycle)) {
            failure << "a recorder heard the hold as " << heard.describe() << "; ";
            continue;
        }
        heard.breaks.erase(hold);
        if (auto rest = holdsSignal(heard, expected.size() / 2, pipewire ? kLostCycles : 0, forgivenCycles(played));
            !rest) {
            failure << "a recorder heard, besides the hold (at frame " << b.signalAt << ": " << b.skipped
                    << " skipped, " << b.inserted << " put in), " << rest.message() << "; ";
            continue;
        }
        return ::testing::AssertionSuccess() << b.skipped << " frames lost, the delay " << b.shift() << " frames later";
    }
    return failure << "(every recorder)" << captureLostNote(played);
}

::testing::AssertionResult unlessMachineStopped(
    const std::function<Amplified()>& play, const std::function<::testing::AssertionResult(const Amplified&)>& check) {
    return unlessMachineStopped([&] {
        const Amplified played = play();
        return MachineTry{check(played), played.machineStoppedMs};
    });
}

::testing::AssertionResult amplifiesExactly(std::uint32_t seed, int scroll, const std::function<void()>& during) {
    const auto signal = noise(44000 * 2, seed);
    return unlessMachineStopped(
        [&] { return amplify(signal, during); },
        [&](const Amplified& played) -> ::testing::AssertionResult {
            std::vector<std::int16_t> expected = heardByMicrophone(played, signal);
            if (expected.empty()) {
                return ::testing::AssertionFailure() << "the microphone heard none of the signal";
            }
            kadrelo::app::applyGain(expected.data(), expected.size(),
                                    kadrelo::app::gainForScroll(static_cast<std::int16_t>(scroll)));
            const bool pipewire = onPipeWire();
            if (pipewire && played.underflows > 0) {
                std::fprintf(stderr, "kadrelo test: PipeWire counted %llu underflows of our output\n",
                             static_cast<unsigned long long>(played.underflows));
            }
            return heardExactly(played, expected, pipewire);
        });
}

}  // namespace kadrelo::test
