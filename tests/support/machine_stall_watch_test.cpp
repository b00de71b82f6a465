// SPDX-License-Identifier: GPL-3.0-or-later
// The watch sees a stop of its whole process, as it would a stop of the
// whole machine (a child holding one is stopped and continued), and adds up
// a burst of short stops as one.
#include "support/machine_stall_watch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(MachineStallWatch, SeesItsProcessStoppedForAsLongAsItWas) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        double stoppedMs = -1;
        {
            kadrelo::test::MachineStallWatch watch;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (watch.realTime()) {
                // Ready to be stopped; the parent continues it.
                raise(SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                stoppedMs = watch.mostStoppedMs();
            }
        }
        const bool written = write(pipeEnds[1], &stoppedMs, sizeof stoppedMs) == sizeof stoppedMs;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    int status = 0;
    // The child stops itself once its watch runs (or ends, without one).
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kill(child, SIGCONT);
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    double stoppedMs = 0;
    ASSERT_EQ(read(pipeEnds[0], &stoppedMs, sizeof stoppedMs), static_cast<ssize_t>(sizeof stoppedMs));
    close(pipeEnds[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (stoppedMs < 0) GTEST_SKIP() << "no real-time priority here, so the watch reports nothing";
    EXPECT_GE(stoppedMs, 140);
    EXPECT_LT(stoppedMs, 5000);
}

TEST(StopTally, AddsUpTheHoldUpsOfAQuarterSecondAndWhatPipeWireLostAndNoTimersLateness) {
    struct TallyCase {
        const char* what;
        std::vector<std::pair<std::int64_t, std::int64_t>> wakeUps;  // at, held (µs)
        std::int64_t mostUs;
        std::int64_t pipeWireLostUs;  // each hold-up less a 5818 µs cycle
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> late;
    for (std::int64_t at = 0; at < 1000000; at += 1100) late.emplace_back(at, 100);
    const std::vector<TallyCase> cases = {
        {"one stop", {{100000, 60000}}, 60000, 54182},
        {"a burst of stops, as a host pauses",
         {{100000, 12000}, {120000, 17000}, {140000, 11000}, {250000, 13000}},
         53000,
         29728},
        {"stops further apart than a quarter second",
         {{100000, 15000}, {400000, 15000}, {700000, 15000}},
         15000,
         27546},
        {"every wake-up a little late", late, 0, 0},
        {"hold-ups under 5 ms", {{100000, 4900}, {110000, 4900}, {120000, 4900}}, 0, 0},
        {"hold-ups shorter than a cycle", {{100000, 5500}, {400000, 5800}}, 5800, 0},
    };
    for (const TallyCase& c : cases) {
        SCOPED_TRACE(c.what);
        kadrelo::test::StopTally tally;
        for (const auto& [at, held] : c.wakeUps) tally.add(at, held);
        EXPECT_EQ(tally.mostUs(), c.mostUs);
        EXPECT_EQ(tally.pipeWireLostUs(), c.pipeWireLostUs);
    }
}

}  // namespace
