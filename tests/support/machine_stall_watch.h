// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when the machine itself stopped: a thread at real-time priority
// that wakes every millisecond and keeps the longest time it was held up.
// On a quiet machine nothing holds up such a thread for long, except the
// machine stopping as a whole (a virtual machine's host pausing it): then
// every process stops, the sound server's clock jumps ahead on waking, and
// no program's lead can cover it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace kadrelo::test {

class MachineStallWatch {
public:
    MachineStallWatch();
    ~MachineStallWatch();
    MachineStallWatch(const MachineStallWatch&) = delete;
    MachineStallWatch& operator=(const MachineStallWatch&) = delete;

    // Whether the watch got real-time priority; without it a long wake-up
    // may be only a busy machine, and the watch reports nothing.
    bool realTime() const { return realTime_.load(); }
    // The longest time the watch was held up beyond its nap, in ms, so far.
    double longestStallMs() const { return static_cast<double>(longestUs_.load()) / 1000; }

private:
    void watch();

    std::atomic<bool> stopped_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<std::int64_t> longestUs_{0};
    std::thread thread_;
};

}  // namespace kadrelo::test
