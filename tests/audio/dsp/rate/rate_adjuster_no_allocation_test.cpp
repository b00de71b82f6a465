// SPDX-License-Identifier: GPL-3.0-or-later
// The rate adjuster runs on the sound thread: after its construction,
// neither engaging, nor processing, nor changing the speed may allocate.
// The resampling library allocates with malloc, so this binary replaces
// malloc and its kin to count what the current thread allocates while a
// check is armed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/dsp/rate/rate_adjuster.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {
thread_local bool armed = false;
thread_local long allocations = 0;
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    if (armed) ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (armed) ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    if (armed) ++allocations;
    return __libc_realloc(p, size);
}
}

namespace {

TEST(RateAdjusterPath, EngagesProcessesAndChangesSpeedWithoutAllocating) {
    kadrelo::audio::dsp::RateAdjuster adjuster(2, 44000);
    std::vector<std::int16_t> in(176 * 2, 1000);
    std::vector<std::int16_t> out(static_cast<std::size_t>(adjuster.outCapacity(176)) * 2);
    // A block's worth of work is counted: a plain, an engaging and an
    // engaged one at each speed, fast and slow, with time for it to apply.
    armed = true;
    for (int block = 0; block < 400; ++block) {
        if (block == 3) adjuster.engage();
        if (block % 50 == 0) adjuster.speed(block % 100 == 0 ? 1999 : -1999 + block);
        adjuster.process(in.data(), 176, out.data());
    }
    armed = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_NE(adjuster.currentPpm(), 0) << "the speeds were applied";
}

}  // namespace
