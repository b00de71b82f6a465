// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that runs the pump's steps: it steps until stopped, a stop
// waits out the step under way, and it is real-time exactly when it says so.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/sound_thread.h"
#include "audio/device/realtime_priority.h"

using kadrelo::app::SoundThread;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool mayRaiseToRealtime() {
    rlimit limit{};
    return geteuid() == 0 ||
           (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= kadrelo::audio::kSoundThreadPriority);
}

TEST(SoundThread, StepsUntilStoppedAndNotAfter) {
    SoundThread thread(1ms);
    std::atomic<int> steps{0};
    thread.start([&] { ++steps; });
    EXPECT_TRUE(thread.running());
    ASSERT_TRUE(waitUntil([&] { return steps.load() >= 20; })) << "the steps go on";
    thread.stop();
    EXPECT_FALSE(thread.running());
    const int atStop = steps.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(steps.load(), atStop) << "no step after the stop";

    // Started again, with a step of its own.
    std::atomic<int> again{0};
    thread.start([&] { ++again; });
    ASSERT_TRUE(waitUntil([&] { return again.load() >= 5; }));
    thread.stop();
    EXPECT_EQ(steps.load(), atStop);
}

TEST(SoundThread, AStartWhileRunningKeepsTheStepItHas) {
    SoundThread thread(1ms);
    std::atomic<int> first{0}, second{0};
    thread.start([&] { ++first; });
    thread.start([&] { ++second; });
    ASSERT_TRUE(waitUntil([&] { return first.load() >= 5; }));
    thread.stop();
    EXPECT_EQ(second.load(), 0);
}

TEST(SoundThread, AStopWaitsOutTheStepUnderWay) {
    SoundThread thread(1ms);
    std::atomic<bool> inStep{false};
    std::atomic<int> steps{0};
    thread.start([&] {
        inStep = true;
        ++steps;
        std::this_thread::sleep_for(20ms);
        inStep = false;
    });
    ASSERT_TRUE(waitUntil([&] { return inStep.load(); }));
    thread.stop();
    EXPECT_FALSE(inStep.load()) << "the stop returned while a step ran";
}

// The thread runs under SCHED_FIFO exactly when it reports real-time
// priority, and gets it wherever the process may have it.
TEST(SoundThread, IsRealTimeExactlyWhenItSaysSo) {
    SoundThread thread(1ms);
    std::atomic<int> policy{-1};
    thread.start([&] { policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; });
    ASSERT_TRUE(waitUntil([&] { return policy.load() != -1; }));
    thread.stop();
    EXPECT_EQ(thread.realTime(), policy.load() == SCHED_FIFO);
    if (mayRaiseToRealtime()) {
        EXPECT_TRUE(thread.realTime()) << "the process may use real-time priority";
    }
}

}  // namespace
