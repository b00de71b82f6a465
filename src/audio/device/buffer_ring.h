// SPDX-License-Identifier: GPL-3.0-or-later
// Equally sized buffers in one block of memory, each with its header: the
// ring that the capture device and the playback engine each drive. The
// memory and the headers stay where they are until released, as a device
// needs from prepare to unprepare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pcm_layout.h"
#include "wave_records.h"

namespace kadrelo::audio {

class BufferRing {
public:
    // `count` zero-filled buffers of `bytes` bytes, with fresh headers; a
    // total size beyond the signed 32-bit range raises std::overflow_error.
    void allocate(std::int32_t count, std::int32_t bytes) {
        const std::int32_t total = checkedProduct(count, bytes);
        headers_ = std::make_unique<WAVEHDR[]>(static_cast<std::size_t>(count));
        data_ = std::make_unique<char[]>(static_cast<std::size_t>(total));
        count_ = count;
        bytes_ = bytes;
        freshHeaders();
    }
    // Frees the memory; count() and bytes() still tell the last layout.
    void release() {
        headers_.reset();
        data_.reset();
    }
    bool allocated() const { return data_ != nullptr; }
    // Every header points at its buffer again, with no flags: for a device
    // opened anew over the same memory.
    void freshHeaders() {
        for (std::int32_t i = 0; i < count_; ++i) {
            WAVEHDR& h = header(i);
            h.lpData = data(i);
            h.dwBufferLength = static_cast<std::uint32_t>(bytes_);
            h.dwFlags = 0;
            h.dwLoops = 0;
        }
    }

    std::int32_t count() const { return count_; }
    std::int32_t bytes() const { return bytes_; }
    WAVEHDR& header(std::int32_t index) { return headers_[static_cast<std::size_t>(index)]; }
    const WAVEHDR& header(std::int32_t index) const { return headers_[static_cast<std::size_t>(index)]; }
    char* data(std::int32_t index) const {
        return data_.get() + static_cast<std::size_t>(index) * static_cast<std::size_t>(bytes_);
    }
    std::int32_t next(std::int32_t index) const { return index + 1 == count_ ? 0 : index + 1; }

private:
    std::unique_ptr<WAVEHDR[]> headers_;
    std::unique_ptr<char[]> data_;
    std::int32_t count_ = 0;
    std::int32_t bytes_ = 0;
};

}  // namespace kadrelo::audio
