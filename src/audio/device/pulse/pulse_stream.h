// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the capture and playback streams.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>

#include "../wave_records.h"
#include "pulse_connection.h"

namespace kadrelo::audio {

struct StreamSetup {
    pa_stream_direction_t direction = PA_STREAM_PLAYBACK;
    const char* title = "";
    const std::string* device = nullptr;  // null: the server's default
    WAVEFORMATEX format{};
    pa_buffer_attr attr{};
    pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
    const pa_cvolume* volume = nullptr;
};

// Follows a stream's state on the server thread: wakes waiters, and marks
// the stream lost once the server has ended it (its device went away, or the
// server itself did). A lost stream never comes back.
class StreamLife {
public:
    explicit StreamLife(PulseConnection& connection) : connection_(connection) {}
    // With the lock held.
    void follow(pa_stream* stream);
    bool lost() const { return lost_.load(std::memory_order_acquire); }

private:
    void update(pa_stream* stream);

    PulseConnection& connection_;
    std::atomic<bool> lost_{false};
};

// With the lock held: a connected stream, or null and the result to report.
MMRESULT connectStream(PulseConnection& connection, const StreamSetup& setup, Deadline deadline, pa_stream*& stream);

// With the lock held: ends a stream made by connectStream.
void disconnectStream(pa_stream*& stream);

// With the lock held: runs a stream operation that reports success and
// waits for it; false on failure or when the deadline passes.
bool corkStream(PulseConnection& connection, pa_stream* stream, bool cork, Deadline deadline);
bool flushStream(PulseConnection& connection, pa_stream* stream, Deadline deadline);
bool updateTiming(PulseConnection& connection, pa_stream* stream, Deadline deadline);

pa_usec_t usecOfBytes(std::uint64_t bytes, const WAVEFORMATEX& format);
std::uint32_t bytesOfMs(std::uint32_t ms, const WAVEFORMATEX& format);

}  // namespace kadrelo::audio
