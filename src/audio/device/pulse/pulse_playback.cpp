#include "pulse_playback.h"

#include <algorithm>

#include "pulse_stream.h"

namespace kadrelo::audio {
namespace {

// The read position is asked for when the front buffer is due, foreseen
// from the last answer (the server reads on at the stream's rate): about one
// round trip per buffer. A look that finds the server not there yet (it
// reads in chunks) looks again after at least the floor; the ceiling bounds
// the wait on a stalled stream.
constexpr pa_usec_t kLookFloorUsec = 4000;
constexpr pa_usec_t kLookCeilingUsec = 50000;
// The server sizes its own read-ahead from these: asking for 60 ms in 10 ms
// steps gives a sink latency of about 20 ms. That read-ahead is what lets a
// buffer count as played a little before the next block arrives to refill
// it; much less, and the refill keeps missing by a hair and the stream runs
// dry every other block.
constexpr std::uint32_t kTargetMs = 60;
constexpr std::uint32_t kRequestMs = 10;
// A buffer with another queued behind it is handed back this much before the
// server has read all of it (its bytes were copied at the write). A caller
// that refills only when its next block arrives then always has this much
// sound queued ahead of the server, whatever the phase between its blocks and
// the server's reads; without it, an unlucky phase leaves almost nothing, and
// the smallest delay of the program is an audible gap. The last queued buffer
// still counts as done only when read, so the end of a sound is never cut.
constexpr std::uint32_t kEarlyMs = 30;

pa_volume_t level(std::uint32_t value) {
    value &= 0xFFFFu;
    // Full level is exactly the server's normal volume, so samples pass unchanged.
    if (value == 0xFFFFu) return PA_VOLUME_NORM;
    return pa_sw_volume_from_linear(static_cast<double>(value) / 65535.0);
}

pa_cvolume toVolume(std::uint32_t word, std::uint8_t channels) {
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = channels;
    volume.values[0] = level(word);
    for (std::uint8_t c = 1; c < channels; ++c) {
        volume.values[c] = level(c == 1 ? word >> 16 : word);
    }
    return volume;
}

}  // namespace

MMRESULT PulsePlayback::open(std::shared_ptr<PulseConnection> connection, const std::string* sink,
                             const WAVEFORMATEX& format, std::atomic<std::uint64_t>& underflows,
                             std::unique_ptr<OutputStream>& stream) {
    PulseConnection::Lock lock(*connection);
    pa_cvolume volume = toVolume(0xFFFFFFFFu, static_cast<std::uint8_t>(format.nChannels));
    StreamSetup setup;
    setup.direction = PA_STREAM_PLAYBACK;
    setup.title = "Kadrelo playback";
    setup.device = sink;
    setup.format = format;
    setup.attr.maxlength = static_cast<std::uint32_t>(-1);
    setup.attr.tlength = bytesOfMs(kTargetMs, format);
    setup.attr.minreq = bytesOfMs(kRequestMs, format);
    // Start on the first frame: a larger prebuffer than the caller's queued
    // buffers would keep the stream from ever starting or recovering.
    setup.attr.prebuf = format.nBlockAlign;
    setup.attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (sink != nullptr) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    setup.flags = flags;
    setup.volume = &volume;
    pa_stream* s = nullptr;
    MMRESULT result = connectStream(*connection, setup, Clock::now() + kServerDeadline, s);
    if (result != MMSYSERR_NOERROR) return result;
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s);
    const std::int64_t target = granted != nullptr ? granted->tlength : setup.attr.tlength;
    stream.reset(new PulsePlayback(std::move(connection), s, format, underflows, target));
    return MMSYSERR_NOERROR;
}

PulsePlayback::PulsePlayback(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                             const WAVEFORMATEX& format, std::atomic<std::uint64_t>& underflows,
                             std::int64_t target)
    : connection_(std::move(connection)),
      stream_(stream),
      life_(*connection_),
      format_(format),
      underflows_(underflows),
      target_(target) {
    life_.follow(stream_);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulsePlayback*>(self)->ranDry(); }, this);
}

PulsePlayback::~PulsePlayback() {
    {
        PulseConnection::Lock lock(*connection_);
        if (timingRequest_ != nullptr) {
            pa_operation_cancel(timingRequest_);
            pa_operation_unref(timingRequest_);
            timingRequest_ = nullptr;
        }
        if (pollEvent_ != nullptr) connection_->api()->time_free(pollEvent_);
        disconnectStream(stream_);
    }
    HeaderQueue::Lock(queue_).finishAll();
}

MMRESULT PulsePlayback::write(WAVEHDR* header) {
    PulseConnection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return MMSYSERR_ERROR;
    if (pa_stream_write(stream_, header->lpData, header->dwBufferLength, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return MMSYSERR_ERROR;
    }
    written_ += header->dwBufferLength;
    dry_ = false;
    header->reserved = static_cast<std::uintptr_t>(written_);
    queue_.push(header);
    // The front buffer may now be due sooner: one with another behind it is
    // handed back early.
    if (timingRequest_ == nullptr) scheduleLook();
    return MMSYSERR_NOERROR;
}

MMRESULT PulsePlayback::pause() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, true, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    paused_ = true;
    return MMSYSERR_NOERROR;
}

