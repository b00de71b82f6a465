// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/playback/cls_wave_out.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "audio/playback/i_wave_out_opus.h"
#include "playback_fixture.h"

namespace {

using Engine = PlaybackFixture;

// A zero frame decodes to -1 in countedFrames, because the source stores frame number + 1, so
// expected padding is a run of -1.
std::vector<std::int64_t> silence(std::int64_t frames) {
    return std::vector<std::int64_t>(static_cast<std::size_t>(frames), -1);
}

// Takes a by value, so callers can write frames = join(frames, ...) without the insert touching a
// vector that is still being read.
std::vector<std::int64_t> join(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Engine, OpensTheDefaultDeviceInTheAmplifiersFormat) {
    EXPECT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, -1));
    EXPECT_NE(out.Handle(), 0u);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().deviceId(), "");
    // The derived fields follow from the arguments: 2 bytes times 2 channels gives a block align
    // of 4, and 44000 frames of 4 bytes give 176000 bytes per second.
    WAVEFORMATEX f = device().format();
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44000u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(out.BytesPerSample(), 2);
    EXPECT_EQ(out.Channels(), 2);
    EXPECT_EQ(out.SamplesPerBuffer(), 1760);
    EXPECT_EQ(out.BufferCount(), 2);
    EXPECT_EQ(device().queued(), 0u);
    EXPECT_EQ(device().currentVolume(), 0xFFFFFFFFu);  // the volume word of a new engine

    // The device number is passed through: 1 is the second listed device.
    EXPECT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, 1));
    EXPECT_EQ(device().deviceId(), "out1");
    EXPECT_EQ(simulated->openPlaybackCount(), 1);  // the first was closed
}

// Arguments are checked before the open device is touched. A refused call must therefore leave the
// playing device, its queue and the stored sizes as they were, unlike an open that the device
// itself refuses.
TEST_F(Engine, RefusesInvalidArgumentsAndAnOpenDeviceGoesOnPlaying) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 100, 2, -1));
    out.Play();
    struct Case {
        std::int32_t rate, bytes, channels, frames, buffers;
    };
    // Each case spoils one value of the valid set 44000, 2, 2, 100, 2, so a failure points at the
    // check for that value.
    for (Case c : {Case{0, 2, 2, 100, 2}, Case{44000, 2, 0, 100, 2}, Case{44000, 2, 3, 100, 2},
                   Case{44000, 3, 2, 100, 2}, Case{44000, 2, 2, 0, 2}, Case{44000, 2, 2, 100, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.bytes << " " << c.channels << " " << c.frames << " "
                                        << c.buffers);
        EXPECT_FALSE(out.OpenDevice(c.rate, c.bytes, c.channels, c.frames, c.buffers, -1));
    }
    // The one logged open is the valid call at the start.
    EXPECT_EQ(recording->log().opens, 1);
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    EXPECT_EQ(out.SamplesPerBuffer(), 100);
    // Frame 0 still comes first, so the refused calls did not discard what Play had queued. The
    // refill then brings the queue back to two.
    EXPECT_EQ(playNext(), frameRun(0, 100));
    out.FeedBuffers();
    EXPECT_EQ(device().queued(), 2u);
}

TEST_F(Engine, RaisesSizesThatLeaveTheSigned32BitRange) {
    struct Case {
        std::int32_t rate, bytes, channels, frames, buffers;
    };
    // A frame here is 4 * 2 = 8 bytes. The second case gives 0x10000000 * 8 = 2147483648 bytes,
    // one more than the signed maximum. In the third a single buffer of 1073741824 bytes still
    // fits, but three of them do not.
    for (Case c : {Case{0x7FFFFFFF, 4, 2, 100, 2},       // average bytes per second
                   Case{44000, 4, 2, 0x10000000, 2},     // bytes per buffer
                   Case{44000, 4, 2, 0x08000000, 3}}) {  // the data block
        EXPECT_THROW(out.OpenDevice(c.rate, c.bytes, c.channels, c.frames, c.buffers, -1), std::overflow_error);
    }
}

