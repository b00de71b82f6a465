// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the end-to-end tests put recordings to, on recordings made
// up here: what they forgive, and what they must not.
#include "amplified_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using kadrelo::test::Amplified;

// Splices recordings out of one fixed noise signal and silence, then checks the verdicts of
// heardExactly, heardByMicrophone and heardThroughHold on them. Positions and lengths are in
// frames of two samples, and the faults are made by leaving out, repeating or padding frames
// between pieces. Each recording is wrapped in an Amplified whose underflow count is set by hand,
// since that count changes what is forgiven.
constexpr std::size_t kFrames = 88000;  // two seconds
const std::vector<std::int16_t>& signal() {
    // Made once from a fixed seed, so the pieces cut from it match the signal the checks compare
    // with, sample for sample.
    static const auto s = kadrelo::test::noise(kFrames * 2, 5);
    return s;
}

// A recording made of pieces of the signal and silence.
class Recording {
public:
    // Each recording starts with 3000 silent frames, so a signal played from frame 0 begins at
    // frame 3000.
    Recording() { silence(3000); }
    // Appends the frames from `from` up to but not including `to`, which must lie within kFrames.
    // A gap between two calls is lost sound, an overlap is sound heard twice: play(0,
    // 30000).play(30256, kFrames) lacks 256 frames.
    Recording& play(std::size_t from, std::size_t to) {
        samples_.insert(samples_.end(), signal().begin() + static_cast<long>(2 * from),
                        signal().begin() + static_cast<long>(2 * to));
        return *this;
    }
    Recording& silence(std::size_t frames) {
        samples_.insert(samples_.end(), 2 * frames, 0);
        return *this;
    }
    // Implicit, so that a chain of calls can stand directly where a vector of samples is wanted,
    // as in the case tables.
    operator std::vector<std::int16_t>() const { return samples_; }

private:
    std::vector<std::int16_t> samples_;
};

// One recording and the verdict expected of heardExactly for it, with its `pipewire` argument
// false and true.
struct Case {
    const char* what;
    std::vector<std::int16_t> recording;
    bool onPulseAudio;  // passes there
    bool onPipeWire;
};

