// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "../timing_trace.h"
#include "pulse_stream.h"

namespace kadrelo::audio {
namespace {

// What the server keeps buffered for the stream: on PulseAudio this sizes
// the sink's own read-ahead (about 20 ms), on PipeWire the buffering that
// pipewire-pulse keeps out of the read position. Each adds to the latency,
// but less is fragile: at 30 ms the PulseAudio sink ran dry under a busy
// core, and at 40 ms PipeWire now and then lost a period of the sound.
constexpr std::uint32_t kTargetMs = 60;
constexpr std::uint32_t kRequestMs = 10;
// With small buffers, for blocks of a few milliseconds: a target of 10 ms
// is what a plain low-latency pipe asks for.
constexpr std::uint32_t kSmallTargetMs = 10;
constexpr std::uint32_t kSmallRequestMs = 2;

// A buffer with another queued behind it comes back at once: its bytes were
// copied at the write, and a caller that refills on its own clock (the
// amplifier writes one buffer per captured block) needs one back at each of
// its writes, whatever the phase between its clock and the server's reads.
// It stays only while the server holds more than kMostAheadMs of the stream
// up to the buffer's end, which bounds the sound in flight for a caller
// that always has more to write. The last queued buffer counts as done only
// when read, so the end of a sound is never cut.
constexpr std::uint32_t kMostAheadMs = 60;
constexpr std::uint32_t kSmallMostAheadMs = 15;

// The read position is asked for (a round trip) when the last queued buffer
// is foreseen to be read, from the last answer and the stream's rate; a look
// that finds the server not there yet (it reads in chunks) looks again after
// at least the floor, which is also the least time between a write and a
// hand-back. The answer is renewed at least every kFreshUsec, so that the
// foresight follows the server's clock; a stream that keeps time asks about
// every kKeepTimeFreshUsec, for the ring of answers its position follows (see
// followLowestLine).
constexpr pa_usec_t kLookFloorUsec = 4000;
// With small buffers, 2 ms: half a block.
constexpr pa_usec_t kSmallLookFloorUsec = 2000;
constexpr pa_usec_t kLookCeilingUsec = 50000;
constexpr pa_usec_t kFreshUsec = 1000000;
constexpr pa_usec_t kKeepTimeFreshUsec = 100000;
// Asked at a fixed spacing, the answers would find the server's chunks (20 ms
// on a PulseAudio null sink, a graph cycle on PipeWire) always at the same
// phase, and the line they give would stand off by as much as a chunk for
// the whole run. The spacing varies by up to kAskSpreadUsec instead, so that
// the ring of answers holds every phase. Until the ring is full (the start
// of a run) it asks more often, so that the line is sound within a second.
constexpr pa_usec_t kAskSpreadUsec = 23000;
// PipeWire plays whole graph cycles only, and a sound shorter than what is
// left of one waits for more, unread: a read position that stands still
// this long with sound written ahead of it (four cycles of 1024 frames and
// more) is asked to play out what it holds.
constexpr pa_usec_t kStandStillUsec = 100000;
constexpr pa_usec_t kFillingFreshUsec = 30000;

// The n-th answer's wait before the next ask: spread evenly over the phases
// by the golden ratio's steps.
std::chrono::microseconds askSpacing(std::uint64_t n, bool filling) {
    const double phase = std::fmod(static_cast<double>(n) * 0.6180339887498949, 1.0);
    return std::chrono::microseconds((filling ? kFillingFreshUsec : kKeepTimeFreshUsec) - kAskSpreadUsec / 2 +
                                     static_cast<pa_usec_t>(phase * kAskSpreadUsec));
}
// How far below the middle of the recent answers one may lie and still be
// taken for the server reading in chunks: more than a chunk, less than a
// stall.
constexpr std::uint32_t kOutlierMs = 25;

// Whether the server runs a graph that reads its streams a cycle at a time:
// PipeWire's PulseAudio front end says so in its name.
bool readsInCycles(PulseConnection& connection, Clock::time_point deadline) {
    pa_context* context = connection.context(deadline);
    if (context == nullptr) return false;
    bool cycles = false;
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* d) {
            if (info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire")) {
                *static_cast<bool*>(d) = true;
            }
        },
        &cycles);
    return connection.finish(op, deadline) && cycles;
}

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
                             const WAVEFORMATEX& format, const StreamOptions& options,
                             std::atomic<std::uint64_t>& underflows, std::unique_ptr<OutputStream>& stream) {
    const bool keepTime = options.keepTime;
    const bool small = options.smallBuffers;
    PulseConnection::Lock lock(*connection);
    pa_cvolume volume = toVolume(0xFFFFFFFFu, static_cast<std::uint8_t>(format.nChannels));
    StreamSetup setup;
    setup.direction = PA_STREAM_PLAYBACK;
    setup.title = "Kadrelo playback";
    setup.device = sink;
    setup.format = format;
    setup.attr.maxlength = static_cast<std::uint32_t>(-1);
    setup.attr.tlength = bytesOfMs(small ? kSmallTargetMs : kTargetMs, format);
    setup.attr.minreq = bytesOfMs(small ? kSmallRequestMs : kRequestMs, format);
    // Start on the first frame: a larger prebuffer than the caller's queued
    // buffers would keep the stream from ever starting or recovering. None
    // at all keeps time: the server then never stops the stream on its own,
    // but neither starts it, which the first write does.
    setup.attr.prebuf = keepTime ? 0 : format.nBlockAlign;
    setup.attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (keepTime) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (sink != nullptr) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    setup.flags = flags;
    setup.volume = &volume;
    pa_stream* s = nullptr;
    const Clock::time_point deadline = Clock::now() + kServerDeadline;
    MMRESULT result = connectStream(*connection, setup, deadline, s);
    if (result != MMSYSERR_NOERROR) return result;
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s);
    const std::int64_t target = granted != nullptr ? granted->tlength : setup.attr.tlength;
    const bool cycles = keepTime && readsInCycles(*connection, deadline);
    stream.reset(new PulsePlayback(std::move(connection), s, format, keepTime, small, cycles, underflows, target));
    return MMSYSERR_NOERROR;
}