// With valid arguments the old device is closed and the new sizes are stored before the backend
// refuses. The sizes therefore describe the failed attempt, and callers have to look at Handle to
// learn whether a device is open.
TEST_F(Engine, RefusedOpenLeavesNoDeviceButKeepsTheAttemptsSizes) {
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, -1));
    simulated->failNext(kadrelo::audio::SimulatedBackend::Failure::OpenOutput);
    // Every size differs from the first call's, so the checks below can tell which of the two
    // calls the engine remembers.
    EXPECT_FALSE(out.OpenDevice(22050, 1, 1, 300, 3, 0));
    EXPECT_EQ(out.Handle(), 0u);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(simulated->openPlaybackCount(), 0);
    EXPECT_EQ(out.BytesPerSample(), 1);
    EXPECT_EQ(out.Channels(), 1);
    EXPECT_EQ(out.SamplesPerBuffer(), 300);
    EXPECT_EQ(out.BufferCount(), 3);
    // Only the first device's volume was set and put back.
    EXPECT_EQ(recording->log().volumes, (std::vector<std::uint32_t>{0xFFFFFFFFu, kDeviceVolume}));

    auto source = std::make_shared<CountingSource>(1000, 0);
    out.Source(source);
    // Play without a device must return before it reads, or the source would lose frames that
    // nothing plays.
    out.Play();
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_TRUE(source->reads.empty());
}

TEST_F(Engine, PlayNeedsASourceAndAnOpenDevice) {
    auto source = std::make_shared<CountingSource>(1000, 0);
    out.Source(source);
    out.Play();  // no device
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_TRUE(source->seeks.empty());
    EXPECT_TRUE(source->reads.empty());

    ASSERT_TRUE(out.OpenDevice(8000, 2, 1, 100, 2, -1));
    // Now the other half is missing: a device is open but there is no source to read from.
    out.Source(nullptr);
    out.Play();  // no source
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().queued(), 0u);

    out.Source(source);
    out.Play();
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    // A start seeks to sample 0 once and then reads once per buffer, here twice. The second Play
    // below must add to neither count, or it would rewind a source that is being played.
    EXPECT_EQ(source->seeks, std::vector<std::int32_t>{0});
    EXPECT_EQ(source->reads.size(), 2u);
    out.Play();  // already playing
    EXPECT_EQ(source->seeks.size(), 1u);
    EXPECT_EQ(source->reads.size(), 2u);
}

// A live source that has run dry gets no silence queued: the engine waits
// for its sound, and goes out short with what there is.
TEST_F(Engine, QueuesNoSilenceAheadOfALiveSourcesSound) {
    auto ring = std::make_shared<IWaveOut_Opus>();
    ring->ResetBuffer();
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, 0));
    out.Source(ring);
    out.Play();
    // Playing with an empty queue is a valid state for a live source. Drained tells it apart from
    // having sound queued, and FeedBuffers picks up the sound once it arrives.
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    EXPECT_EQ(device().queued(), 0u);
    EXPECT_TRUE(out.Drained());

    std::vector<std::uint8_t> sound(3000 * 4);
    // The values run from 1 to 251 and so are never 0, which makes inserted silence visible. The
    // period of 251 does not divide the 7040 bytes of a buffer, so swapped or repeated buffers
    // show as well.
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i % 251 + 1);
    ring->WriteBytes(sound.data(), static_cast<std::int32_t>(sound.size()));
    out.FeedBuffers();
    EXPECT_FALSE(out.Drained());
    ASSERT_EQ(device().queued(), 2u);
    auto first = device().finishNext();
    auto second = device().finishNext();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 7040u);
    // Of 3000 frames the first buffer takes 1760, which leaves 1240 frames or 4960 bytes for the
    // second. It is queued at that length instead of being padded to 7040.
    EXPECT_EQ(second->size(), (3000u - 1760u) * 4) << "the rest goes out short";
    first->insert(first->end(), second->begin(), second->end());
    EXPECT_EQ(*first, sound);

    // Dry again: nothing is queued, also not from a write that leaves it dry.
    out.FeedBuffers();
    EXPECT_EQ(device().queued(), 0u);
    std::vector<std::uint8_t> more(1028, 9);
    // The ring does not flow with just 1024 bytes queued, so this write still counts as dry. The 4
    // bytes written next tip it over, and all 1028 come out together in one short buffer.
    ring->WriteBytes(more.data(), 1024);
    out.FeedBuffers();
    EXPECT_EQ(device().queued(), 0u);
    ring->WriteBytes(more.data(), 4);
    out.FeedBuffers();
    ASSERT_EQ(device().queued(), 1u);
    EXPECT_EQ(*device().finishNext(), more);
}

