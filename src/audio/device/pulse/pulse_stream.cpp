// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_stream.h"

namespace kadrelo::audio {
namespace {

// Opens and ends a server stream for either direction, and turns the server's asynchronous cork,
// flush and timing requests into calls that return success or failure. connectStream builds the
// stream and waits, with the lock held, until its state settles; during that time its state
// callback only wakes waiters, and StreamLife::follow later replaces it with one that also records
// loss. The three operations share one path: a callback writes into an Outcome on the caller's
// stack, and settle reads it after the wait.
pa_sample_format_t sampleFormat(std::uint16_t bits) {
    switch (bits) {
        case 8: return PA_SAMPLE_U8;
        case 16: return PA_SAMPLE_S16LE;
        case 32: return PA_SAMPLE_S32LE;
        default: return PA_SAMPLE_INVALID;
    }
}

struct Outcome {
    int success = 0;
};

void onSuccess(pa_stream*, int success, void* data) { static_cast<Outcome*>(data)->success = success; }

// The outcome counts only once the operation has finished, and it starts at 0, so an operation
// whose callback never ran is a failure.
bool settle(PulseConnection& connection, pa_operation* operation, const Outcome& outcome, Deadline deadline) {
    return connection.finish(operation, deadline) && outcome.success != 0;
}

}  // namespace

MMRESULT connectStream(PulseConnection& connection, const StreamSetup& setup, Deadline deadline, pa_stream*& stream) {
    stream = nullptr;
    pa_context* context = connection.context(deadline);
    if (context == nullptr) return MMSYSERR_NODRIVER;

    pa_sample_spec spec{sampleFormat(setup.format.wBitsPerSample), setup.format.nSamplesPerSec,
                        static_cast<std::uint8_t>(setup.format.nChannels)};
    if (!pa_sample_spec_valid(&spec)) return WAVERR_BADFORMAT;
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    stream = pa_stream_new(context, setup.title, &spec, &map);
    if (stream == nullptr) return MMSYSERR_NOMEM;
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* c) { static_cast<PulseConnection*>(c)->signal(); }, &connection);

    const char* device = setup.device != nullptr ? setup.device->c_str() : nullptr;
    int rc = setup.direction == PA_STREAM_RECORD
                 ? pa_stream_connect_record(stream, device, &setup.attr, setup.flags)
                 : pa_stream_connect_playback(stream, device, &setup.attr, setup.flags, setup.volume, nullptr);
    // A refused connect skips the wait. FAILED and TERMINATED end the wait too, so settled does
    // not yet mean usable and the state is checked again below.
    bool settled = rc == 0 && connection.wait(
                                  [stream] {
                                      auto s = pa_stream_get_state(stream);
                                      return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
                                  },
                                  deadline);
    if (settled && pa_stream_get_state(stream) == PA_STREAM_READY) return MMSYSERR_NOERROR;

    // Read before disconnectStream, whose library calls could replace the context's last error.
    int error = pa_context_errno(context);
    connection.logOnce(std::string("cannot open a sound stream: ") +
                       (settled || rc != 0 ? pa_strerror(error) : "the sound server does not answer"));
    disconnectStream(stream);
    return error == PA_ERR_NOENTITY ? MMSYSERR_BADDEVICEID : MMSYSERR_ERROR;
}

void StreamLife::follow(pa_stream* stream) {
    pa_stream_set_state_callback(
        stream, [](pa_stream* s, void* self) { static_cast<StreamLife*>(self)->update(s); }, this);
    // The callback reports only later changes, so a stream that ended before this call is caught
    // here.
    update(stream);
}

void StreamLife::update(pa_stream* stream) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) lost_.store(true, std::memory_order_release);
    connection_.signal();
}

void disconnectStream(pa_stream*& stream) {
    if (stream == nullptr) return;
    // Callbacks go first: disconnecting changes the state, which would otherwise call into an
    // owner that may be closing down.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

bool corkStream(PulseConnection& connection, pa_stream* stream, bool cork, Deadline deadline) {
    Outcome outcome;
    return settle(connection, pa_stream_cork(stream, cork ? 1 : 0, onSuccess, &outcome), outcome, deadline);
}

bool flushStream(PulseConnection& connection, pa_stream* stream, Deadline deadline) {
    Outcome outcome;
    return settle(connection, pa_stream_flush(stream, onSuccess, &outcome), outcome, deadline);
}

bool updateTiming(PulseConnection& connection, pa_stream* stream, Deadline deadline) {
    Outcome outcome;
    return settle(connection, pa_stream_update_timing_info(stream, onSuccess, &outcome), outcome, deadline);
}

pa_usec_t usecOfBytes(std::uint64_t bytes, const WAVEFORMATEX& format) {
    // Multiplying first keeps the precision: 17640 bytes at 176400 bytes a second give 100000
    // microseconds. The byte rate must not be zero.
    return bytes * 1000000ull / format.nAvgBytesPerSec;
}

std::uint32_t bytesOfMs(std::uint32_t ms, const WAVEFORMATEX& format) {
    // Rounds down to whole frames, but never to none: 1 ms at 44100 Hz is 44 frames, or 176 bytes
    // with 4-byte frames, and 0 ms still gives one frame.
    std::uint64_t frames = static_cast<std::uint64_t>(format.nSamplesPerSec) * ms / 1000;
    if (frames == 0) frames = 1;
    return static_cast<std::uint32_t>(frames * format.nBlockAlign);
}

}  // namespace kadrelo::audio
