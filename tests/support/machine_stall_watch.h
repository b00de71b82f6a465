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

// The most a watch was held up within any quarter second: hold-ups of
// 5 ms or more, added up (shorter ones are a timer's ordinary lateness).
// And what PipeWire's test microphone lost of them all: that server's
// virtual devices do not catch up after a stop, and the microphone's side
// of its graph (read in 10 ms fragments) lost about each stop less one
// graph cycle for good, while the loudspeaker's side caught up (measured
// with plain recorders: 6, 8, 15 and 25 ms stops lost 1, 3, 7 to 11 and 9 to
// 15 ms each).
class StopTally {
public:
    static constexpr std::int64_t kSpanUs = 250000;
    static constexpr std::int64_t kCountedUs = 5000;
    static constexpr std::int64_t kPipeWireCycleUs = 256 * 1000000 / 44000;

    // A wake-up at `atUs` that came `heldUs` after it was due.
    void add(std::int64_t atUs, std::int64_t heldUs);
    std::int64_t mostUs() const { return mostUs_; }
    std::int64_t pipeWireLostUs() const { return pipeWireLostUs_; }

private:
    struct HoldUp {
        std::int64_t endUs;
        std::int64_t heldUs;
    };
    // A quarter second holds fewer counted hold-ups than this.
    std::array<HoldUp, 64> recent_{};
    std::size_t next_ = 0;
    std::int64_t mostUs_ = 0;
    std::int64_t pipeWireLostUs_ = 0;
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
    // What PipeWire's test microphone lost of the stops so far, in ms (see StopTally).
    double pipeWireLostMs() const { return static_cast<double>(pipeWireLostUs_.load()) / 1000; }

private:
    void watch();

    std::atomic<bool> stopped_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<std::int64_t> mostUs_{0};
    std::atomic<std::int64_t> pipeWireLostUs_{0};
    std::thread thread_;
};

}  // namespace kadrelo::test