TEST_F(Engine, CarriesPumpedBlocksThroughTheJitterBufferInOrder) {
    auto ring = std::make_shared<IWaveOut_Opus>();
    ring->ResetBuffer();
    ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, -1));
    out.Source(ring);
    out.Play();

    // Each tick writes one captured block and feeds at once, as the pump
    // does; sometimes two blocks come in one tick.
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> played;
    for (std::uint8_t tick = 1; tick <= 8; ++tick) {
        // Ticks 3 and 6 write two blocks, so ten are written in eight ticks. The fill values 3, 5,
        // 8, 7, 9, 11, 14, 13, 15, 17 are distinct and nonzero, so a swapped block, a repeated one
        // or silence would show in the comparison.
        for (int n = tick % 3 == 0 ? 2 : 1; n > 0; --n) {
            std::vector<std::uint8_t> block(7040, static_cast<std::uint8_t>(tick * 2 + n));
            written.insert(written.end(), block.begin(), block.end());
            ring->WriteBytes(block.data(), 7040);
            out.FeedBuffers();
        }
        auto bytes = device().finishNext();
        ASSERT_TRUE(bytes);
        played.insert(played.end(), bytes->begin(), bytes->end());
    }
    while (auto bytes = device().finishNext()) played.insert(played.end(), bytes->begin(), bytes->end());
    // Ten blocks went in but only eight buffers have finished, so sound may still wait in the ring
    // as well as in the device. This refill moves the ring's share into the buffers just emptied,
    // and the second loop plays it.
    out.FeedBuffers();
    while (auto bytes = device().finishNext()) played.insert(played.end(), bytes->begin(), bytes->end());
    EXPECT_EQ(played, written) << "the blocks in order, and no silence";
}

TEST_F(Engine, RefillsExactlyTheFinishedBuffersInQueueOrder) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 3, -1));
    out.Source(source);
    out.Play();
    ASSERT_EQ(source->reads.size(), 3u);

    // A refill without a finished buffer must not read, since the source would move on while there
    // is no buffer free to take the frames.
    out.FeedBuffers();  // nothing finished
    EXPECT_EQ(source->reads.size(), 3u);

    std::vector<std::int64_t> frames = playNext();
    out.FeedBuffers();
    EXPECT_EQ(source->reads.size(), 4u);
    EXPECT_EQ(device().queued(), 3u);

    // Every buffer finished: all three are filled again, starting behind the
    // one queued last, so the device keeps playing the source in order.
    frames = join(frames, playBuffers(3));
    out.FeedBuffers();
    EXPECT_EQ(source->reads.size(), 7u);
    // The pieces are 100, 300 and 300 frames, so a gap, a repeat or a swapped buffer anywhere
    // breaks the run 0 .. 699.
    frames = join(frames, playBuffers(3));
    EXPECT_EQ(frames, frameRun(0, 700));

    // Each read is asked in the device's format at the engine's position.
    const CountingSource::ReadCall& last = source->reads.back();
    EXPECT_EQ(last.rate, 8000);
    EXPECT_EQ(last.bytesPerChannel, 2);
    EXPECT_EQ(last.channels, 2);
    EXPECT_EQ(last.frames, 100);
    // Six reads of 100 frames came before the seventh, which is why it starts at 600.
    EXPECT_EQ(last.currentSample, 600);
}

