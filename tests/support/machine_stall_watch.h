// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when the machine itself stopped: a thread at real-time priority
// that wakes every millisecond and adds up the times it was held up. On a
// quiet machine nothing holds up such a thread for long, except the machine
// stopping as a whole (a virtual machine's host pausing it, at once or in a
// burst of short pauses): then every process stops, the sound server's clock
// jumps ahead on waking, and no program's lead can cover it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace kadrelo::test {

// The most a watch was held up within any quarter second, and in all: hold-ups
// of 5 ms or more, added up (shorter ones are a timer's ordinary lateness).
class StopTally {
public:
    static constexpr std::int64_t kSpanUs = 250000;
    static constexpr std::int64_t kCountedUs = 5000;

    // A wake-up at `atUs` that came `heldUs` after it was due.
    void add(std::int64_t atUs, std::int64_t heldUs);
    std::int64_t mostUs() const { return mostUs_; }
    std::int64_t totalUs() const { return totalUs_; }

private:
    struct HoldUp {
        std::int64_t endUs;
        std::int64_t heldUs;
    };
    // A quarter second holds fewer counted hold-ups than this.
    std::array<HoldUp, 64> recent_{};
    std::size_t next_ = 0;
    std::int64_t mostUs_ = 0;
    std::int64_t totalUs_ = 0;
};

class MachineStallWatch {
public:
    MachineStallWatch();
    ~MachineStallWatch();
    MachineStallWatch(const MachineStallWatch&) = delete;
    MachineStallWatch& operator=(const MachineStallWatch&) = delete;

    // Whether the watch got real-time priority; without it a long wake-up
    // may be only a busy machine, and the watch reports nothing.
    bool realTime() const { return realTime_.load(); }
    // The most the machine stopped within a quarter second so far, in ms
    // (see StopTally).
    double mostStoppedMs() const { return static_cast<double>(mostUs_.load()) / 1000; }
    // All the machine stopped so far, in ms.
    double totalStoppedMs() const { return static_cast<double>(totalUs_.load()) / 1000; }

private:
    void watch();

    std::atomic<bool> stopped_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<std::int64_t> mostUs_{0};
    std::atomic<std::int64_t> totalUs_{0};
    std::thread thread_;
};

}  // namespace kadrelo::test