PulsePlayback::PulsePlayback(std::shared_ptr<PulseConnection> connection, pa_stream* stream, const WAVEFORMATEX& format,
                             bool keepTime, bool small, bool cycles, std::atomic<std::uint64_t>& underflows,
                             std::int64_t target)
    : connection_(std::move(connection)),
      stream_(stream),
      life_(*connection_),
      format_(format),
      keepTime_(keepTime),
      mostAheadMs_(small ? kSmallMostAheadMs : kMostAheadMs),
      lookFloorUsec_(small ? kSmallLookFloorUsec : kLookFloorUsec),
      underflows_(underflows),
      target_(target),
      readSteps_(format.nBlockAlign, cycles) {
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
        if (wakeEvent_ != nullptr) connection_->api()->time_free(wakeEvent_);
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
    const Clock::time_point now = Clock::now();
    if (waiting()) {
        // The first sound starts the stream; the server learns of it after
        // the bytes, and nothing here waits for its answer.
        if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
        started_ = true;
        anchor(written_, now);
    } else if (!keepTime_ && estimatedRead(now) >= written_) {
        anchor(written_, now);  // a stream with nothing left to read starts reading again now
        movedAt_ = now;
    }
    written_ += header->dwBufferLength;
    dry_ = false;
    header->reserved = static_cast<std::uintptr_t>(written_);
    trace::note(trace::Event::OutputWrite, written_ - base_, estimatedRead(now) - base_);
    queue_.push(header);
    finishDue();
    return MMSYSERR_NOERROR;
}

MMRESULT PulsePlayback::pause() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, true, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    anchor(estimatedRead(Clock::now()), Clock::now());  // the position stands still
    paused_ = true;
    return MMSYSERR_NOERROR;
}

MMRESULT PulsePlayback::restart() {
    PulseConnection::Lock lock(*connection_);
    if (!corkStream(*connection_, stream_, false, Clock::now() + kServerDeadline)) return MMSYSERR_ERROR;
    paused_ = false;
    readSteps_.restart();
    anchor(anchorIndex_, Clock::now());  // and goes on from where it stood
    finishDue();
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
    // A stream that keeps time stands still until its next write.
    if (keepTime_ && started_) {
        started_ = !corkStream(*connection_, stream_, true, deadline);
    }
    written_ = base_;
    readIndex_ = base_;
    readAt_ = Clock::now();
    anchorIndex_ = base_;
    anchorAt_ = readAt_;
    movedAt_ = readAt_;
    position_ = base_;
    drained_ = base_;
    dry_ = false;
    answerCount_ = 0;
    readSteps_.clear();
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
    // The server reads in chunks, so an answer may fall short of the
    // estimate before it; the position never goes back.
    const std::int64_t read = std::max({estimatedRead(Clock::now()), drained_, position_});
    position_ = read;
    return read > base_ ? static_cast<std::uint64_t>(read - base_) / format_.nBlockAlign : 0;
}

