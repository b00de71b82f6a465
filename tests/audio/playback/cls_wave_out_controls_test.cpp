// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "audio/playback/cls_wave_out.h"
#include "audio/playback/i_wave_out_opus.h"
#include "playback_fixture.h"

namespace {

using Controls = PlaybackFixture;

// A frame of -1 is one that the source did not supply, such as the rest of a buffer after the
// source has ended. Real frames carry their own number, so the two cannot be confused in a
// comparison.
std::vector<std::int64_t> silence(std::int64_t frames) {
    return std::vector<std::int64_t>(static_cast<std::size_t>(frames), -1);
}

// The first list is taken by value, so calls can be nested to spell out an expected playback piece
// by piece without changing a caller's list.
std::vector<std::int64_t> join(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The left level sits in the low 16 bits and the right one in the high 16. The steps build on each
// other: "left -5" expects the 0x9C40 (40000) that the step before gave the right side, so their
// order matters.
TEST_F(Controls, VolumeLevelsAreClampedAndPackedIntoOneWord) {
    EXPECT_EQ(out.VolumeLeft(), 65535);
    EXPECT_EQ(out.VolumeRight(), 65535);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    struct Step {
        const char* what;
        void (*apply)(clsWaveOut&);
        std::uint32_t word;
    };
    // A right level of -1 means two things. In SetVolume it copies the left level, so (1000, -1)
    // gives 0x03E8 on both sides; in VolumeRight it is an ordinary level below the range and
    // becomes 0.
    const Step steps[] = {
        {"right 40000", [](clsWaveOut& e) { e.VolumeRight(40000); }, 0x9C40FFFFu},
        {"left -5", [](clsWaveOut& e) { e.VolumeLeft(-5); }, 0x9C400000u},
        {"left 70000", [](clsWaveOut& e) { e.VolumeLeft(70000); }, 0x9C40FFFFu},
        {"both 1000", [](clsWaveOut& e) { e.SetVolume(1000, -1); }, 0x03E803E8u},
        {"-3 and 70000", [](clsWaveOut& e) { e.SetVolume(-3, 70000); }, 0xFFFF0000u},
        {"right -1", [](clsWaveOut& e) { e.VolumeRight(-1); }, 0x00000000u},
        {"32768 and 1", [](clsWaveOut& e) { e.SetVolume(32768, 1); }, 0x00018000u},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(out);
        EXPECT_EQ(device().currentVolume(), step.word);
        EXPECT_EQ(out.VolumeLeft(), static_cast<std::int32_t>(step.word & 0xFFFF));
        EXPECT_EQ(out.VolumeRight(), static_cast<std::int32_t>(step.word >> 16));
    }
}

// A level set with no device open is only remembered. The open sends it as one word, 2000 (0x07D0)
// high and 1000 (0x03E8) low, and the close writes back the level the device had before, which is
// why the log ends with two entries.
TEST_F(Controls, VolumeSetWhileClosedIsSentByTheNextOpenAndTheDevicesOwnComesBack) {
    out.SetVolume(1000, 2000);
    EXPECT_TRUE(recording->log().volumes.empty());
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    EXPECT_EQ(device().currentVolume(), 0x07D003E8u);
    out.CloseDevice();
    EXPECT_EQ(recording->log().volumes, (std::vector<std::uint32_t>{0x07D003E8u, kDeviceVolume}));
}

// Pause only has an effect on a playing engine, and a second pause changes nothing. Play from
// paused restarts the device with what it still holds, unlike Play from stopped, which seeks and
// fills.
TEST_F(Controls, PauseKeepsTheQueueAndPlayResumesWithoutARefill) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    out.PausePlayback();  // no device
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.PausePlayback();  // stopped
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_FALSE(device().paused());

    out.Play();
    out.PausePlayback();
    out.PausePlayback();
    EXPECT_EQ(out.State(), clsWaveOut::kPaused);
    EXPECT_TRUE(device().paused());
    out.FeedBuffers();
    // Both reads come from the fill that Play made, one for each of the two buffers. FeedBuffers
    // adds none while paused.
    EXPECT_EQ(source->reads.size(), 2u);
    out.Source(nullptr);  // ignored while paused
    EXPECT_EQ(out.Source(), source);

    out.Play();
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    EXPECT_FALSE(device().paused());
    EXPECT_EQ(source->reads.size(), 2u);
    // The one seek is the first Play's. Another here would mean that resuming had started the
    // source over.
    EXPECT_EQ(source->seeks.size(), 1u);
    EXPECT_EQ(device().queued(), 2u);
    EXPECT_EQ(playBuffers(2), frameRun(0, 200));
}

// The refused seek must not be remembered: if 500 stayed pending, the later Play would skip its
// own seek to 0 and the source would not be put at its start.
TEST_F(Controls, SeekWithoutASourceFailsAndLeavesNothingPending) {
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    EXPECT_FALSE(out.SeekTo(500));
    auto source = std::make_shared<CountingSource>(1000, 0);
    out.Source(source);
    out.Play();
    EXPECT_EQ(source->seeks, std::vector<std::int32_t>{0});
    EXPECT_EQ(playNext(), frameRun(0, 100));
}

// A seek made while nothing plays moves the source at once and leaves a mark that the next Play
// uses up. Because of the mark, Play does not send the source back to 0 as it otherwise does from
// stopped.
TEST_F(Controls, SeekWhileStoppedOrClosedIsWhereTheNextPlayStarts) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 100, 2, -1));
    EXPECT_TRUE(out.SeekTo(22050));
    EXPECT_EQ(source->seeks, std::vector<std::int32_t>{22050});  // at once
    out.Play();
    EXPECT_EQ(source->seeks, std::vector<std::int32_t>{22050});  // no seek to 0
    EXPECT_EQ(playNext(), frameRun(22050, 100));

    // A seek made with no device open survives the open.
    out.CloseDevice();
    EXPECT_TRUE(out.SeekTo(700));
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 100, 2, -1));
    out.Play();
    EXPECT_EQ(source->seeks.back(), 700);
    EXPECT_EQ(playNext(), frameRun(700, 100));

    // Play consumed it: the next start from stopped is from 0 again.
    out.StopPlayback();
    out.Play();
    EXPECT_EQ(source->seeks.back(), 0);
}

