// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/delay_keeper.h"

#include <gtest/gtest.h>

namespace {

using kadrelo::app::BlockPlacement;
using kadrelo::app::DelayKeeper;

constexpr std::int32_t kLead = 1320;      // 30 ms
constexpr std::int32_t kTolerance = 660;  // 15 ms
constexpr std::int32_t kLeast = 256;
constexpr std::int32_t kBlock = 1760;
constexpr std::int32_t kTrim = 132;    // 3 ms
constexpr std::int32_t kSettle = 440;  // 10 ms

DelayKeeper keeper() { return DelayKeeper(kLead, kTolerance, kLeast, kTrim, kSettle); }

// Starts a keeper and runs it past the first moments, every block's lead
// what it should be.
void start(DelayKeeper& k) {
    k.place(false, 0, 0, kBlock);
    for (int i = 0; i < 20; ++i) {
        const BlockPlacement p = k.place(true, kLead, 0, kBlock);
        ASSERT_EQ(p.silenceFrames + p.skipFrames, 0);
    }
}

TEST(DelayKeeper, TheFirstBlockGetsTheLeadLessItsAge) {
    struct Case {
        std::int32_t behind;
        std::int32_t silence, skip;
    };
    for (Case c : {Case{0, kLead, 0},          // read at once
                   Case{300, kLead - 300, 0},  // a little aged
                   Case{kLead, 0, 0},          // exactly the lead
                   Case{kLead + 500, 0, 500},  // older: its start is dropped
                   Case{kLead + kBlock - kLeast - 1, 0, kBlock - kLeast - 1},
                   Case{kLead + kBlock - kLeast, 0, kBlock},  // too little left to start with
                   Case{kLead + 5 * kBlock, 0, kBlock}}) {    // long gone
        SCOPED_TRACE(c.behind);
        DelayKeeper k = keeper();
        const BlockPlacement p = k.place(false, 0, c.behind, kBlock);
        EXPECT_EQ(p.silenceFrames, c.silence);
        EXPECT_EQ(p.skipFrames, c.skip);
    }
}

// The output started reading the first block wherever its first chunk fell:
// once measured for a while, the lead is set right, once, and only when it
// lies off by more than a little.
TEST(DelayKeeper, TheStartsLeadIsSetRightOnce) {
    for (std::int32_t off : {-700, -kTrim - 60, -kTrim + 60, 0, kTrim - 60, kTrim + 60, 500, 3000}) {
        SCOPED_TRACE(off);
        DelayKeeper k = keeper();
        k.place(false, 0, 0, kBlock);
        std::int32_t lead = kLead + off;
        std::int32_t changed = 0;
        int blocks = 0;
        for (int i = 0; i < 60; ++i) {
            // Measured in steps, around where it stands.
            const BlockPlacement p = k.place(true, lead + (i % 3 - 1) * 40, 0, kBlock);
            lead += p.silenceFrames - p.skipFrames;
            changed += p.silenceFrames + p.skipFrames;
            if (p.silenceFrames + p.skipFrames > 0) ++blocks;
        }
        if (std::abs(off) > kTrim) {
            EXPECT_EQ(changed, std::abs(off)) << "set right by what it was off";
            EXPECT_EQ(lead, kLead);
            EXPECT_EQ(blocks, off > kBlock ? 2 : 1) << "in one go";
        } else {
            EXPECT_EQ(changed, 0) << "close enough";
        }
    }
}

// The lead wanted follows the server's steps, which show once it delivers:
// a run takes it at its start and until its start's lead is set right.
// After that it keeps its own, unless more is wanted by over the trim (the
// server turned lumpy), which it then takes with silence, in one go.
TEST(DelayKeeper, TheLeadWantedCountsUntilTheStartIsSetRightAndAfterOnlyWhenMore) {
    struct Case {
        int wantedAtBlock;  // -1: before the first block
        std::int32_t wanted;
        std::int32_t leadKept;
        std::int32_t lumpTolerance = 0;  // 0: the trim's
    };
    constexpr std::int32_t kMore = kLead + 900;
    constexpr std::int32_t kLess = kLead - 600;
    constexpr std::int32_t kLittleMore = kLead + kTrim - 10;
    for (Case c : {Case{-1, kMore, kMore}, Case{5, kMore, kMore}, Case{12, kMore, kMore}, Case{12, kLess, kLess},
                   Case{40, kMore, kMore}, Case{40, kLess, kLead}, Case{40, kLittleMore, kLead},
                   Case{40, kMore, kLead, 1000}, Case{40, kLead + 1100, kLead + 1100, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.wantedAtBlock << " " << c.wanted << " " << c.lumpTolerance);
        DelayKeeper k = keeper();
        if (c.lumpTolerance > 0) k.lumpTolerance(c.lumpTolerance);
        if (c.wantedAtBlock < 0) k.wantLead(c.wanted);
        std::int32_t lead = 0;
        const BlockPlacement first = k.place(false, 0, 0, kBlock);
        lead += first.silenceFrames;
        int changes = 0;
        for (int i = 0; i < 80; ++i) {
            if (i == c.wantedAtBlock) k.wantLead(c.wanted);
            const BlockPlacement p = k.place(true, lead, 0, kBlock);
            lead += p.silenceFrames - p.skipFrames;
            if (p.silenceFrames + p.skipFrames > 0) ++changes;
        }
        EXPECT_EQ(lead, c.leadKept);
        EXPECT_EQ(k.lead(), c.leadKept);
        EXPECT_LE(changes, 1) << "in one go";
    }
}

// The read position can be off for a while after the start (an answer
// from a stall of it stays in the estimate for about 0.7 s): the start's
// lead is then set right by what only seemed off, and once the estimate is
// true the lead is found off the other way. Within the settling time it is
// set right again, when off by more than a little; after, only the
// tolerance counts.
TEST(DelayKeeper, TheStartsLeadIsSetRightAgainWhileItSettles) {
    struct Case {
        const char* what;
        std::int32_t bias;  // in the measured lead, until `trueFrom`
        int trueFrom;
        std::int32_t offAtEnd;
    };
    for (Case c :
         {Case{"found off again while settling", 550, 21, 0}, Case{"found off again by a lead that grew", -550, 21, 0},
          Case{"off by less than the settling tolerance", 300, 21, -300},
          Case{"found off only once settled, within the tolerance", 550, 45, -550}}) {
        SCOPED_TRACE(c.what);
        DelayKeeper k = keeper();
        k.place(false, 0, 0, kBlock);
        std::int32_t lead = kLead;
        int setRightAgainAt = 0;
        for (int block = 1; block <= 80; ++block) {
            const std::int32_t measured = lead + (block < c.trueFrom ? c.bias : 0) + (block % 3 - 1) * 40;
            const BlockPlacement p = k.place(true, measured, 0, kBlock);
            lead += p.silenceFrames - p.skipFrames;
            if (p.silenceFrames + p.skipFrames > 0 && block > 14) setRightAgainAt = block;
        }
        EXPECT_EQ(lead - kLead, c.offAtEnd);
        if (c.offAtEnd == 0) {
            EXPECT_EQ(setRightAgainAt, c.trueFrom + 4) << "as soon as every block since says so";
        }
    }
}

// After a hold-up, blocks come old and the output has played past them: the
// lead measured is what it was, so the delay is left as it is. A block
// played past all but less than two read steps goes out as silence in its
// own place (a server reading a step ahead could take its rest with the
// silence after it, and leave a moment of sound on its own after the gap);
// one with more left plays its rest, and the output drops its late part.
TEST(DelayKeeper, AfterAHoldUpTheSoundStartsAgainWithTwoReadStepsOrMore) {
    constexpr std::int32_t kUnknown = 0;
    const struct {
        std::int32_t readStep;
        std::int32_t lastRest;  // of the newest block, still to play when it is placed
        bool lastPlays;
    } cases[] = {
        {880, 1320, false}, {880, 1759, false},     {256, 511, false},     {256, 512, true},
        {256, 1320, true},  {kUnknown, 255, false}, {kUnknown, 256, true},
    };
    for (const auto& c : cases) {
        DelayKeeper k = keeper();
        k.readStep(c.readStep);
        start(k);
        for (int i = 0; i < 5; ++i) {
            const std::int32_t behind = (5 - i) * kBlock + kLead - c.lastRest;  // the backlog, oldest first
            const BlockPlacement p = k.place(true, kLead - behind, behind, kBlock);
            const bool plays = i == 4 && c.lastPlays;
            EXPECT_EQ(p.silenceFrames, plays ? 0 : kBlock) << "read step " << c.readStep << ", block " << i;
            EXPECT_EQ(p.skipFrames, plays ? 0 : kBlock) << "read step " << c.readStep << ", block " << i;
        }
        const BlockPlacement next = k.place(true, kLead, 0, kBlock);
        EXPECT_EQ(next.silenceFrames + next.skipFrames, 0) << "read step " << c.readStep;
    }
}

TEST(DelayKeeper, WanderingWithinTheToleranceChangesNothing) {
    DelayKeeper k = keeper();
    start(k);
    for (int i = 0; i < 200; ++i) {
        // The steps in which a server delivers, around the lead.
        const std::int32_t lead = kLead + (i % 7 - 3) * 200;
        const BlockPlacement p = k.place(true, lead, 0, kBlock);
        EXPECT_EQ(p.silenceFrames + p.skipFrames, 0) << i;
    }
}

// The first moments of a run are not measured: the output's read position
// is not known well yet, and what it seems to say then is left alone, even
// that the output has played past a block.
TEST(DelayKeeper, TheFirstBlocksOfARunAreLeftAlone) {
    DelayKeeper k = keeper();
    k.readStep(880);
    k.place(false, 0, 0, kBlock);
    for (int i = 0; i < 40; ++i) {
        const BlockPlacement p = k.place(true, i < 4 ? kLead - 20000 : kLead, 0, kBlock);
        EXPECT_EQ(p.silenceFrames + p.skipFrames, 0) << i;
    }
}

// Small blocks are looked at over the same times: eight 5 ms blocks stand
// for one of 40 ms, in the first moments left alone as at the trim.
TEST(DelayKeeper, SmallBlocksAreLookedAtOverTheSameTimes) {
    constexpr std::int32_t kSmall = 220;
    for (const std::int32_t scale : {1, 8}) {
        SCOPED_TRACE(scale);
        const std::int32_t block = kBlock / scale;
        DelayKeeper k(kLead, kTolerance, kLeast, kTrim, kSettle, scale);
        k.place(false, 0, 0, block);
        int changedAt = -1;
        // Every block's lead 10 ms short: the first moments leave it, and the
        // start's lead is set right at 14 blocks of 40 ms.
        for (int i = 1; i <= 20 * scale && changedAt < 0; ++i) {
            const BlockPlacement p = k.place(true, kLead - 440, 0, block);
            if (p.silenceFrames != 0 || p.skipFrames != 0) {
                EXPECT_EQ(p.silenceFrames, 440);
                changedAt = i;
            }
        }
        EXPECT_EQ(changedAt, 14 * scale);
    }
    static_assert(kBlock / 8 == kSmall);
}

// An output that reads 256-frame cycles at once, fed 176-frame blocks: a
// block's lead is higher or lower by where in a cycle it came, the same
// phase again after 16 blocks (64 ms). The start's lead is set from the
// tightest phase, which breaks the sound when short, and a lead short by
// more than the short trim is set right although the long trim is wider.
TEST(DelayKeeper, ShortBlocksOnACycledOutputAreSetByTheTightestPhase) {
    constexpr std::int32_t kSmall = 176, kScale = 10, kCycle = 256, kShortTrim = 44;
    struct Case {
        const char* name;
        std::int32_t tightest;  // the lead in the tightest phase, less the one wanted
        std::int32_t silence;   // put in at the trim
    };
    for (Case c : {Case{"short by more than the short trim", -100, 100}, Case{"short by less", -30, 0},
                   Case{"long by the cycle, within the trim", 130, 0}}) {
        SCOPED_TRACE(c.name);
        DelayKeeper k(kLead, kTolerance, kLeast, 4 * kTrim, kSettle, kScale);
        k.shortTrim(kShortTrim);
        k.place(false, 0, 0, kSmall);
        std::int32_t silence = 0;
        for (int i = 1; i <= 20 * kScale; ++i) {
            // Over the 16 phases the lead runs from the tightest up by most of a cycle.
            const std::int32_t phase = (i * kSmall) % (16 * kSmall) % kCycle;
            const BlockPlacement p = k.place(true, kLead + c.tightest + phase, 0, kSmall);
            silence += p.silenceFrames;
            EXPECT_EQ(p.skipFrames, 0) << i;
        }
        EXPECT_EQ(silence, c.silence);
    }
}

// Settled, a lead that stays short by more than the short tolerance in
// every 40 ms is put back, long before the tolerance: the margin would not
// cover the tightest phase. Short by less, it is left.
TEST(DelayKeeper, ALeadThatStaysShortOfTheShortToleranceIsPutBack) {
    constexpr std::int32_t kSmall = 176, kScale = 10, kShort = 88;
    for (const std::int32_t shortBy : {130, 60}) {
        SCOPED_TRACE(shortBy);
        DelayKeeper k(kLead, kTolerance, kLeast, 4 * kTrim, kSettle, kScale);
        k.shortTolerance(kShort);
        k.place(false, 0, 0, kSmall);
        for (int i = 1; i <= 40 * kScale; ++i) ASSERT_EQ(k.place(true, kLead, 0, kSmall).silenceFrames, 0) << i;
        // The silence put in stays queued ahead of every block after.
        std::int32_t silence = 0;
        for (int i = 0; i < 20 * kScale; ++i)
            silence += k.place(true, kLead - shortBy + silence, 0, kSmall).silenceFrames;
        EXPECT_EQ(silence, shortBy > kShort ? shortBy : 0);
    }
}

// Clocks apart: the lead shrinks (output faster) or grows (capture faster) a
// little each block, and is put back once it has moved past the tolerance.
TEST(DelayKeeper, ALeadThatMovedIsPutBack) {
    for (int direction : {-1, 1}) {
        SCOPED_TRACE(direction);
        DelayKeeper k = keeper();
        start(k);
        std::int32_t lead = kLead;
        int corrections = 0;
        for (int i = 0; i < 2000; ++i) {
            lead += direction * 4;
            const BlockPlacement p = k.place(true, lead, 0, kBlock);
            lead += p.silenceFrames - p.skipFrames;
            if (p.silenceFrames + p.skipFrames > 0) {
                ++corrections;
                EXPECT_EQ(direction < 0 ? p.skipFrames : p.silenceFrames, 0) << "put back the right way";
            }
            ASSERT_LE(std::abs(lead - kLead), kTolerance + 200) << "block " << i;
        }
        EXPECT_GE(corrections, 4);
    }
}

// Blocks delivered late (the next ones come in a burst, on time again)
// change nothing: they play as they can.
TEST(DelayKeeper, BlocksDeliveredLateChangeNothing) {
    DelayKeeper k = keeper();
    start(k);
    for (int i = 0; i < 200; ++i) {
        const bool late = i % 25 < 4;  // four in a row, now and then
        const BlockPlacement p = k.place(true, late ? kLead - 1500 : kLead, 0, kBlock);
        EXPECT_EQ(p.silenceFrames + p.skipFrames, 0) << i;
    }
}

// Captured sound the server lost: the blocks after it come late for good,
// and get the silence they lack, however much, once that has lasted. A
// lead that grew is put back the same way, the rest of a long skip in the
// next blocks.
TEST(DelayKeeper, ALeadThatStaysMovedIsPutBackInOneGo) {
    DelayKeeper k = keeper();
    start(k);
    BlockPlacement p{};
    int blocks = 0;
    // Until then each goes out as silence in its own place: the output has
    // played past it.
    for (; blocks < 20 && p.silenceFrames == p.skipFrames; ++blocks) p = k.place(true, kLead - 20000, 0, kBlock);
    EXPECT_GE(blocks, 3);
    EXPECT_EQ(p.silenceFrames, 20000);
    EXPECT_EQ(k.place(true, kLead, 0, kBlock).silenceFrames, 0);

    DelayKeeper g = keeper();
    start(g);
    p = {};
    blocks = 0;
    for (; blocks < 20 && p.skipFrames == 0; ++blocks) p = g.place(true, kLead + 5000, 0, kBlock);
    EXPECT_GE(blocks, 3);
    ASSERT_EQ(p.skipFrames, kBlock);
    std::int32_t skipped = p.skipFrames;
    while (skipped < 5000) {
        p = g.place(true, kLead + 5000 - skipped, 0, kBlock);
        ASSERT_GT(p.skipFrames, 0);
        skipped += p.skipFrames;
    }
    EXPECT_EQ(g.place(true, kLead + 5000 - skipped, 0, kBlock).skipFrames, 0) << "the skip ends once it is made";
}

// A server that stalls its output for a moment moves the lead by a little
// more than the tolerance, for good: put back as soon as every recent block
// agrees, long before the smoothed lead would.
TEST(DelayKeeper, ALeadMovedForGoodJustPastTheToleranceIsPutBackSoon) {
    for (int direction : {-1, 1}) {
        SCOPED_TRACE(direction);
        DelayKeeper k = keeper();
        start(k);
        const std::int32_t moved = direction * (kTolerance * 3 / 2);
        BlockPlacement p{};
        int blocks = 0;
        for (; blocks < 40 && p.silenceFrames + p.skipFrames == 0; ++blocks)
            p = k.place(true, kLead + moved, 0, kBlock);
        EXPECT_EQ(blocks, 5);
        EXPECT_EQ(direction < 0 ? p.silenceFrames : p.skipFrames, std::abs(moved));
    }
}

}  // namespace
