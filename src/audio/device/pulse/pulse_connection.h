// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to the PulseAudio server on a threaded main loop. The
// server thread runs the callbacks; callers that must wait for the server do
// so with a deadline, so a server that is gone or hung costs a bounded time.
//
// Once first asked for, the connection keeps itself up: when the server goes
// away (or was never there) the server thread tries again with a growing
// pause, never on the caller's time, and tells its listener when the
// connection is made and when it is lost.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace kadrelo::audio {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// How long one user action may wait for the server.
inline constexpr std::chrono::milliseconds kServerDeadline{1000};

class PulseConnection {
public:
    // Called on the server thread with the lock held.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void connected(pa_context* context) = 0;
        virtual void disconnected() = 0;
    };

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the main loop lock: needed for every libpulse call and for data
    // that the callbacks share.
    class Lock {
    public:
        explicit Lock(PulseConnection& c) : loop_(c.loop_) {
            if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held; set before the first context() call.
    void setListener(Listener* listener) { listener_ = listener; }

    // With the lock held: a ready context, connecting first when needed, or
    // null when the server cannot be reached before the deadline.
    pa_context* context(Deadline deadline);

    // With the lock held: waits until done() holds or the deadline passes.
    bool wait(const std::function<bool()>& done, Deadline deadline);
    // With the lock held: waits for an operation and drops it; false when it
    // did not finish in time (it is cancelled then).
    bool finish(pa_operation* operation, Deadline deadline);

    // Wakes waiters; called from callbacks.
    void signal() {
        if (loop_ != nullptr) pa_threaded_mainloop_signal(loop_, 0);
    }
    pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop_); }

    // Logs a server error on stderr once per distinct message.
    void logOnce(const std::string& what);

    bool running() const { return loop_ != nullptr; }

private:
    enum class State { Idle, Connecting, Ready, Retrying };

    // Server thread or caller, lock held.
    void startAttempt();
    void retryLater();
    void stateChanged();
    void timerRang();
    void armTimer(std::chrono::milliseconds after);
    void dropContext();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    State state_ = State::Idle;
    Listener* listener_ = nullptr;
    pa_time_event* timer_ = nullptr;
    std::chrono::milliseconds pause_{0};
    Clock::time_point holdOffUntil_{};
    std::string lastLogged_;
};

}  // namespace kadrelo::audio
