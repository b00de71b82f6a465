// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound_thread.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "audio/device/realtime_priority.h"

namespace kadrelo::app {
namespace {

// Calls one step function over and over on a dedicated thread, paced by a signal if a valid one is
// given, otherwise by absolute deadlines on the monotonic clock. start() launches run() and blocks
// until run() has tried to raise its own priority and published its thread id; only then does it
// read why_ and turn to the fallback. stop() sets the flag and joins, so step_ and wake_ change
// only while no thread runs.
constexpr long kNanosecondsPerSecond = 1'000'000'000;

// For a `by` that is not negative, one carry is enough: 0.9 s plus 200 ms gives 1,100,000,000 ns,
// which becomes 1 s and 100,000,000 ns.
timespec later(timespec t, std::chrono::nanoseconds by) {
    t.tv_nsec += static_cast<long>(by.count() % kNanosecondsPerSecond);
    t.tv_sec += static_cast<time_t>(by.count() / kNanosecondsPerSecond);
    if (t.tv_nsec >= kNanosecondsPerSecond) {
        t.tv_nsec -= kNanosecondsPerSecond;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

void SoundThread::start(std::function<void()> step, const kadrelo::audio::DoneSignal* wake) {
    if (running()) return;
    step_ = std::move(step);
    wake_ = wake != nullptr && wake->valid() ? wake : nullptr;  // without one, the period
    stopping_.store(false, std::memory_order_relaxed);
    // Without this reset a second start would find the old id and not wait.
    tid_.store(0, std::memory_order_relaxed);
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "kadrelo-sound");
    tid_.wait(0, std::memory_order_acquire);
    if (realTime()) return;
    std::string why = why_;
    if (fallback_) realTime_.store(fallback_(tid_.load(), kadrelo::audio::kSoundThreadPriority, why));
    if (!realTime() && !std::exchange(toldNoRealTime_, true)) {
        std::fprintf(stderr, "kadrelo: the sound runs without real-time priority (%s); a busy desktop may break it\n",
                     why.c_str());
    }
}

void SoundThread::stop() {
    if (!running()) return;
    stopping_.store(true, std::memory_order_release);
    // Raised after the flag is set, so that the woken loop sees it.
    if (wake_ != nullptr) wake_->raise();  // ends its sleep now
    thread_.join();
}

void SoundThread::run() {
    realTime_.store(kadrelo::audio::raiseToRealtime(kadrelo::audio::kSoundThreadPriority, why_),
                    std::memory_order_release);
    // Stored after realTime_ and why_: the release makes both visible to start() once it sees a
    // nonzero id.
    tid_.store(gettid(), std::memory_order_release);
    tid_.notify_one();
    // Each step is due a period after the one before, on the monotonic
    // clock, so that the steps keep their pace whatever each one costs.
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (!stopping_.load(std::memory_order_acquire)) {
        step_();
        if (wake_ != nullptr) {
            wake_->wait(kWakeFallback);
            continue;
        }
        due = later(due, period_);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // With a 4 ms period, a step due at 10 that ends at 17 moves the deadline from 14 to 17,
        // and the one after to 21.
        if (before(due, now)) due = now;  // held up: one step reads all that waits
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
    }
}

}  // namespace kadrelo::app
