// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/machine_stop_replay.h"

#include <cstdio>

namespace kadrelo::test {

::testing::AssertionResult unlessMachineStopped(const std::function<MachineTry()>& once) {
    // The loop has no end condition of its own: the last try always returns below, whether it
    // passes or fails.
    for (int tries = 1;; ++tries) {
        MachineTry t = once();
        // A pass counts even if the machine stopped during it.
        if (t.result) return t.result;
        // With a limit of 20 ms, a first failure with a 25 ms stop is played again, while one with
        // 19 ms stands.
        if (t.machineStoppedMs < kMachineStoppedMs || tries == kTries) {
            // Whoever reads a failure that stands should see whether the
            // machine held still for it.
            if (t.machineStoppedMs > 0) {
                char stop[96];
                std::snprintf(stop, sizeof stop, " (try %d; the machine stopped for %.1f ms meanwhile)", tries,
                              t.machineStoppedMs);
                // Appends to the message; the verdict remains a failure.
                t.result << stop;
            }
            return t.result;
        }
        std::fprintf(stderr,
                     "kadrelo test: the machine stopped for %.1f ms meanwhile (a real-time thread was held too), "
                     "and the check failed: %s; playing it again\n",
                     t.machineStoppedMs, t.result.message());
    }
}

}  // namespace kadrelo::test