// Before the seek, frames 100 to 299 are queued: one buffer left from Play and one refilled after
// playNext. The reset drops them and both buffers are filled again from 5000, so no old frame may
// sound before the new ones.
TEST_F(Controls, SeekWhilePlayingResetsTheDeviceAndRefillsFromTheNewPosition) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    playNext();
    out.FeedBuffers();
    EXPECT_TRUE(out.SeekTo(5000));
    EXPECT_EQ(device().resetCalls(), 1);
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    EXPECT_EQ(device().queued(), 2u);
    EXPECT_EQ(playBuffers(2), frameRun(5000, 200));
}

// The seek empties the queue but reads nothing, since a paused engine is not refilled. Play then
// only lifts the pause, so the device stays empty until FeedBuffers runs; a caller that seeks
// while paused depends on that next refill.
TEST_F(Controls, SeekWhilePausedStaysPausedWithNothingQueuedUntilPlayAndARefill) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(1000, 2, 2, 100, 2, -1));
    out.Play();
    out.PausePlayback();
    std::size_t reads = source->reads.size();
    EXPECT_TRUE(out.SeekTo(300));
    EXPECT_EQ(out.State(), clsWaveOut::kPaused);
    EXPECT_EQ(device().queued(), 0u);
    EXPECT_EQ(source->reads.size(), reads);
    EXPECT_EQ(out.PositionMs(), 300);  // nothing queued: the position is the source's

    out.Play();
    EXPECT_EQ(device().queued(), 0u);
    out.FeedBuffers();
    EXPECT_EQ(playBuffers(2), frameRun(300, 200));
}

// The source has 1000 frames, so 5000 is refused. While playing, that ends playback and empties
// the queue. While stopped, the failure itself is what stays pending, and it makes the next Play
// give up.
TEST_F(Controls, AFailedSeekStopsAPlayingEngineAndAPendingOneStopsTheNextPlay) {
    auto source = std::make_shared<CountingSource>(1000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    EXPECT_FALSE(out.SeekTo(5000));  // past the end
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().queued(), 0u);

    EXPECT_FALSE(out.SeekTo(5000));  // stopped: kept as pending
    std::size_t seeks = source->seeks.size();
    out.Play();
    // Play neither retries the failed position nor falls back to 0, so the source sees no further
    // seek.
    EXPECT_EQ(source->seeks.size(), seeks);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().queued(), 0u);
}