void PulsePlayback::ranDry() {
    trace::note(trace::Event::OutputUnderflow, written_ - base_, readIndex_ - base_);
    underflows_.fetch_add(1, std::memory_order_relaxed);
    dry_ = true;
    // The timing held is as old as the last answer: ask for the present one.
    if (timingRequest_ == nullptr) arm(Clock::now(), true);
}

// Between answers the server reads on at the stream's rate (paused, or not
// started yet, not at all), and never past what was written, unless the
// stream keeps time: then it reads silence on.
std::int64_t PulsePlayback::estimatedRead(Clock::time_point now) const {
    const bool still = paused_ || waiting();
    const auto elapsed = still ? 0 : std::chrono::duration_cast<std::chrono::microseconds>(now - anchorAt_).count();
    const std::int64_t read = anchorIndex_ + static_cast<std::int64_t>(elapsed) * format_.nAvgBytesPerSec / 1000000;
    return keepTime_ ? read : std::min(written_, read);
}

void PulsePlayback::anchor(std::int64_t index, Clock::time_point at) {
    anchorIndex_ = index;
    anchorAt_ = at;
}

Clock::duration PulsePlayback::timeOfBytes(std::int64_t bytes) const {
    return bytes > 0 ? std::chrono::microseconds(usecOfBytes(static_cast<std::uint64_t>(bytes), format_))
                     : Clock::duration::zero();
}

void PulsePlayback::finishDue() {
    if (paused_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const Clock::time_point now = Clock::now();
    const std::int64_t estimate = estimatedRead(now);
    // A stream that keeps time reads on without fail, so the estimate is
    // trusted; otherwise only what the server said, or its running dry.
    const std::int64_t read = keepTime_ ? estimate : std::max(readIndex_, drained_);
    const std::int64_t mostAhead = bytesOfMs(mostAheadMs_, format_);
    const Clock::duration floor = std::chrono::microseconds(lookFloorUsec_);
    const Clock::duration ceiling = std::chrono::microseconds(kLookCeilingUsec);
    // When to look again, and whether the server must be asked then.
    Clock::time_point wake = now + ceiling;
    bool ask = false;
    {
        HeaderQueue::Lock queue(queue_);
        for (WAVEHDR* front = queue.front(); front != nullptr; front = queue.front()) {
            const auto end = static_cast<std::int64_t>(front->reserved);
            if (end > read) {
                if (front->lpNext == nullptr) {
                    // Only the server can tell that the last one was read
                    // (or, keeping time, the time that passes).
                    wake = now + std::clamp(timeOfBytes(end - estimate), floor, ceiling);
                    ask = !keepTime_;
                    break;
                }
                // Held back while the server has too much ahead of its end.
                const Clock::duration wait = timeOfBytes(end - mostAhead - estimate);
                if (wait > Clock::duration::zero()) {
                    wake = now + std::max(wait, floor);
                    break;
                }
            }
            trace::note(trace::Event::OutputBack, end - base_, estimate - base_);
            queue.finishFront();
        }
        if (queue.empty()) return;
    }
    // The answer is renewed now and then; for a stream that keeps time,
    // often and at its own moment.
    if (keepTime_) {
        const Clock::time_point askAt = readAt_ + askSpacing(answersTaken_, answerCount_ < answers_.size());
        if (askAt <= wake) {
            wake = std::max(askAt, now);
            ask = true;
        }
    } else if (now - readAt_ > std::chrono::microseconds(kFreshUsec)) {
        ask = true;
    }
    arm(wake, ask);
}

void PulsePlayback::arm(Clock::time_point when, bool ask) {
    if (timingRequest_ != nullptr) return;  // its answer looks again
    // A wake already due earlier stays: a caller that writes more often than
    // the wake's delay would otherwise put it off for good, and the server
    // would never be asked again.
    askOnWake_ = askOnWake_ || ask;
    if (wakePending_ && wakeAt_ <= when) return;
    wakePending_ = true;
    wakeAt_ = when;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count();
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(std::max<std::int64_t>(wait, 0)));
    pa_mainloop_api* api = connection_->api();
    if (wakeEvent_ == nullptr) {
        wakeEvent_ = api->time_new(
            api, &at,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<PulsePlayback*>(self)->wake();
            },
            this);
    } else {
        api->time_restart(wakeEvent_, &at);
    }
}

