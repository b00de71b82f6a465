// SPDX-License-Identifier: GPL-3.0-or-later
// A signal that a capture device raises whenever it finishes a buffer, so
// that the thread carrying the sound can sleep until there is sound to take
// instead of looking every millisecond. An eventfd: the caller makes one and
// hands its descriptor to waveInOpen with CALLBACK_EVENTFD; the device keeps
// a copy of its own, so that a caller who closes theirs early costs nothing
// worse than a missed wake.
#pragma once

#include <chrono>

namespace kadrelo::audio {

class DoneSignal {
public:
    // No signal: raising it does nothing.
    DoneSignal() = default;
    // A new signal, not raised; not valid when the system had none to give.
    static DoneSignal make();
    // A copy of the caller's: the same signal, closed on its own. Not valid
    // when `fd` is no descriptor.
    static DoneSignal copyOf(int fd);
    ~DoneSignal();
    DoneSignal(DoneSignal&& other) noexcept;
    DoneSignal& operator=(DoneSignal&& other) noexcept;
    DoneSignal(const DoneSignal&) = delete;
    DoneSignal& operator=(const DoneSignal&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Never waits, never allocates; any thread.
    void raise() const;
    // Sleeps until the signal is raised or `timeout` has passed, and lowers
    // it: true when it was raised (once or more since the last wait).
    bool wait(std::chrono::microseconds timeout) const;

private:
    explicit DoneSignal(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kadrelo::audio
