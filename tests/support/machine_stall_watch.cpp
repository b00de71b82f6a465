// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine_stall_watch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>

namespace kadrelo::test {
namespace {

std::int64_t nowMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

void StopTally::add(std::int64_t atUs, std::int64_t heldUs) {
    if (heldUs < kCountedUs) return;
    pipeWireLostUs_ += std::max<std::int64_t>(0, heldUs - kPipeWireCycleUs);
    recent_[next_] = {atUs, heldUs};
    next_ = (next_ + 1) % recent_.size();
    // A hold-up counts whole when it ended within the span.
    std::int64_t total = 0;
    for (const HoldUp& h : recent_) {
        if (h.heldUs > 0 && atUs - h.endUs < kSpanUs) total += h.heldUs;
    }
    mostUs_ = std::max(mostUs_, total);
}

MachineStallWatch::MachineStallWatch() : thread_([this] { watch(); }) {}

MachineStallWatch::~MachineStallWatch() {
    stopped_ = true;
    thread_.join();
}

void MachineStallWatch::watch() {
    // Above the sound servers' own real-time threads, so that only the
    // machine stopping can hold it up; it runs microseconds a millisecond.
    sched_param param{};
    param.sched_priority = std::min(90, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
    realTime_ = true;
    constexpr std::int64_t kNapUs = 1000;
    const timespec nap{0, kNapUs * 1000};
    StopTally tally;
    std::int64_t last = nowMicroseconds();
    while (!stopped_) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
        const std::int64_t now = nowMicroseconds();
        tally.add(now, now - last - kNapUs);
        mostUs_ = tally.mostUs();
        pipeWireLostUs_ = tally.pipeWireLostUs();
        last = now;
    }
}

}  // namespace kadrelo::test
