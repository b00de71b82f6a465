// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_connection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "../realtime_priority.h"

namespace kadrelo::audio {
namespace {

// After a server that accepted the connection but never answered, further
// calls fail at once for this long, so that one user action (which lists
// and opens several devices) waits for one deadline, not for each call.
constexpr std::chrono::milliseconds kHoldOff{1000};
// Pauses between tries while the server is away: short at first, so that a
// restarted server is found at once, then no more than this, so that one
// that comes back after a long time is found within half a second. A try
// at a server that is not there costs next to nothing.
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{400};

}  // namespace

PulseConnection::PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    if (loop_ == nullptr) {
        logOnce("cannot start the PulseAudio main loop");
        return;
    }
    // The server thread fills the capture buffers and hands the output on:
    // it is on the road of every block, so it runs at the sound's priority.
    // Refused, it runs on as it is; the sound thread tells the user.
    Lock lock(*this);
    pa_mainloop_api_once(
        api(),
        [](pa_mainloop_api*, void*) {
            std::string why;
            raiseToRealtime(kSoundThreadPriority, why);
        },
        nullptr);
}

PulseConnection::~PulseConnection() {
    if (loop_ == nullptr) return;
    {
        Lock lock(*this);
        if (timer_ != nullptr) api()->time_free(timer_);
        timer_ = nullptr;
        listener_ = nullptr;
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseConnection::dropContext() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

pa_context* PulseConnection::context(Deadline deadline) {
    if (loop_ == nullptr) return nullptr;
    if (state_ == State::Ready) return context_;
    if (Clock::now() < holdOffUntil_) return nullptr;
    // A caller does not sit out the pause between tries: it tries now.
    if (state_ != State::Connecting) {
        pause_ = kFirstPause;
        startAttempt();
    }
    bool settled = wait([this] { return state_ != State::Connecting; }, deadline);
    if (state_ == State::Ready) return context_;
    if (!settled) {
        logOnce("the sound server does not answer");
        holdOffUntil_ = Clock::now() + kHoldOff;
        dropContext();
        retryLater();
    }
    return nullptr;
}

void PulseConnection::startAttempt() {
    dropContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kadrelo");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.kadrelo.Kadrelo");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "kadrelo");
    context_ = pa_context_new_with_proplist(api(), "Kadrelo", props);
    pa_proplist_free(props);
    if (context_ == nullptr) {
        logOnce("cannot create a PulseAudio context");
        retryLater();
        return;
    }
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->stateChanged(); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        logOnce(std::string("cannot connect to the sound server: ") + pa_strerror(pa_context_errno(context_)));
        dropContext();
        retryLater();
        return;
    }
    state_ = State::Connecting;
    // A server that takes the connection and never answers is given up
    // after one deadline, and tried again later.
    armTimer(kServerDeadline);
}

void PulseConnection::retryLater() {
    state_ = State::Retrying;
    armTimer(pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
}

void PulseConnection::stateChanged() {
    const pa_context_state_t s = pa_context_get_state(context_);
    if (s == PA_CONTEXT_READY) {
        state_ = State::Ready;
        if (timer_ != nullptr) api()->time_restart(timer_, nullptr);
        pause_ = kFirstPause;
        lastLogged_.clear();
        if (listener_ != nullptr) listener_->connected(context_);
    } else if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
        const bool wasReady = state_ == State::Ready;
        logOnce(wasReady
                    ? std::string("lost the connection to the sound server")
                    : std::string("cannot connect to the sound server: ") + pa_strerror(pa_context_errno(context_)));
        // The context is dropped at the next try, not inside its own callback.
        retryLater();
        if (wasReady && listener_ != nullptr) listener_->disconnected();
    }
    signal();
}

void PulseConnection::timerRang() {
    if (state_ == State::Connecting) {
        logOnce("the sound server does not answer");
        dropContext();
        retryLater();
        signal();
    } else if (state_ == State::Retrying) {
        startAttempt();
    }
}

void PulseConnection::armTimer(std::chrono::milliseconds after) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(after.count()) * 1000);
    if (timer_ == nullptr) {
        timer_ = api()->time_new(
            api(), &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<PulseConnection*>(self)->timerRang();
            },
            this);
    } else {
        api()->time_restart(timer_, &when);
    }
}

bool PulseConnection::wait(const std::function<bool()>& done, Deadline deadline) {
    if (done()) return true;
    auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return false;

    struct Alarm {
        PulseConnection* self;
        bool rang = false;
    } alarm{this};
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(remaining.count()));
    pa_time_event* event = api()->time_new(
        api(), &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* a = static_cast<Alarm*>(data);
            a->rang = true;
            a->self->signal();
        },
        &alarm);
    while (!done() && !alarm.rang) {
        pa_threaded_mainloop_wait(loop_);
    }
    api()->time_free(event);
    return done();
}

bool PulseConnection::finish(pa_operation* operation, Deadline deadline) {
    if (operation == nullptr) return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
    bool done = wait([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
    bool ok = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return ok;
}

void PulseConnection::logOnce(const std::string& what) {
    if (what == lastLogged_) return;
    lastLogged_ = what;
    std::fprintf(stderr, "kadrelo: %s\n", what.c_str());
}

}  // namespace kadrelo::audio