TEST(AmplifiedSignal, OnlyWholeServerCyclesLostOrSilentAreForgivenAndOnlyOnPipeWire) {
    // A server cycle is 256 frames here, and on PipeWire up to four may be missing or silent. The
    // case with three gaps loses 256, 512 and 256 frames, exactly four cycles, and still passes;
    // 1280 frames make five and fail. Losses of 300 or 1760 frames fail because they are not whole
    // cycles.
    const std::vector<Case> cases = {
        {"exact", Recording().play(0, kFrames).silence(2000), true, true},
        {"a cycle lost", Recording().play(0, 30000).play(30256, kFrames), false, true},
        {"two cycles lost apart, and one at the end",
         Recording().play(0, 20000).play(20256, 60000).play(60512, kFrames - 256), false, true},
        {"1760 silent frames put in, the sound going on late",
         Recording().play(0, 35000).silence(1760).play(35000, kFrames), false, false},
        {"a block lost", Recording().play(0, 35000).play(36760, kFrames), false, false},
        {"300 frames lost", Recording().play(0, 30000).play(30300, kFrames), false, false},
        {"a cycle played twice", Recording().play(0, 30256).play(30000, kFrames), false, false},
        {"a cycle of silence in place of the sound", Recording().play(0, 30000).silence(256).play(30256, kFrames),
         false, true},
        {"a cycle of silence put in", Recording().play(0, 30000).silence(256).play(30000, kFrames), false, true},
        {"two cycles silenced in place, then one put in",
         Recording().play(0, 41216).silence(256).play(41472, 41728).silence(512).play(41984, kFrames), false, true},
        {"300 frames of silence in place of the sound", Recording().play(0, 30000).silence(300).play(30300, kFrames),
         false, false},
        {"a cycle of other sound in place of the sound",
         Recording().play(0, 30000).play(60000, 60256).play(30256, kFrames), false, false},
        {"five cycles of silence put in", Recording().play(0, 30000).silence(1280).play(30000, kFrames), false, false},
        {"five cycles lost",
         Recording()
             .play(0, 10000)
             .play(10256, 20000)
             .play(20256, 30000)
             .play(30256, 40000)
             .play(40256, 50000)
             .play(50256, kFrames),
         false, false},
        {"a cycle lost across the first frame, with the silence before it", Recording().play(194, kFrames), false,
         true},
        {"five cycles lost across the first frame", Recording().silence(1000).play(1100, kFrames), false, false},
        {"the end missing, more than four cycles of it", Recording().play(0, kFrames - 1100), false, false},
        {"nothing", Recording().silence(kFrames), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both recorders heard the same.
        const Amplified played{{}, {c.recording, c.recording}, 0};
        EXPECT_EQ(static_cast<bool>(kadrelo::test::heardExactly(played, signal(), false)), c.onPulseAudio);
        EXPECT_EQ(static_cast<bool>(kadrelo::test::heardExactly(played, signal(), true)), c.onPipeWire);
    }
}

// Our output running dry on PipeWire also plays a whole cycle of silence:
// with an underflow reported, only cycles missing are the server's.
TEST(AmplifiedSignal, ASilentCycleIsNotForgivenWhenOurOutputRanDry) {
    // Both lose the same two cycles from frame 30000. Here silence takes their place and the rest
    // stays on time; in `dropped` the rest comes 512 frames early.
    const std::vector<std::int16_t> silenced = Recording().play(0, 30000).silence(512).play(30512, kFrames);
    const std::vector<std::int16_t> dropped = Recording().play(0, 30000).play(30512, kFrames);
    EXPECT_TRUE(kadrelo::test::heardExactly({{}, {silenced, silenced}, 0}, signal(), true));
    // One underflow narrows forgivenCycles to dropped cycles, so the silence that passed above now
    // fails, while the dropped cycles below still pass.
    EXPECT_FALSE(kadrelo::test::heardExactly({{}, {silenced, silenced}, 1}, signal(), true));
    EXPECT_TRUE(kadrelo::test::heardExactly({{}, {dropped, dropped}, 1}, signal(), true));
}

TEST(AmplifiedSignal, ABreakOnlyOneRecorderHeardIsItsOwnButOurUnderflowsCountOnPulseAudio) {
    const std::vector<std::int16_t> broken = Recording().play(0, 35000).silence(1760).play(35000, kFrames);
    const std::vector<std::int16_t> whole = Recording().play(0, kFrames);
    // The broken recording comes first on purpose: heardExactly must go on to the second recorder
    // instead of failing at the first.
    EXPECT_TRUE(kadrelo::test::heardExactly({{}, {broken, whole}, 0}, signal(), false));
    EXPECT_FALSE(kadrelo::test::heardExactly({{}, {broken, broken}, 0}, signal(), false));
    // The sound is whole, yet off PipeWire a single underflow fails the check; on PipeWire the
    // same count is let through.
    EXPECT_FALSE(kadrelo::test::heardExactly({{}, {whole, whole}, 1}, signal(), false));
    EXPECT_TRUE(kadrelo::test::heardExactly({{}, {whole, whole}, 1}, signal(), true));
}

// The loudspeaker can only play what the microphone heard: that is what it
// is held to, taken from the microphone's recorder that lost least.
TEST(AmplifiedSignal, TheMicrophonesSoundIsWhatTheLoudspeakerIsHeldTo) {
    const std::vector<std::int16_t> micLost = Recording().play(0, 30000).silence(256).play(30256, kFrames).silence(100);
    // Has the silenced cycle of micLost and lacks 512 frames more. It is put first in `played`, so
    // taking simply the first recording would fail the test.
    const std::vector<std::int16_t> micWorse =
        Recording().play(0, 20000).play(20512, 30000).silence(256).play(30256, kFrames);
    const Amplified played{{micWorse, micLost}, {}, 0};
    const std::vector<std::int16_t> heard = kadrelo::test::heardByMicrophone(played, signal());
    // The silenced cycle stays in: the loudspeaker is expected to repeat the microphone's gap. The
    // 100 silent frames that end micLost are left out, as heardByMicrophone cuts at the signal's
    // last frame.
    std::vector<std::int16_t> expected = Recording().play(0, 30000).silence(256).play(30256, kFrames);
    expected.erase(expected.begin(), expected.begin() + 2 * 3000);  // from the signal's first frame
    EXPECT_EQ(heard, expected);
    // A recording without the signal gives an empty result, which amplifiesExactly turns into a
    // failure of its own.
    EXPECT_TRUE(kadrelo::test::heardByMicrophone({{Recording().silence(kFrames)}, {}, 0}, signal()).empty());
}

TEST(AmplifiedSignal, AHoldLosesSoundInOnePieceAtTheSameDelay) {
    constexpr std::size_t kHold = 8800;  // 200 ms
    struct HoldCase {
        const char* what;
        std::vector<std::int16_t> recording;
        bool passes;
    };
    // At most the hold and a block may be lost, 8800 + 1760 = 10560 frames, so 11000 fails. The
    // silence less the lost frames is the change of delay: 7256 for 7000 comes one cycle late and
    // passes, 8760 comes 1760 late and 6000 comes 1000 early, and both fail. Going back to frame
    // 39000 repeats sound, so nothing counts as skipped.
    const std::vector<HoldCase> cases = {
        {"the hold's sound lost, silence in its place", Recording().play(0, 40000).silence(7000).play(47000, kFrames),
         true},
        {"a cycle later after it", Recording().play(0, 40000).silence(7256).play(47000, kFrames), true},
        {"the hold and a block lost", Recording().play(0, 40000).silence(10560).play(50560, kFrames), true},
        {"more than the hold and a block lost", Recording().play(0, 40000).silence(11000).play(51000, kFrames), false},
        {"a block later after it", Recording().play(0, 40000).silence(8760).play(47000, kFrames), false},
        {"sooner after it", Recording().play(0, 40000).silence(6000).play(47000, kFrames), false},
        {"played again after it", Recording().play(0, 40000).silence(7000).play(39000, kFrames), false},
        {"other sound in the gap", Recording().play(0, 40000).play(60000, 67000).play(47000, kFrames), false},
        {"no break", Recording().play(0, kFrames), false},
        {"a second break",
         Recording().play(0, 20000).silence(100).play(20000, 40000).silence(7000).play(47000, kFrames), false},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One underflow is reported and `pipewire` is false, yet cases pass: unlike heardExactly,
        // heardThroughHold does not fail on the count itself. It also leaves no cycles to forgive
        // besides the hold, so the 100 silent frames of the second break are enough to fail.
        const Amplified played{{}, {c.recording, c.recording}, 1};
        EXPECT_EQ(static_cast<bool>(kadrelo::test::heardThroughHold(played, signal(), kHold, false)), c.passes);
    }
}

}  // namespace
