// SPDX-License-Identifier: GPL-3.0-or-later
// The signal a capture device raises: raised once or many times, it wakes
// one wait; a copy is the same signal; a wait with none raised times out.
#include "audio/device/done_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kadrelo::audio::DoneSignal;
using namespace std::chrono_literals;

namespace {

TEST(DoneSignal, ARaiseWakesOneWaitAndACopyIsTheSameSignal) {
    const DoneSignal signal = DoneSignal::make();
    ASSERT_TRUE(signal.valid());
    EXPECT_FALSE(signal.wait(0us));
    signal.raise();
    signal.raise();
    EXPECT_TRUE(signal.wait(0us));
    EXPECT_FALSE(signal.wait(1ms)) << "lowered by the wait that saw it";

    {
        const DoneSignal copy = DoneSignal::copyOf(signal.fd());
        ASSERT_TRUE(copy.valid());
        EXPECT_NE(copy.fd(), signal.fd());
        copy.raise();
    }
    EXPECT_TRUE(signal.wait(0us)) << "raised through the copy, which is closed now";
    EXPECT_TRUE(signal.valid());

    EXPECT_FALSE(DoneSignal::copyOf(-1).valid());
    const DoneSignal none;
    none.raise();
    EXPECT_FALSE(none.wait(1ms));
}

TEST(DoneSignal, AWaitingThreadWakesWhenAnotherRaisesIt) {
    const DoneSignal signal = DoneSignal::make();
    std::thread raiser([&] {
        std::this_thread::sleep_for(20ms);
        signal.raise();
    });
    EXPECT_TRUE(signal.wait(60s)) << "a wait that runs out says false";
    raiser.join();
}

}  // namespace
