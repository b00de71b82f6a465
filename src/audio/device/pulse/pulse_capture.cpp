// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_capture.h"

#include <algorithm>
#include <cstring>

#include "../timing_trace.h"
#include "pulse_stream.h"

namespace kadrelo::audio {
namespace {
// Sound arrives in fragments of this length: short enough to add little
// latency to a 40 ms buffer, long enough to keep the wake-ups few.
constexpr std::uint32_t kFragmentMs = 10;
// With small buffers: a 4 ms block's worth. Half of that added nothing
// the blocks could use (a block is whole only at its end), and took a
// quarter of the program's CPU in the client library's thread.
constexpr std::uint32_t kSmallFragmentMs = 4;
}  // namespace

MMRESULT PulseCapture::open(std::shared_ptr<PulseConnection> connection, const std::string* source,
                            const WAVEFORMATEX& format, const StreamOptions& options, DoneSignal done,
                            std::shared_ptr<CaptureLossCounts> losses, std::unique_ptr<InputStream>& stream) {
    const std::uint32_t fragmentMs = options.smallBuffers ? kSmallFragmentMs : kFragmentMs;
    PulseConnection::Lock lock(*connection);
    StreamSetup setup;
    setup.direction = PA_STREAM_RECORD;
    setup.title = "Kadrelo capture";
    setup.device = source;
    setup.format = format;
    setup.attr.maxlength = static_cast<std::uint32_t>(-1);
    setup.attr.tlength = static_cast<std::uint32_t>(-1);
    setup.attr.prebuf = static_cast<std::uint32_t>(-1);
    setup.attr.minreq = static_cast<std::uint32_t>(-1);
    setup.attr.fragsize = bytesOfMs(fragmentMs, format);
    // Never follow the chosen source elsewhere when it goes away: the
    // fallback may be a monitor, which would feed the loudspeaker back in.
    setup.flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    pa_stream* s = nullptr;
    MMRESULT result = connectStream(*connection, setup, Clock::now() + kServerDeadline, s);
    if (result != MMSYSERR_NOERROR) return result;
    stream.reset(new PulseCapture(std::move(connection), s, format, fragmentMs, std::move(done), std::move(losses)));
    return MMSYSERR_NOERROR;
}

PulseCapture::PulseCapture(std::shared_ptr<PulseConnection> connection, pa_stream* stream, const WAVEFORMATEX& format,
                           std::uint32_t fragmentMs, DoneSignal done, std::shared_ptr<CaptureLossCounts> losses)
    : connection_(std::move(connection)),
      stream_(stream),
      life_(*connection_),
      queue_(std::move(done)),
      format_(format),
      clock_(format.nSamplesPerSec),
      losses_(std::move(losses)) {
    life_.follow(stream_);
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    const std::uint32_t fragment = granted != nullptr ? granted->fragsize : bytesOfMs(fragmentMs, format_);
    fragmentFrames_ = fragment / format_.nBlockAlign;
    pa_stream_set_read_callback(
        stream_, [](pa_stream*, std::size_t, void* self) { static_cast<PulseCapture*>(self)->readAvailable(); }, this);
    pa_stream_set_overflow_callback(
        stream_,
        [](pa_stream*, void* self) {
            trace::note(trace::Event::CaptureFragment, -1, 2);
            auto* capture = static_cast<PulseCapture*>(self);
            capture->losses_->overflows.fetch_add(1, std::memory_order_relaxed);
            capture->clock_.lostSound();
        },
        this);
}

PulseCapture::~PulseCapture() {
    {
        PulseConnection::Lock lock(*connection_);
        disconnectStream(stream_);
    }
    HeaderQueue::Lock(queue_).finishAll();
}

MMRESULT PulseCapture::add(WAVEHDR* header) {
    queue_.push(header);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::start() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, false, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    clock_.running(true);
    return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::stop() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, true, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    clock_.running(false);
    // Everything sent before the cork was acknowledged has been delivered;
    // the buffer being filled is returned as it is.
    HeaderQueue::Lock(queue_).finishPartlyRecorded();
    return MMSYSERR_NOERROR;
}

MMRESULT PulseCapture::reset() {
    PulseConnection::Lock lock(*connection_);
    auto deadline = Clock::now() + kServerDeadline;
    // Stop and drop what the server still holds, so none of it lands in
    // buffers queued after the reset. Failures leave a dead stream, whose
    // buffers are returned all the same.
    if (corkStream(*connection_, stream_, true, deadline)) flushStream(*connection_, stream_, deadline);
    clock_.running(false);
    HeaderQueue::Lock(queue_).finishAll();
    return MMSYSERR_NOERROR;
}

void PulseCapture::readAvailable() {
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream_, &data, &size) < 0 || size == 0) return;
        deliver(static_cast<const std::uint8_t*>(data), size);
        pa_stream_drop(stream_);
    }
}

// Counted on from the deliveries by a fragment at most: a server that
// delivers a cycle in several fragments sends the first of them alone, and
// a count that ran on by a whole cycle would then go back.
std::uint64_t PulseCapture::capturedFrames() const { return clock_.estimate(Clock::now(), fragmentFrames_); }

void PulseCapture::deliver(const std::uint8_t* data, std::size_t size) {
    trace::note(trace::Event::CaptureFragment, static_cast<std::int64_t>(size), data == nullptr ? 1 : 0);
    const std::size_t dropped = HeaderQueue::Lock(queue_).record(size, [&](char* at, std::size_t n) {
        if (data != nullptr) {
            std::memcpy(at, data, n);
            data += n;
        } else {
            std::memset(at, 0, n);  // a hole in the server's stream: silence
        }
    });
    if (data == nullptr) losses_->holeFrames.fetch_add(size / format_.nBlockAlign, std::memory_order_relaxed);
    if (dropped > 0) losses_->droppedFrames.fetch_add(dropped / format_.nBlockAlign, std::memory_order_relaxed);
    // Sound that found no buffer was never captured, as far as the caller
    // can tell: what it reads next follows what it read before.
    clock_.delivered((size - dropped) / format_.nBlockAlign, Clock::now(), dropped / format_.nBlockAlign);
}

}  // namespace kadrelo::audio