// A write that the device refuses hands the buffer straight back: the next
// refill writes it again instead of waiting for ever on a buffer that never
// finishes, and the engine goes on playing.
TEST_F(Engine, ABufferTheDeviceRefusedIsFilledAndWrittenAgain) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    // The failure is armed before Play so that it hits the first of the two writes. Frames 0 .. 99
    // have been read by then, and the source is not rewound for them, so the second buffer carries
    // 100 .. 199.
    simulated->failNext(kadrelo::audio::SimulatedBackend::Failure::Write);
    out.Play();
    EXPECT_EQ(device().queued(), 1u) << "the first write failed";
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);

    std::vector<std::int64_t> frames = playNext();
    out.FeedBuffers();
    EXPECT_EQ(device().queued(), 2u) << "the refused buffer was written again with the played one";
    frames = join(frames, playBuffers(2));
    EXPECT_EQ(frames, frameRun(100, 300)) << "frames 0 .. 99 were lost with the refused write";
}

TEST_F(Engine, AsksAShortReadingSourceAgainUntilTheBufferIsFull) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    source->chunk = 7;
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    out.Play();
    EXPECT_EQ(source->reads.size(), 30u);  // 15 reads per buffer: 14 of 7 frames and 1 of 2
    // After 7 of 100 frames the next read asks for the missing 93 at sample 7: the engine advances
    // by what a read returned, not by what it asked for.
    EXPECT_EQ(source->reads[1].frames, 93);
    EXPECT_EQ(source->reads[1].currentSample, 7);
    EXPECT_EQ(playBuffers(2), frameRun(0, 200));
}

// One sample format for the end-of-source test. The stream operator lets the test framework print
// the case by name.
struct EndCase {
    const char* name;
    std::int32_t bytes, channels;
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

class EngineAtTheSourcesEnd : public PlaybackFixture, public testing::WithParamInterface<EndCase> {};

TEST_P(EngineAtTheSourcesEnd, PadsWithSilenceAndStopsOnceEverythingPlayed) {
    // The length of 250 also suits the one-byte format: the last frame stores 250, whereas a frame
    // 255 would store 256, cut to 0, and pass for silence.
    auto source = std::make_shared<CountingSource>(250, 0);
    ASSERT_TRUE(out.OpenDevice(8000, GetParam().bytes, GetParam().channels, 100, 2, -1));
    out.Source(source);
    out.Play();
    EXPECT_EQ(playNext(), frameRun(0, 100));
    out.FeedBuffers();  // the source ends in the refilled buffer
    // Taken after the read that met the end. The count must stay the same from here on, which
    // shows that later refills do not ask an ended source again.
    std::size_t reads = source->reads.size();
    EXPECT_EQ(playNext(), frameRun(100, 100));
    out.FeedBuffers();
    EXPECT_EQ(out.State(), clsWaveOut::kPlaying);  // the last buffer still plays
    EXPECT_EQ(device().queued(), 1u);
    EXPECT_EQ(playNext(), join(frameRun(200, 50), silence(50)));  // zero bytes, also for 8-bit
    // The end of the source alone does not stop the engine; this refill does, because it finds the
    // last queued buffer finished.
    out.FeedBuffers();
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(source->reads.size(), reads);  // nothing more was filled
    EXPECT_EQ(device().queued(), 0u);

    out.Play();  // starts over
    EXPECT_EQ(source->seeks, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(playNext(), frameRun(0, 100));
}

// The lambda puts the case name into the test name, so names may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Formats, EngineAtTheSourcesEnd,
                         testing::Values(EndCase{"Stereo16", 2, 2}, EndCase{"Mono8", 1, 1}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(Engine, AFailingReadEndsPlayingLikeTheEnd) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    // The second buffer gets frames 100 .. 149, then the read at 150 answers -1 and the other 50
    // frames are filled with silence.
    source->failReadAt = 150;
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    out.Play();
    // The limit of 10 buffers only keeps the test finite should the engine fail to stop; two
    // buffers are expected.
    EXPECT_EQ(playToEnd(10), join(frameRun(0, 150), silence(50)));
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
}

// The seek comes before the first read, so its failure must leave both the queue and the source's
// read log empty.
TEST_F(Engine, AFailedSeekAtPlayLeavesItStoppedWithNothingQueued) {
    auto source = std::make_shared<CountingSource>(1000, 0);
    source->failSeeks = true;
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    out.Play();
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().queued(), 0u);
    EXPECT_TRUE(source->reads.empty());
}

TEST_F(Engine, PassesASourcesErrorToItsCaller) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    source->throwOnRead = true;
    EXPECT_THROW(out.Play(), std::runtime_error);

