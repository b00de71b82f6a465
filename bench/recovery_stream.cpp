// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery benchmark's tone and recorder, 44000 Hz s16le stereo:
//
//   recovery_stream tone SINK FREQUENCY   plays a sine at -6 dBFS into SINK
//   recovery_stream record SOURCE         writes what SOURCE records to stdout
//
// Both stay on the device they were given (PA_STREAM_DONT_MOVE). pacat and
// parec would not: when the benchmark sets the default sink or source again
// after plugging a device in, the server moves the streams that were on the
// old default, and a tone moved onto the loudspeaker (or a recorder moved
// onto the microphone) would pass for the amplifier's sound coming back.
// Each ends with status 1 when its stream or the server goes away, so that
// the caller can start it again; SIGTERM ends it at once.
#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44000;
constexpr std::size_t kFrameBytes = 4;

struct Stream {
    pa_mainloop* loop = nullptr;
    bool record = false;
    std::string device;
    double step = 0;  // the tone's phase step per frame
    double phase = 0;
    std::vector<std::int16_t> block;
};

void quit(Stream& s, int code) { pa_mainloop_quit(s.loop, code); }

void onWrite(pa_stream* stream, std::size_t bytes, void* user) {
    auto& s = *static_cast<Stream*>(user);
    const std::size_t frames = bytes / kFrameBytes;
    s.block.resize(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(s.phase)));
        s.block[2 * f] = s.block[2 * f + 1] = v;
        s.phase += s.step;
        if (s.phase >= 2 * std::numbers::pi) s.phase -= 2 * std::numbers::pi;
    }
    pa_stream_write(stream, s.block.data(), frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

bool writeAll(const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void onRead(pa_stream* stream, std::size_t, void* user) {
    auto& s = *static_cast<Stream*>(user);
    const void* data = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &n) < 0 || n == 0) break;
        bool ok = true;
        if (data != nullptr) {
            ok = writeAll(data, n);
        } else {
            // A hole: silence, so that what follows keeps its place.
            const std::vector<char> zeros(n, 0);
            ok = writeAll(zeros.data(), n);
        }
        pa_stream_drop(stream);
        if (!ok) {
            quit(s, 1);
            return;
        }
    }
}

void onStreamState(pa_stream* stream, void* user) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) quit(*static_cast<Stream*>(user), 1);
}

void connectStream(pa_context* context, Stream& s) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
    pa_stream* stream = pa_stream_new(context, "recovery_stream", &format, nullptr);
    pa_stream_set_state_callback(stream, onStreamState, &s);
    pa_buffer_attr attr{};
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (s.record) {
        // 10 ms fragments: sound is handed over soon after it is played.
        attr.fragsize = kRate / 100 * kFrameBytes;
        pa_stream_set_read_callback(stream, onRead, &s);
        pa_stream_connect_record(stream, s.device.c_str(), &attr, flags);
    } else {
        attr.tlength = kRate / 20 * kFrameBytes;
        pa_stream_set_write_callback(stream, onWrite, &s);
        pa_stream_connect_playback(stream, s.device.c_str(), &attr, flags, nullptr, nullptr);
    }
}

void onContextState(pa_context* context, void* user) {
    auto& s = *static_cast<Stream*>(user);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: connectStream(context, s); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: quit(s, 1); break;
        default: break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Stream s;
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "tone" && argc == 4) {
        s.step = 2.0 * std::numbers::pi * std::atof(argv[3]) / kRate;
    } else if (what == "record" && argc == 3) {
        s.record = true;
    } else {
        std::fprintf(stderr, "usage: recovery_stream tone SINK FREQUENCY | record SOURCE\n");
        return 2;
    }
    s.device = argv[2];
    s.loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(s.loop), "recovery_stream");
    pa_context_set_state_callback(context, onContextState, &s);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
    int result = 1;
    pa_mainloop_run(s.loop, &result);
    // The process ends here; the server tidies up after a client that goes.
    return result;
}
