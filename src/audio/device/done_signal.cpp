// SPDX-License-Identifier: GPL-3.0-or-later
#include "done_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace kadrelo::audio {

// Holds one eventfd descriptor per object, with -1 for no signal, so a failed eventfd or fcntl
// leaves an object that raise and wait skip. Raises add to a kernel counter that a successful wait
// reads back to zero, so a raise made before the wait is kept and several merge into one wake. A
// copy shares that counter: a wait on either lowers both.
DoneSignal DoneSignal::make() { return DoneSignal(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }

DoneSignal DoneSignal::copyOf(int fd) { return DoneSignal(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1); }

DoneSignal::~DoneSignal() {
    if (fd_ >= 0) close(fd_);
}

DoneSignal::DoneSignal(DoneSignal&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DoneSignal& DoneSignal::operator=(DoneSignal&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void DoneSignal::raise() const {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2 raises unread) only refuses: it is raised.
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

bool DoneSignal::wait(std::chrono::microseconds timeout) const {
    if (fd_ < 0) return false;
    std::uint64_t count = 0;
    // Takes a raise that is already pending without sleeping.
    if (read(fd_, &count, sizeof count) == sizeof count) return true;
    pollfd p{fd_, POLLIN, 0};
    // For example, 2500000 microseconds become 2 s and 500000000 ns.
    const timespec wait{static_cast<time_t>(timeout.count() / 1000000),
                        static_cast<long>(timeout.count() % 1000000) * 1000};
    int ready = 0;
    do {
        ready = ppoll(&p, 1, &wait, nullptr);
    } while (ready < 0 && errno == EINTR);
    // Another waiter may have emptied the counter since the poll; that counts as not raised.
    return ready > 0 && read(fd_, &count, sizeof count) == sizeof count;
}

}  // namespace kadrelo::audio