TEST_F(Controls, SeekMsConvertsAtTheDevicesRateRoundingHalvesToEven) {
    struct Case {
        std::int32_t rate, ms, frames;
    };
    for (Case c : {Case{44000, 500, 22000}, Case{44100, 1, 44}, Case{8500, 1, 8}, Case{8500, 3, 26}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        auto source = std::make_shared<CountingSource>(100000, 0);
        out.Source(source);
        ASSERT_TRUE(out.OpenDevice(c.rate, 2, 2, 100, 2, -1));
        EXPECT_TRUE(out.SeekMs(c.ms));
        EXPECT_EQ(source->seeks, std::vector<std::int32_t>{c.frames});
    }
    // The last case left the rate at 8500, so this asks for about 18 billion frames, far beyond a
    // 32-bit position. It must throw instead of wrapping round to some valid-looking frame.
    EXPECT_THROW(out.SeekMs(std::numeric_limits<std::int32_t>::max()), std::overflow_error);
    clsWaveOut fresh;  // no open yet: the rate is 0
    auto source = std::make_shared<CountingSource>(100000, 0);
    fresh.Source(source);
    // With a rate of 0 every time converts to frame 0, and the seek still reaches the source and
    // succeeds.
    EXPECT_TRUE(fresh.SeekMs(500));
    EXPECT_EQ(source->seeks, std::vector<std::int32_t>{0});
}

// The source holds 250 frames and loops from 20, so each later round is 230 long. Six buffers are
// 600 frames: 250, then 230, then the first 120 of the next round. A restart happens inside a
// buffer, with no silence between frame 249 and frame 20.
TEST_F(Controls, LoopRestartsTheSourceAtItsLoopStart) {
    auto source = std::make_shared<CountingSource>(250, 20);
    out.Source(source);
    out.LoopPlayback(true);
    EXPECT_TRUE(out.LoopPlayback());
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    EXPECT_EQ(playToEnd(6), join(join(frameRun(0, 250), frameRun(20, 230)), frameRun(20, 120)));
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    // Playing 6 buffers refilled 8: the third restart is already queued.
    EXPECT_EQ(source->seeks, (std::vector<std::int32_t>{0, -1, -1, -1}));
}

// A read error is not an end: the failed source is not sent to its loop start, and its second
// buffer is filled up with silence. A restart that fails ends playback in the same way, after one
// try.
TEST_F(Controls, LoopDoesNotRestartAFailedSourceNorSurviveAFailedRestart) {
    auto failing = std::make_shared<CountingSource>(250, 20);
    failing->failReadAt = 150;
    out.Source(failing);
    out.LoopPlayback(true);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    EXPECT_EQ(playToEnd(10), join(frameRun(0, 150), silence(50)));
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(failing->seeks, std::vector<std::int32_t>{0});

    auto unseekable = std::make_shared<CountingSource>(250, 20);
    out.Source(unseekable);
    out.Play();
    // The flag must be set after Play, whose own seek to 0 has to succeed. Play has read frames 0
    // to 199, so the end at 250 falls into the third buffer and only the restart fails.
    unseekable->failSeeks = true;  // the end comes in a later refill
    EXPECT_EQ(playToEnd(10), join(frameRun(0, 250), silence(50)));
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(unseekable->seeks, (std::vector<std::int32_t>{0, -1}));
}

// Play queues frames 0 to 199, and the refill after the first buffer takes 200 to 249 plus 50
// frames of silence. Turning the loop on then still rescues the playback, because the engine is
// playing out its queue.
TEST_F(Controls, LoopTurnedOnAfterTheEndGoesOnFromTheLoopStartAtTheNextRefill) {
    auto source = std::make_shared<CountingSource>(250, 20);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    std::vector<std::int64_t> frames = playNext();
    out.FeedBuffers();  // the source ends in this refill
    out.LoopPlayback(true);
    // The switch itself sends the source to its loop start, before any refill asks for frames.
    EXPECT_EQ(source->seeks, (std::vector<std::int32_t>{0, -1}));
    frames = join(frames, playToEnd(3));
    // The buffer already queued keeps its silence.
    EXPECT_EQ(frames, join(join(join(frameRun(0, 200), frameRun(200, 50)), silence(50)), frameRun(20, 100)));
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
}

// Without a source the length is 0. Otherwise the source's answer is passed on as it is, even the
// ring's -1, so callers must be ready for a negative length.
TEST_F(Controls, LengthIsTheSources) {
    EXPECT_EQ(out.Length(), 0);
    out.Source(std::make_shared<CountingSource>(250, 0));
    EXPECT_EQ(out.Length(), 250);
    auto ring = std::make_shared<IWaveOut_Opus>();
    ring->ResetBuffer();
    out.Source(ring);
    EXPECT_EQ(out.Length(), -1);
}

// 25 buffers of 1760 frames are 44000 frames, one second at this rate. Pause holds the position,
// while stop takes it back to 0.
TEST_F(Controls, PositionMsFollowsThePlayedFrames) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, -1));
    EXPECT_EQ(out.PositionMs(), 0);
    out.Play();
    EXPECT_EQ(out.PositionMs(), 0);
    playToEnd(25);  // 44000 frames
    EXPECT_EQ(out.PositionMs(), 1000);
    out.PausePlayback();
    EXPECT_EQ(out.PositionMs(), 1000);
    out.StopPlayback();
    EXPECT_EQ(out.PositionMs(), 0);
}

