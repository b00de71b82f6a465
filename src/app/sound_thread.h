// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that carries the sound: it runs one step of the amplifier every
// period, at real-time priority where the system allows it, so that neither
// the window's painting nor the desktop's ordinary work holds a block up.
// It never waits for the GUI thread; the GUI thread waits for it only to
// start it (until it has tried to raise its own priority) and to stop it,
// which takes at most the step under way.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "audio/device/done_signal.h"

namespace kadrelo::app {

class SoundThread {
public:
    // Asked on the starting thread to raise the sound thread (its kernel
    // thread id) when the thread could not raise itself; false, and why,
    // when that fails too.
    using RaiseFallback = std::function<bool(pid_t tid, int priority, std::string& why)>;

    explicit SoundThread(std::chrono::microseconds period, RaiseFallback fallback = {})
        : period_(period), fallback_(std::move(fallback)) {}
    ~SoundThread() { stop(); }
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Calls `step` at once and then every period, on a thread of its own. A
    // step that overruns is followed by the next at once, not by a burst of
    // the ones it missed. Does nothing while running. When the thread cannot
    // raise itself, the fallback is asked here, while the steps begin.
    // Given `wake` (which must outlive the run), the thread sleeps between
    // steps until it is raised, and at most kWakeFallback, instead of for
    // the period: a step follows each captured block at once.
    void start(std::function<void()> step, const kadrelo::audio::DoneSignal* wake = nullptr);
    // The longest sleep waiting for `wake`: a device that went away raises
    // nothing, and the step notices it.
    static constexpr std::chrono::milliseconds kWakeFallback{20};
    // Ends the thread: when it returns, no step runs and none will.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Whether the thread runs at real-time priority.
    bool realTime() const { return realTime_.load(std::memory_order_acquire); }

private:
    void run();

    const std::chrono::microseconds period_;
    const RaiseFallback fallback_;
    std::function<void()> step_;
    const kadrelo::audio::DoneSignal* wake_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<pid_t> tid_{0};    // set by the thread once it tried to raise itself
    std::string why_;              // and why it could not
    bool toldNoRealTime_ = false;  // the user is told once, not at every start
    std::thread thread_;
};

}  // namespace kadrelo::app
