// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that carries the sound: it runs one step of the amplifier every
// period, at real-time priority where the system allows it, so that neither
// the window's painting nor the desktop's ordinary work holds a block up.
// It never waits for the GUI thread; the GUI thread waits for it only to
// stop it, which takes at most the step under way.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kadrelo::app {

class SoundThread {
public:
    explicit SoundThread(std::chrono::microseconds period) : period_(period) {}
    ~SoundThread() { stop(); }
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Calls `step` at once and then every period, on a thread of its own.
    // A step that overruns is followed by the next at once, not by a burst
    // of the ones it missed. Does nothing while running.
    void start(std::function<void()> step);
    // Ends the thread: when it returns, no step runs and none will.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Whether the thread runs at real-time priority; known once its first
    // step has run.
    bool realTime() const { return realTime_.load(std::memory_order_acquire); }

private:
    void run();

    const std::chrono::microseconds period_;
    std::function<void()> step_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<bool> toldNoRealTime_{false};  // the user is told once, not at every start
    std::thread thread_;
};

}  // namespace kadrelo::app
