// The queue of buffers that a device holds, in the order they were queued.
// Shared by the backends so that they keep the same promises: a queued header
// is not done; a device finishes buffers strictly in queue order; the done
// bit is the last thing the device writes (release), so a caller that sees
// it may use the buffer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "wave_records.h"

namespace kadrelo::audio {

class HeaderQueue {
public:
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
        bool empty() const { return queue_.head_ == nullptr; }
        std::size_t size() const;

    private:
        HeaderQueue& queue_;
        std::lock_guard<std::mutex> lock_;
    };

    bool empty();

private:
    std::mutex mutex_;
    WAVEHDR* head_ = nullptr;
    WAVEHDR* tail_ = nullptr;
};

}  // namespace kadrelo::audio
