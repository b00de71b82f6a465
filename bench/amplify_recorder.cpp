// SPDX-License-Identifier: GPL-3.0-or-later
// Records several sound-server sources at once, 44000 Hz s16le stereo, each
// into a raw file, and tells when each recording's frames were played.
//
//   amplify_recorder PREFIX SOURCE...    (ends on SIGINT or SIGTERM)
//
// Writes PREFIX.N.raw for the N-th source and, at the end, PREFIX.align
// with one line per source: "N START_US SPREAD_US ANSWERS SINK_US", where
// frame k of recording N was played at START_US + k * 1e6 / 44000
// microseconds on a clock common to all of them (START_US counts from the
// first recording's start, so the first line is near 0), and SINK_US is the
// median latency of the sink whose monitor it is: how long before playing a
// frame the server mixes it. PREFIX.base holds that clock's 0 on the wall
// clock (microseconds since 1970), to set other events against.
//
// Why: two recorders, or two streams started one after the other, begin at
// unknown moments, so comparing positions across recordings would measure
// their start-up. Instead every 50 ms each stream is asked for the server's
// timing: the system time of the answer and the stream time (the position
// of the frame being played at that moment; for a monitor the server
// counts the sink's own latency, so this is when the sink plays it, not
// when it mixes it). Their difference is when frame 0 was played. The
// median over all answers is kept; SPREAD_US, the range of the middle half
// of the answers, shows how steady that was.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44000;
constexpr pa_usec_t kTimingEveryUs = 50000;
// Same fragment as the tests' recorders (10 ms): small enough to hear every
// frame soon, large enough not to change the server's schedule much.
constexpr std::uint32_t kFragmentBytes = kRate / 100 * 4;

struct Recording {
    std::string source;
    std::string path;
    FILE* file = nullptr;
    pa_stream* stream = nullptr;
    std::uint64_t bytes = 0;
    std::vector<double> starts;         // frame 0's play time per timing answer, µs
    std::vector<double> sinkLatencies;  // of the sink a monitor belongs to, µs
    pa_operation* timing = nullptr;
};

struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::vector<std::unique_ptr<Recording>> recordings;
    bool failed = false;
};

double microseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); }

void onRead(pa_stream* s, std::size_t, void* user) {
    auto* r = static_cast<Recording*>(user);
    const void* data = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
        if (data != nullptr) {
            std::fwrite(data, 1, n, r->file);
        } else {
            // A hole: the server lost nothing we could have, but the
            // positions must stay true, so it is written as silence.
            std::vector<char> zeros(n, 0);
            std::fwrite(zeros.data(), 1, n, r->file);
        }
        r->bytes += n;
        pa_stream_drop(s);
    }
}

void onTiming(pa_stream* s, int success, void* user) {
    auto* r = static_cast<Recording*>(user);
    if (r->timing != nullptr) {
        pa_operation_unref(r->timing);
        r->timing = nullptr;
    }
    if (!success) return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    pa_usec_t streamTime = 0;
    if (info == nullptr || pa_stream_get_time(s, &streamTime) < 0) return;
    r->starts.push_back(microseconds(info->timestamp) - static_cast<double>(streamTime));
    r->sinkLatencies.push_back(static_cast<double>(info->sink_usec));
}

void onTick(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* user) {
    auto* rec = static_cast<Recorder*>(user);
    for (auto& r : rec->recordings) {
        if (r->stream != nullptr && r->timing == nullptr && pa_stream_get_state(r->stream) == PA_STREAM_READY) {
            r->timing = pa_stream_update_timing_info(r->stream, onTiming, r.get());
        }
    }
    timeval next{};
    api->time_restart(e, pa_timeval_add(pa_gettimeofday(&next), kTimingEveryUs));
}

void onStreamState(pa_stream* s, void* user) {
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
        auto* rec = static_cast<Recorder*>(user);
        std::fprintf(stderr, "amplify_recorder: a stream failed: %s\n", pa_strerror(pa_context_errno(rec->context)));
        rec->failed = true;
        pa_mainloop_quit(rec->loop, 1);
    }
}

