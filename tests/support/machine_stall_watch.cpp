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
    std::int64_t last = nowMicroseconds();
    while (!stopped_) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
        const std::int64_t now = nowMicroseconds();
        const std::int64_t held = now - last - kNapUs;
        if (held > longestUs_.load(std::memory_order_relaxed)) longestUs_ = held;
        last = now;
    }
}

}  // namespace kadrelo::test
