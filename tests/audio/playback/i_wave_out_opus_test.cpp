// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/playback/i_wave_out_opus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t kFrameBytes = 4;  // 16-bit stereo, as the amplifier writes

// Bytes that differ from block to block and within one, so that a misplaced
// or repeated byte shows.
std::vector<std::uint8_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

class JitterRing : public ::testing::Test {
protected:
    void SetUp() override { ring.ResetBuffer(); }

    // Reads `frames` 16-bit stereo frames into a buffer that starts as 0xAA
    // bytes, so that untouched bytes show.
    std::int32_t read(std::int32_t frames, std::vector<std::uint8_t>& out) {
        out.assign(static_cast<std::size_t>(frames * kFrameBytes), 0xAA);
        return ring.Read(out.data(), 44000, 2, 2, frames, 0);
    }

    void write(const std::vector<std::uint8_t>& bytes) {
        ring.WriteBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    // Reads until the ring gives silence; everything it handed out before.
    std::vector<std::uint8_t> drain() {
        std::vector<std::uint8_t> all, out;
        for (;;) {
            std::int32_t n = read(1760, out);
            if (n == 1760 && out == std::vector<std::uint8_t>(out.size(), 0)) return all;
            all.insert(all.end(), out.begin(), out.begin() + n * kFrameBytes);
        }
    }

    IWaveOut_Opus ring;
};

TEST_F(JitterRing, DryRingGivesSilenceWithoutConsuming) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read(1760, out), 1760);
    EXPECT_EQ(out, std::vector<std::uint8_t>(7040, 0));

    // 1024 queued bytes are not enough to flow: still silence, and kept.
    auto first = pattern(1024, 1);
    write(first);
    EXPECT_EQ(read(1760, out), 1760);
    EXPECT_EQ(out, std::vector<std::uint8_t>(7040, 0));

    // Four more make it flow; a read for more than is queued returns what
    // there is and leaves the ring dry for the next read.
    auto more = pattern(4, 2);
    write(more);
    EXPECT_EQ(read(1760, out), 257);
    first.insert(first.end(), more.begin(), more.end());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 1028), first);
    EXPECT_EQ(read(1760, out), 1760);
    EXPECT_EQ(out, std::vector<std::uint8_t>(7040, 0));
}

TEST_F(JitterRing, KeepsTheOldest32768BytesAndDropsNewerOnes) {
    std::vector<std::uint8_t> written;
    for (std::uint32_t block = 0; block < 5; ++block) {
        auto bytes = pattern(8000, block);
        write(bytes);
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(drain(), std::vector<std::uint8_t>(written.begin(), written.begin() + 32768));

    // The dropped 7232 bytes never come out: the next write follows the kept ones.
    auto next = pattern(7040, 9);
    write(next);
    EXPECT_EQ(drain(), next);
}

// A ring of small blocks: a 220-frame block (880 bytes) flows at once, and
// no more than the smaller cap stays queued.
TEST_F(JitterRing, SmallerLimitsFlowASmallBlockAndCapTheFill) {
    ring.Limits(8192, 512);
    ring.ResetBuffer();
    std::vector<std::uint8_t> out;
    write(pattern(512, 1));
    EXPECT_EQ(read(220, out), 220);
    EXPECT_EQ(out, std::vector<std::uint8_t>(880, 0)) << "512 bytes are not more than the threshold";
    const auto block = pattern(880, 2);
    std::vector<std::uint8_t> written = pattern(512, 1);
    written.insert(written.end(), block.begin(), block.end());
    write(block);
    EXPECT_EQ(ring.QueuedBytes(), 1392);
    EXPECT_EQ(drain(), written);

    written.clear();
    for (std::uint32_t b = 0; b < 12; ++b) {
        const auto bytes = pattern(880, b);
        write(bytes);
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(ring.QueuedBytes(), 8192);
    EXPECT_EQ(drain(), std::vector<std::uint8_t>(written.begin(), written.begin() + 8192));
}

TEST_F(JitterRing, AcceptsAWriteThatExactlyFillsTheRing) {
    auto whole = pattern(IWaveOut_Opus::kRingSize, 3);
    write(whole);
    EXPECT_EQ(drain(), std::vector<std::uint8_t>(whole.begin(), whole.begin() + IWaveOut_Opus::kMaxFill));
}

TEST_F(JitterRing, RefusesAWriteOneByteTooLongAsAWhole) {
    auto queued = pattern(2048, 4);
    write(queued);
    auto tooLong = pattern(static_cast<std::size_t>(IWaveOut_Opus::kRingSize) - 2048 + 1, 5);
    write(tooLong);
    EXPECT_EQ(drain(), queued);

    // Refused on an empty ring as well: it stays dry.
    write(pattern(static_cast<std::size_t>(IWaveOut_Opus::kRingSize) + 1, 6));
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read(16, out), 16);
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0));
}

TEST_F(JitterRing, ReadStopsAtTheRingsEndAndGoesOnAtIndexZero) {
    // Move the read position to 4096 bytes before the ring's end.
    std::vector<std::uint8_t> out;
    for (std::int32_t i = 0; i < (IWaveOut_Opus::kRingSize - 4096) / 4096; ++i) {
        write(pattern(4096, static_cast<std::uint32_t>(i)));
        ASSERT_EQ(read(1024, out), 1024);
    }
    auto block = pattern(7040, 77);  // written in two pieces around the end
    write(block);
    EXPECT_EQ(read(1760, out), 1024);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4096),
              std::vector<std::uint8_t>(block.begin(), block.begin() + 4096));
    EXPECT_EQ(read(736, out), 736);
    EXPECT_EQ(out, std::vector<std::uint8_t>(block.begin() + 4096, block.end()));
}

TEST_F(JitterRing, ResetEmptiesWhileReleaseAndDestroyKeepTheContents) {
    auto queued = pattern(2048, 8);
    write(queued);
    ring.ReleaseBuffer();
    ring.Destroy();
    EXPECT_EQ(drain(), queued);

    write(queued);
    ring.ResetBuffer();
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read(16, out), 16);
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0));
}

TEST_F(JitterRing, AnswersAsASourceWithoutPositionOrLength) {
    EXPECT_EQ(ring.SeekSamples(-1), 0);
    EXPECT_EQ(ring.SeekSamples(500), 0);
    EXPECT_EQ(ring.Length(), -1);
    std::int32_t rate = 44000, bytes = 1, channels = 1;
    ring.GetDesiredSetting(rate, bytes, channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(channels, 2);
    EXPECT_FALSE(ring.LoadFile("anything.opus"));
    EXPECT_FALSE(ring.LoadFileFromMemory(nullptr, 0));
    EXPECT_EQ(ring.Name(), "");
    EXPECT_EQ(ring.Comments(), "");
}

}  // namespace