TEST_F(Controls, PositionMsStopsAtTheSourcesEndOrFollowsTheLoop) {
    // At 1000 frames per second a frame is a millisecond. The source ends at
    // 250 inside the third buffer, which the device starts at frame 200.
    struct Case {
        bool loop;
        std::uint64_t ms;
        std::int32_t position;
    };
    // Without the loop, 60 ms in would be frame 260, which is held at 250. With it, 260 is 10 past
    // the end and so 10 past the loop start, 30; likewise 290 becomes 60.
    for (Case c : {Case{false, 40, 240}, Case{false, 60, 250}, Case{false, 200, 250}, Case{true, 40, 240},
                   Case{true, 60, 30}, Case{true, 90, 60}}) {
        SCOPED_TRACE(testing::Message() << (c.loop ? "loop, " : "no loop, ") << c.ms << " ms into the third buffer");
        auto source = std::make_shared<CountingSource>(250, 20);
        out.Source(source);
        out.LoopPlayback(c.loop);
        ASSERT_TRUE(out.OpenDevice(1000, 2, 2, 100, 2, -1));
        out.Play();
        // Each round plays one 100-frame buffer and refills it, so that the source's end is
        // already queued when the time under test begins.
        for (int i = 0; i < 2; ++i) {
            simulated->advance(100000);
            out.FeedBuffers();
        }
        simulated->advance(c.ms * 1000);
        EXPECT_EQ(out.PositionMs(), c.position);
    }
}

TEST_F(Controls, PeekPlayingCopiesTheBlockAroundThePlayPosition) {
    // At 1000 frames per second of 4 bytes. The offset is the byte position
    // masked with (buffer bytes - count): with 1760-frame buffers (7040
    // bytes, not a power of two) that is not the remainder.
    struct Case {
        std::int32_t framesPerBuffer, count;
        std::uint64_t ms;
        std::int64_t firstFrame;
        std::int32_t result;
    };
    // First case: frame 300 is byte 1200, and 1200 & (1024 - 64) is 128, or 32 frames into the
    // buffer that starts at 256, hence 288. Second: 4000 & (7040 - 4096) is 2944, hence frame 736.
    // The results fit the byte position divided by the count: 1200 / 64 is 18, 4000 / 4096 is 0.
    for (Case c : {Case{256, 64, 300, 288, 18}, Case{1760, 4096, 1000, 736, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " bytes of " << c.framesPerBuffer << "-frame buffers");
        auto source = std::make_shared<CountingSource>(100000, 0);
        out.Source(source);
        ASSERT_TRUE(out.OpenDevice(1000, 2, 2, c.framesPerBuffer, 2, -1));
        out.Play();
        simulated->advance(c.ms * 1000);
        // The fill value makes bytes that were not copied differ from the expected frames.
        std::vector<std::uint8_t> copy(static_cast<std::size_t>(c.count), 0xAA);
        EXPECT_EQ(out.PeekPlaying(copy.data(), c.count), c.result);
        EXPECT_EQ(countedFrames(copy, 4), frameRun(c.firstFrame, c.count / 4));
    }
}

TEST_F(Controls, PeekPlayingRefusesBadCountsAndAnythingButPlaying) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    std::vector<std::uint8_t> copy(4096);
    EXPECT_EQ(out.PeekPlaying(copy.data(), 64), -1);  // no device
    ASSERT_TRUE(out.OpenDevice(1000, 2, 2, 256, 2, -1));
    EXPECT_EQ(out.PeekPlaying(copy.data(), 64), -1);  // stopped
    out.Play();
    // The buffer has 1024 bytes and a frame 4. 1000 would fit and holds whole frames but is no
    // power of two, 2 is less than a frame, and 2048 is more than a buffer.
    for (std::int32_t count : {1000, 0, 2, 2048, -4}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(out.PeekPlaying(copy.data(), count), -1);
    }
    EXPECT_EQ(out.PeekPlaying(copy.data(), 1024), 0);  // a whole buffer is allowed
    out.PausePlayback();
    EXPECT_EQ(out.PeekPlaying(copy.data(), 64), -1);
    out.Play();
    // Two buffers of 256 frames last 512 ms, so after 600 ms no block is sounding, although Play
    // was the last call made on the engine.
    simulated->advance(600000);  // everything queued has played
    EXPECT_EQ(out.PeekPlaying(copy.data(), 64), -1);
}