void PulsePlayback::wake() {
    wakePending_ = false;
    const bool ask = std::exchange(askOnWake_, false);
    if (paused_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (!ask) {
        finishDue();
        return;
    }
    if (timingRequest_ != nullptr) return;
    timingRequest_ = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* self) {
            auto* p = static_cast<PulsePlayback*>(self);
            if (p->timingRequest_ != nullptr) {
                pa_operation_unref(p->timingRequest_);
                p->timingRequest_ = nullptr;
            }
            if (success) {
                p->takeTiming();
            } else {
                p->finishDue();
            }
        },
        this);
    if (timingRequest_ == nullptr) arm(Clock::now() + std::chrono::microseconds(lookFloorUsec_), true);
}

// A stream that keeps time reads at its rate, but the server takes what it
// reads in chunks (20 ms on a PulseAudio null sink, a graph cycle on
// PipeWire), so an answer finds the read position up to a chunk ahead of the
// steady line that sound follows, depending on when it came. The line
// through the lowest of the recent answers (about the last second) is the
// truest, leaving out those far below the middle one: an answer from a
// moment when the server stalled (PipeWire does, as clients come and go,
// and then may read on from where it would have been) would pull the line
// back for as long as it is kept.
void PulsePlayback::followLowestLine() {
    ++answersTaken_;
    answers_[nextAnswer_] = {readIndex_, readAt_};
    nextAnswer_ = (nextAnswer_ + 1) % answers_.size();
    answerCount_ = std::min(answerCount_ + 1, answers_.size());
    const auto rate = static_cast<std::int64_t>(format_.nAvgBytesPerSec);
    std::array<std::int64_t, std::tuple_size_v<decltype(answers_)>> lines{};
    for (std::size_t i = 0; i < answerCount_; ++i) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(readAt_ - answers_[i].at).count();
        lines[i] = answers_[i].index + since * rate / 1000000;
    }
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(answerCount_);
    std::sort(lines.begin(), end);
    const std::int64_t middle = lines[answerCount_ / 2];
    const std::int64_t lowest = *std::lower_bound(lines.begin(), end, middle - bytesOfMs(kOutlierMs, format_));
    anchor(lowest, readAt_);
}

void PulsePlayback::noteReadStep(const pa_timing_info& info) {
    readSteps_.configured(
        static_cast<std::uint32_t>(info.configured_sink_usec * format_.nSamplesPerSec / PA_USEC_PER_SEC));
    readSteps_.answer(info.read_index);
}

void PulsePlayback::takeTiming() {
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (info != nullptr && !info->read_index_corrupt) {
        const bool moved = info->read_index != readIndex_;
        readIndex_ = info->read_index;
        readAt_ = Clock::now();
        if (moved) movedAt_ = readAt_;
        trace::note(trace::Event::OutputTiming, readIndex_ - base_, written_ - base_);
        if (!paused_ && !waiting()) {
            if (keepTime_) {
                noteReadStep(*info);
                followLowestLine();
            } else {
                anchor(readIndex_, readAt_);
            }
        }
    }
    // A server that ran dry with less than its own target left has played
    // all it will of it: one that plays whole periods only (PipeWire) keeps
    // the last part of one until more comes, and its read position never
    // reaches the end. Everything written then counts as played, or the last
    // buffer of a sound would never come back. (PipeWire also reports an
    // underflow with far more queued when its graph changes, as another
    // client comes or goes; that one is not taken as running dry.)
    if (dry_ && written_ - readIndex_ < target_) drained_ = written_;
    playOutHeld();
    finishDue();
}

void PulsePlayback::playOutHeld() {
    if (keepTime_ || paused_ || readIndex_ >= written_ ||
        readAt_ - movedAt_ < std::chrono::microseconds(kStandStillUsec)) {
        return;
    }
    // Asked once per stand-still: the next one counts from now.
    movedAt_ = readAt_;
    if (pa_operation* op = pa_stream_drain(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

}  // namespace kadrelo::audio
