// SPDX-License-Identifier: GPL-3.0-or-later
// A real-time check that failed while the machine itself stopped is played
// again: for longer than a sound path's lead, no program's sound survives
// such a stop, and the try says nothing of the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>

namespace kadrelo::test {

// The whole machine stopping this long or longer within a quarter second
// (at once or in a burst) voids a failed try: the amplifier's lead is 40 ms,
// and a sound server reads ahead of its clock. A check whose server keeps
// what it lost of each stop (PipeWire's test microphone) passes all of that.
constexpr double kMachineStoppedMs = 20;
constexpr int kTries = 3;

// One try of a real-time check: its verdict, and the most the machine
// stopped meanwhile (see MachineStallWatch), or 0 where that cannot be told.
struct MachineTry {
    ::testing::AssertionResult result;
    double machineStoppedMs = 0;
};

// Runs `once` until a try passes, or fails without a machine stop of
// kMachineStoppedMs, or kTries tries have run. Each try played again is
// noted on stderr; the failure that stands names its try's stop, if any.
::testing::AssertionResult unlessMachineStopped(const std::function<MachineTry()>& once);

}  // namespace kadrelo::test