void startStreams(Recorder& rec) {
    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    for (auto& r : rec.recordings) {
        r->stream = pa_stream_new(rec.context, "amplify_recorder", &sampleFormat, nullptr);
        pa_stream_set_state_callback(r->stream, onStreamState, &rec);
        pa_stream_set_read_callback(r->stream, onRead, r.get());
        pa_stream_connect_record(r->stream, r->source.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    }
}

void onContextState(pa_context* c, void* user) {
    auto* rec = static_cast<Recorder*>(user);
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: startStreams(*rec); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            std::fprintf(stderr, "amplify_recorder: no sound server: %s\n", pa_strerror(pa_context_errno(c)));
            rec->failed = true;
            pa_mainloop_quit(rec->loop, 1);
            break;
        default: break;
    }
}

void onSignal(pa_mainloop_api*, pa_signal_event*, int, void* user) {
    pa_mainloop_quit(static_cast<Recorder*>(user)->loop, 0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double middleSpread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() < 4 ? 0.0 : v[v.size() * 3 / 4] - v[v.size() / 4];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: amplify_recorder PREFIX SOURCE...\n");
        return 2;
    }
    const std::string prefix = argv[1];
    Recorder rec;
    for (int i = 2; i < argc; ++i) {
        auto r = std::make_unique<Recording>();
        r->source = argv[i];
        r->path = prefix + "." + std::to_string(i - 2) + ".raw";
        r->file = std::fopen(r->path.c_str(), "wb");
        if (r->file == nullptr) {
            std::perror(r->path.c_str());
            return 1;
        }
        rec.recordings.push_back(std::move(r));
    }

    rec.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(rec.loop);
    pa_signal_init(api);
    pa_signal_new(SIGINT, onSignal, &rec);
    pa_signal_new(SIGTERM, onSignal, &rec);
    rec.context = pa_context_new(api, "amplify_recorder");
    pa_context_set_state_callback(rec.context, onContextState, &rec);
    if (pa_context_connect(rec.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "amplify_recorder: cannot connect: %s\n", pa_strerror(pa_context_errno(rec.context)));
        return 1;
    }
    timeval first{};
    pa_time_event* tick = api->time_new(api, pa_timeval_add(pa_gettimeofday(&first), kTimingEveryUs), onTick, &rec);
    int result = 0;
    pa_mainloop_run(rec.loop, &result);

    api->time_free(tick);
    for (auto& r : rec.recordings) {
        if (r->timing != nullptr) {
            pa_operation_cancel(r->timing);
            pa_operation_unref(r->timing);
        }
        if (r->stream != nullptr) {
            pa_stream_set_state_callback(r->stream, nullptr, nullptr);
            pa_stream_disconnect(r->stream);
            pa_stream_unref(r->stream);
        }
        std::fclose(r->file);
    }
    pa_context_set_state_callback(rec.context, nullptr, nullptr);
    pa_context_set_state_callback(rec.context, nullptr, nullptr);
    pa_context_disconnect(rec.context);
    pa_context_unref(rec.context);
    pa_signal_done();
    pa_mainloop_free(rec.loop);
    if (rec.failed) return 1;

    FILE* align = std::fopen((prefix + ".align").c_str(), "w");
    if (align == nullptr) {
        std::perror("align");
        return 1;
    }
    const double base = rec.recordings.front()->starts.empty() ? 0.0 : median(rec.recordings.front()->starts);
    for (std::size_t i = 0; i < rec.recordings.size(); ++i) {
        const auto& r = *rec.recordings[i];
        if (r.starts.empty()) {
            std::fprintf(stderr, "amplify_recorder: no timing for %s\n", r.source.c_str());
            result = 1;
        }
        std::fprintf(align, "%zu %.1f %.1f %zu %.1f\n", i, median(r.starts) - base, middleSpread(r.starts),
                     r.starts.size(), median(r.sinkLatencies));
    }
    std::fclose(align);
    if (FILE* f = std::fopen((prefix + ".base").c_str(), "w")) {
        std::fprintf(f, "%.0f\n", base);
        std::fclose(f);
    }
    return result;
}