// A device whose format and sizes already match is not opened again, but playback stops and its
// queue is emptied, so the new source does not start behind the old one's sound. That the device
// is still "out1" shows it was kept, since a reopen would go to the default one.
TEST_F(Controls, OpenForSourceKeepsADeviceThatAlreadyFits) {
    auto first = std::make_shared<CountingSource>(100000, 0);
    out.Source(first);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, 1));
    out.Play();
    auto second = std::make_shared<CountingSource>(100000, 0);
    EXPECT_TRUE(out.OpenForSource(second, 8000, 2, 2, 100, 2));
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(out.Source(), second);
    EXPECT_EQ(second->desiredSettingCalls, 1);
    EXPECT_TRUE(out.OpenForSource(second, 0, 0, 0, 0, 0));  // 0: the open device's values
    EXPECT_EQ(recording->log().opens, 1);
    EXPECT_EQ(device().deviceId(), "out1");
    EXPECT_EQ(device().queued(), 0u);
}

TEST_F(Controls, OpenForSourceAtAnotherRateReopensTheDefaultDeviceOnTheSameBuffers) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    out.SetVolume(1000, 2000);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, 1));
    out.Play();
    // Mark the headers in use: a header array made anew would be zeroed.
    std::vector<WAVEHDR*> before = recording->log().written;
    for (WAVEHDR* h : before) h->dwUser = 0x5EED;

    // Only the rate differs; each 0 keeps the open device's value. The sizes in bytes stay the
    // same, which is what lets the buffers be used again.
    EXPECT_TRUE(out.OpenForSource(source, 16000, 0, 0, 0, 0));
    EXPECT_EQ(recording->log().opens, 2);
    EXPECT_EQ(device().deviceId(), "");
    EXPECT_EQ(device().format().nSamplesPerSec, 16000u);
    EXPECT_EQ(device().currentVolume(), 0x07D003E8u);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    out.Play();
    // The first two entries are the writes of the Play before the reopen.
    std::vector<WAVEHDR*> after(recording->log().written.begin() + 2, recording->log().written.end());
    EXPECT_EQ(after, before);
    for (WAVEHDR* h : after) EXPECT_EQ(h->dwUser, 0x5EEDu);
    EXPECT_EQ(playBuffers(2), frameRun(0, 200));

    // The buffers are kept only within OpenForSource: a plain reopen makes them anew.
    out.CloseDevice();
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    for (auto it = recording->log().written.end() - 2; it != recording->log().written.end(); ++it) {
        // The mark is checked and not the address, since a new array may happen to lie where the
        // old one was.
        EXPECT_EQ((*it)->dwUser, 0u);
    }
}

// A buffer of 300 frames does not fit the old memory, so the headers are made anew and the marks
// are gone. The buffer count was given as 0 and stays at two, which gives four writes over both
// Plays.
TEST_F(Controls, OpenForSourceWithAnotherLayoutMakesNewBuffers) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    for (WAVEHDR* h : recording->log().written) h->dwUser = 0x5EED;
    EXPECT_TRUE(out.OpenForSource(source, 0, 0, 0, 300, 0));
    EXPECT_EQ(out.SamplesPerBuffer(), 300);
    out.Play();
    ASSERT_EQ(recording->log().written.size(), 4u);
    for (std::size_t i = 2; i < 4; ++i) EXPECT_EQ(recording->log().written[i]->dwUser, 0u);
    EXPECT_EQ(playNext(), frameRun(0, 300));
}

// With no open device there is nothing to take the zero sizes from, so the call fails before it
// tries to open one. The source has still been asked for its settings and stays set.
TEST_F(Controls, OpenForSourceWithoutADeviceNeedsEverySize) {
    auto source = std::make_shared<CountingSource>(1000, 0);
    EXPECT_FALSE(out.OpenForSource(source, 44100, 2, 2, 0, 0));
    EXPECT_EQ(source->desiredSettingCalls, 1);
    EXPECT_EQ(out.Source(), source);
    EXPECT_EQ(recording->log().opens, 0);
}

// The ring's wishes win over the caller's 44000, 1 and 1: the device is opened with 48000 Hz, 16
// bits and two channels. Opening does not start playback.
TEST_F(Controls, OpenForSourceTakesTheSourcesPreferredFormat) {
    auto ring = std::make_shared<IWaveOut_Opus>();
    ring->ResetBuffer();
    EXPECT_TRUE(out.OpenForSource(ring, 44000, 1, 1, 1760, 2));
    WAVEFORMATEX f = device().format();
    EXPECT_EQ(f.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(device().deviceId(), "");
    EXPECT_EQ(out.Source(), ring);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
}

}  // namespace