MMRESULT PulsePlayback::restart() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, false, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    paused_ = false;
    scheduleLook();
    return MMSYSERR_NOERROR;
}

MMRESULT PulsePlayback::reset() {
    PulseConnection::Lock lock(*connection_);
    if (timingRequest_ != nullptr) {
        pa_operation_cancel(timingRequest_);
        pa_operation_unref(timingRequest_);
        timingRequest_ = nullptr;
    }
    auto deadline = Clock::now() + kServerDeadline;
    // After a flush the server writes on where it reads, so the new run
    // starts at its write position.
    if (flushStream(*connection_, stream_, deadline) && updateTiming(*connection_, stream_, deadline)) {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (info != nullptr) {
            base_ = info->write_index_corrupt ? info->read_index : info->write_index;
        }
    } else {
        base_ = written_;
    }
    written_ = base_;
    readIndex_ = base_;
    readAt_ = Clock::now();
    drained_ = base_;
    dry_ = false;
    HeaderQueue::Lock(queue_).finishAll();
    return MMSYSERR_NOERROR;
}

std::uint32_t PulsePlayback::volume() {
    PulseConnection::Lock lock(*connection_);
    return volume_;
}

MMRESULT PulsePlayback::setVolume(std::uint32_t word) {
    PulseConnection::Lock lock(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return MMSYSERR_ERROR;
    pa_cvolume volume = toVolume(word, static_cast<std::uint8_t>(format_.nChannels));
    // Our own stream's volume only; the sink's volume is the user's.
    pa_operation* op = pa_context_set_sink_input_volume(pa_stream_get_context(stream_), pa_stream_get_index(stream_),
                                                        &volume, nullptr, nullptr);
    if (op == nullptr) return MMSYSERR_ERROR;
    pa_operation_unref(op);
    volume_ = word;
    return MMSYSERR_NOERROR;
}

std::uint64_t PulsePlayback::playedFrames() {
    PulseConnection::Lock lock(*connection_);
    std::int64_t read = std::max(std::min(readIndex_, written_), drained_);
    return read > base_ ? static_cast<std::uint64_t>(read - base_) / format_.nBlockAlign : 0;
}

void PulsePlayback::ranDry() {
    underflows_.fetch_add(1, std::memory_order_relaxed);
    dry_ = true;
    takeTiming();
    if (!pollArmed_ && timingRequest_ == nullptr) scheduleLook();
}

void PulsePlayback::scheduleLook() {
    if (paused_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    std::int64_t due = 0;
    {
        HeaderQueue::Lock queue(queue_);
        const WAVEHDR* front = queue.front();
        if (front == nullptr) return;
        due = static_cast<std::int64_t>(front->reserved);
        if (front->lpNext != nullptr) due -= bytesOfMs(kEarlyMs, format_);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - readAt_).count();
    const std::int64_t estimate =
        std::min(written_, readIndex_ + static_cast<std::int64_t>(elapsed) * format_.nAvgBytesPerSec / 1000000);
    const pa_usec_t wait = due > estimate ? usecOfBytes(static_cast<std::uint64_t>(due - estimate), format_) : 0;
    armLook(std::clamp(wait, kLookFloorUsec, kLookCeilingUsec));
}

void PulsePlayback::armLook(pa_usec_t wait) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, wait);
    pa_mainloop_api* api = connection_->api();
    if (pollEvent_ == nullptr) {
        pollEvent_ = api->time_new(
            api, &when, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<PulsePlayback*>(self)->look();
            },
            this);
    } else {
        api->time_restart(pollEvent_, &when);
    }
    pollArmed_ = true;
}

void PulsePlayback::look() {
    pollArmed_ = false;
    if (paused_ || queue_.empty() || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (timingRequest_ != nullptr) return;  // its answer schedules the next look
    timingRequest_ = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* self) {
            auto* p = static_cast<PulsePlayback*>(self);
            if (p->timingRequest_ != nullptr) {
                pa_operation_unref(p->timingRequest_);
                p->timingRequest_ = nullptr;
            }
            if (success) p->takeTiming();
            p->scheduleLook();
        },
        this);
    if (timingRequest_ == nullptr) armLook(kLookFloorUsec);
}

void PulsePlayback::takeTiming() {
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (info != nullptr && !info->read_index_corrupt) {
        readIndex_ = info->read_index;
        readAt_ = Clock::now();
    }
    const std::int64_t early = bytesOfMs(kEarlyMs, format_);
    // A server that ran dry with less than its own target left has played
    // all it will of it: one that plays whole periods only (PipeWire) keeps
    // the last part of one until more comes, and its read position never
    // reaches the end. Everything written then counts as played, or the last
    // buffer of a sound would never come back. (PipeWire also reports an
    // underflow with far more queued when its graph changes, as another
    // client comes or goes; that one is not taken as running dry.)
    if (dry_ && written_ - readIndex_ < target_) drained_ = written_;
    HeaderQueue::Lock queue(queue_);
    for (WAVEHDR* front = queue.front(); front != nullptr; front = queue.front()) {
        const auto end = static_cast<std::int64_t>(front->reserved);
        const bool read = end <= std::max(readIndex_, drained_);
        const bool nearlyRead = front->lpNext != nullptr && end <= readIndex_ + early;
        if (!read && !nearlyRead) break;
        queue.finishFront();
    }
}

}  // namespace kadrelo::audio