    // Play does nothing while the engine is playing, so stopping first makes the next Play a real
    // start whatever state the exception left behind.
    out.StopPlayback();
    source->throwOnRead = false;
    out.Play();
    // FeedBuffers reads only for finished buffers. Without this one played buffer it would not
    // call the source, and nothing would be thrown.
    playNext();
    source->throwOnRead = true;
    EXPECT_THROW(out.FeedBuffers(), std::runtime_error);
}

TEST_F(Engine, HoldsItsSourceAndTakesANewOneOnlyWhileStopped) {
    auto first = std::make_shared<CountingSource>(100000, 0);
    auto second = std::make_shared<CountingSource>(100000, 0);
    std::weak_ptr<CountingSource> watch = first;
    out.Source(first);
    // Drops the test's own reference, so that only the engine's can keep the source alive. The
    // weak pointer watches it without adding one.
    first.reset();
    EXPECT_FALSE(watch.expired());  // the engine keeps it alive

    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Play();
    // Ignored without an error while playing; the same call after StopPlayback takes effect and
    // releases the first source.
    out.Source(second);
    EXPECT_EQ(out.Source(), watch.lock());
    out.StopPlayback();
    out.Source(second);
    EXPECT_EQ(out.Source(), second);
    EXPECT_TRUE(watch.expired());
}

TEST_F(Engine, StopResetsTheDeviceAndTheNextPlayStartsFromTheBeginning) {
    auto source = std::make_shared<CountingSource>(100000, 0);
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    out.Source(source);
    out.Play();
    playNext();
    out.FeedBuffers();
    out.StopPlayback();
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(device().resetCalls(), 1);
    EXPECT_EQ(device().queued(), 0u);
    out.FeedBuffers();  // stopped: nothing is filled
    // Two reads from Play and one from the refill; the refill after the stop added none.
    EXPECT_EQ(source->reads.size(), 3u);

    out.Play();
    EXPECT_EQ(source->seeks, (std::vector<std::int32_t>{0, 0}));
    // The source had already handed out frames 0 .. 299, so starting at 0 again depends on the new
    // seek and on the reset having emptied the queue.
    EXPECT_EQ(playBuffers(2), frameRun(0, 200));
}

TEST_F(Engine, CloseKeepsTheSizesAndPutsTheDevicesVolumeBack) {
    ASSERT_TRUE(out.OpenDevice(8000, 2, 2, 100, 2, -1));
    auto source = std::make_shared<CountingSource>(100000, 0);
    out.Source(source);
    out.Play();
    EXPECT_EQ(device().currentVolume(), 0xFFFFFFFFu);
    out.CloseDevice();
    // Closing twice must be harmless. The volume log below would hold a third entry if the second
    // call put the volume back again.
    out.CloseDevice();
    EXPECT_EQ(out.Handle(), 0u);
    EXPECT_EQ(out.State(), clsWaveOut::kStopped);
    EXPECT_EQ(simulated->openPlaybackCount(), 0);
    EXPECT_EQ(recording->log().volumes, (std::vector<std::uint32_t>{0xFFFFFFFFu, kDeviceVolume}));
    EXPECT_EQ(out.BytesPerSample(), 2);
    EXPECT_EQ(out.Channels(), 2);
    EXPECT_EQ(out.SamplesPerBuffer(), 100);
    EXPECT_EQ(out.BufferCount(), 2);
    EXPECT_EQ(out.Source(), source);
}

TEST_F(Engine, EndingTheEngineClosesItsDevice) {
    {
        // A local engine is used because the fixture's own outlives the test body, and only the
        // end of this scope runs the destructor under test.
        clsWaveOut engine;
        ASSERT_TRUE(engine.OpenDevice(8000, 2, 2, 100, 2, -1));
        EXPECT_EQ(simulated->openPlaybackCount(), 1);
    }
    EXPECT_EQ(simulated->openPlaybackCount(), 0);
    EXPECT_EQ(recording->log().volumes.back(), kDeviceVolume);
}

}  // namespace
