// SPDX-License-Identifier: GPL-3.0-or-later
// A failed try is played again only when the machine itself stopped while
// it played (three tries at most); a failure without such a stop stands,
// and names the stop its try saw.
#include "support/machine_stop_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MachineStopReplay, OnlyATryTheMachineStoppedIsPlayedAgain) {
    struct TryCase {
        const char* what;
        std::vector<double> stoppedMs;  // of each try
        std::vector<bool> passes;       // the check of each try
        std::size_t tries;
        bool passed;
        const char* said;  // in the failure that stands
    };
    const std::vector<TryCase> cases = {
        {"passed at once", {50}, {true}, 1, true, ""},
        {"failed, the machine running", {0}, {false}, 1, false, "the check failed"},
        {"failed, the machine stopped shorter than a lead can cover",
         {15},
         {false},
         1,
         false,
         "the check failed (try 1; the machine stopped for 15.0 ms meanwhile)"},
        {"failed while the machine stopped, then passed", {60, 0}, {false, true}, 2, true, ""},
        {"failed while the machine stopped, then failed with it running",
         {60, 0},
         {false, false},
         2,
         false,
         "the check failed"},
        {"failed three times while the machine stopped",
         {60, 60, 124.5, 60},
         {false, false, false, false},
         3,
         false,
         "the check failed (try 3; the machine stopped for 124.5 ms meanwhile)"},
    };
    for (const TryCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t tries = 0;
        const auto result = kadrelo::test::unlessMachineStopped([&] {
            const double stopped = c.stoppedMs.at(tries);
            const bool passes = c.passes.at(tries++);
            return kadrelo::test::MachineTry{
                passes ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the check failed", stopped};
        });
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(static_cast<bool>(result), c.passed);
        if (!c.passed) {
            EXPECT_EQ(std::string(result.message()), c.said);
        }
    }
}

}  // namespace
