// SPDX-License-Identifier: GPL-3.0-or-later
// The pump runs WriteBytes and FeedBuffers (and through it the ring's Read)
// for every captured block; none of them may allocate. This binary replaces
// the global allocation functions to count what the current thread
// allocates while a check is armed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "audio/device/simulated/simulated_backend.h"
#include "audio/playback/cls_wave_out.h"
#include "audio/playback/i_wave_out_opus.h"
#include "support/scoped_backend.h"

// GCC pairs std::free with the operator new it inlines and warns, although
// the replaced operator new below takes its memory from std::malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool armed = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (armed) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(PumpPath, WritesReadsAndRefillsWithoutAllocating) {
    auto backend = std::make_shared<kadrelo::audio::SimulatedBackend>();
    backend->setOutputNames({"Speakers"});
    kadrelo::test::ScopedBackend installed(backend);
    {
        auto ring = std::make_shared<IWaveOut_Opus>();
        ring->ResetBuffer();
        clsWaveOut out;
        ASSERT_TRUE(out.OpenDevice(44000, 2, 2, 1760, 2, -1));
        out.Source(ring);
        out.Play();

        // Blocks of uneven size, so the ring wraps, runs dry and flows again,
        // and buffers go out short. The first ticks are not counted: the
        // simulated device's own bookkeeping grows to its size in them.
        std::vector<std::uint8_t> block(7040 + 3 * 4, 0x11);
        long counted = 0;
        for (int tick = 0; tick < 200; ++tick) {
            auto count =
                static_cast<std::int32_t>(tick % 5 == 4 ? 0 : block.size() - static_cast<std::size_t>(tick % 3) * 4);
            armed = tick >= 10;
            ring->WriteBytes(block.data(), count);
            out.FeedBuffers();
            armed = false;
            counted += allocations;
            allocations = 0;
            backend->playback()->finishNext();
        }
        EXPECT_EQ(counted, 0);
        EXPECT_EQ(out.State(), clsWaveOut::kPlaying);
    }
}

}  // namespace
