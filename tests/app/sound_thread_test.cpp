// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that runs the pump's steps: it steps until stopped, a stop
// waits out the step under way, and it is real-time exactly when it says so,
// by its own right or by asking (RealtimeKit, in the program).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/sound_thread.h"
#include "audio/device/done_signal.h"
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

// Without the right to real-time priority (a child process that gave it
// up), the thread asks the fallback to raise it, by its own thread id, and
// reports what the fallback says. First, while this process has one thread.
TEST(SoundThread, AThreadRefusedRealTimeAsksTheFallbackForItself) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(10);
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(11);
        std::atomic<pid_t> asked{0}, stepping{0};
        {
            SoundThread thread(1ms, [&](pid_t tid, int priority, std::string&) {
                asked = tid;
                return priority == kadrelo::audio::kSoundThreadPriority;
            });
            thread.start([&] { stepping = gettid(); });
            if (!waitUntil([&] { return stepping.load() != 0; })) _exit(12);
            thread.stop();
            if (asked.load() != stepping.load()) _exit(13);
            if (!thread.realTime()) _exit(14);
        }
        {
            SoundThread thread(1ms, [](pid_t, int, std::string& why) {
                why = "refused by the test";
                return false;
            });
            std::atomic<int> steps{0};
            thread.start([&] { ++steps; });
            if (!waitUntil([&] { return steps.load() >= 5; })) _exit(15);
            thread.stop();
            if (thread.realTime()) _exit(16);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: could not give up the right; 12: no step; 13: the fallback was asked "
                                         "for another thread; 14: its yes not reported; 15: no step after a no; 16: "
                                         "its no not reported";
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

// Given a signal, the thread steps once per raise (or fallback wake), not
// every period.
TEST(SoundThread, WithASignalItStepsWhenItIsRaised) {
    SoundThread thread(1ms);
    const auto signal = kadrelo::audio::DoneSignal::make();
    std::atomic<int> steps{0};
    thread.start([&] { ++steps; }, &signal);
    ASSERT_TRUE(waitUntil([&] { return steps.load() >= 1; })) << "a step at once";
    for (int raise = 0; raise < 5; ++raise) {
        const int before = steps.load();
        signal.raise();
        ASSERT_TRUE(waitUntil([&] { return steps.load() > before; })) << raise;
    }
    thread.stop();
    // Without raises only the fallback wakes it: 20 ms apart, not 1 ms.
    std::atomic<int> idle{0};
    thread.start([&] { ++idle; }, &signal);
    std::this_thread::sleep_for(100ms);
    thread.stop();
    EXPECT_LT(idle.load(), 20) << "it slept between steps";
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
