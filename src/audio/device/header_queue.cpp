// SPDX-License-Identifier: GPL-3.0-or-later
#include "header_queue.h"

namespace kadrelo::audio {

// Chains the device's buffers through the headers' own lpNext, so the queue links headers but does
// not own them, and a header must stay alive while queued. push and empty take the mutex
// themselves, whereas the Lock methods rely on their Lock holding it, so a thread must not call
// push or empty while it has a Lock.
void HeaderQueue::push(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(mutex_);
    header->dwFlags.fetch_and(~WHDR_DONE, std::memory_order_relaxed);
    header->dwFlags.fetch_or(WHDR_INQUEUE, std::memory_order_relaxed);
    header->dwBytesRecorded = 0;
    header->lpNext = nullptr;
    if (tail_ != nullptr) {
        tail_->lpNext = header;
    } else {
        head_ = header;
    }
    tail_ = header;
}

bool HeaderQueue::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return head_ == nullptr;
}

std::size_t HeaderQueue::Lock::size() const {
    std::size_t n = 0;
    for (WAVEHDR* h = queue_.head_; h != nullptr; h = h->lpNext) ++n;
    return n;
}

void HeaderQueue::Lock::finishFront() {
    WAVEHDR* header = queue_.head_;
    if (header == nullptr) {
        return;
    }
    queue_.head_ = header->lpNext;
    if (queue_.head_ == nullptr) {
        queue_.tail_ = nullptr;
    }
    // Unlinked before the done bit is set: after that the caller may reuse the header.
    header->lpNext = nullptr;
    header->dwFlags.fetch_and(~WHDR_INQUEUE, std::memory_order_relaxed);
    header->dwFlags.fetch_or(WHDR_DONE, std::memory_order_release);
    queue_.done_.raise();
}

void HeaderQueue::Lock::finishAll() {
    while (queue_.head_ != nullptr) {
        finishFront();
    }
}

// An untouched front buffer stays queued for later sound.
void HeaderQueue::Lock::finishPartlyRecorded() {
    WAVEHDR* h = front();
    if (h != nullptr && h->dwBytesRecorded > 0) finishFront();
}

}  // namespace kadrelo::audio
