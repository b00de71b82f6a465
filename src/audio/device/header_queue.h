// SPDX-License-Identifier: GPL-3.0-or-later
// The queue of buffers that a device holds, in the order they were queued.
// Shared by the backends so that they keep the same promises: a queued header
// is not done; a device finishes buffers strictly in queue order; the done
// bit is the last thing the device writes (release), so a caller that sees
// it may use the buffer's bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "done_signal.h"
#include "timing_trace.h"
#include "wave_records.h"

namespace kadrelo::audio {

class HeaderQueue {
public:
    // A queue given a signal raises it whenever it finishes a header (a
    // capture device opened with CALLBACK_EVENTFD).
    explicit HeaderQueue(DoneSignal done = {}) : done_(std::move(done)) {}

    // Appends a header: clears WHDR_DONE, sets WHDR_INQUEUE. No allocation.
    void push(WAVEHDR* header);

    // The following run with the queue locked by a Lock.
    class Lock {
    public:
        explicit Lock(HeaderQueue& queue) : queue_(queue), lock_(queue.mutex_) {}
        WAVEHDR* front() const { return queue_.head_; }
        // Marks the front header done and takes it off the queue.
        void finishFront();
        // Marks every queued header done, in order.
        void finishAll();
        // Records `size` bytes into the queued buffers in order, finishing
        // each one it fills; `fill(at, n)` writes n bytes at `at`. Returns
        // how many bytes found no buffer: the device drops them.
        template <class Fill>
        std::size_t record(std::size_t size, Fill&& fill);
        // Capture stopped inside the front buffer: it comes back done with
        // what it holds.
        void finishPartlyRecorded();
        bool empty() const { return queue_.head_ == nullptr; }
        std::size_t size() const;

    private:
        HeaderQueue& queue_;
        std::lock_guard<std::mutex> lock_;
    };

    bool empty();

private:
    std::mutex mutex_;
    const DoneSignal done_;
    WAVEHDR* head_ = nullptr;
    WAVEHDR* tail_ = nullptr;
};

template <class Fill>
std::size_t HeaderQueue::Lock::record(std::size_t size, Fill&& fill) {
    while (size > 0) {
        WAVEHDR* h = front();
        if (h == nullptr) break;
        const std::size_t n = std::min<std::size_t>(size, h->dwBufferLength - h->dwBytesRecorded);
        fill(h->lpData + h->dwBytesRecorded, n);
        size -= n;
        h->dwBytesRecorded += static_cast<std::uint32_t>(n);
        if (h->dwBytesRecorded == h->dwBufferLength) {
            trace::note(trace::Event::CaptureDone, h->dwBytesRecorded);
            finishFront();
        }
    }
    return size;
}

}  // namespace kadrelo::audio
