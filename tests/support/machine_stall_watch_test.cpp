// SPDX-License-Identifier: GPL-3.0-or-later
// The watch sees a stop of its whole process, as it would a stop of the
// whole machine: a child holding one is stopped and continued.
#include "support/machine_stall_watch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
                stoppedMs = watch.longestStallMs();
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

}  // namespace
