// An output device over a PulseAudio playback stream. Each queued buffer is
// handed to the server at once (the queued buffers are the margin against
// underflow); it is marked done when the server's read position has passed
// its end (or nearly: see kEarlyMs), which a look at the stream's timing
// learns when the front buffer is due, or when the server runs dry.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "../backend.h"
#include "../header_queue.h"
#include "pulse_connection.h"
#include "pulse_stream.h"

namespace kadrelo::audio {

class PulsePlayback final : public OutputStream {
public:
    static MMRESULT open(std::shared_ptr<PulseConnection> connection, const std::string* sink,
                         const WAVEFORMATEX& format, std::atomic<std::uint64_t>& underflows,
                         std::unique_ptr<OutputStream>& stream);
    ~PulsePlayback() override;

    MMRESULT write(WAVEHDR* header) override;
    MMRESULT pause() override;
    MMRESULT restart() override;
    MMRESULT reset() override;
    bool lost() const override { return life_.lost(); }
    std::uint32_t volume() override;
    MMRESULT setVolume(std::uint32_t word) override;
    std::uint64_t playedFrames() override;

private:
    PulsePlayback(std::shared_ptr<PulseConnection> connection, pa_stream* stream, const WAVEFORMATEX& format,
                  std::atomic<std::uint64_t>& underflows, std::int64_t target);
    // Server thread, lock held.
    void scheduleLook();
    void armLook(pa_usec_t wait);
    void look();
    void takeTiming();
    void ranDry();

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    StreamLife life_;
    WAVEFORMATEX format_;
    std::atomic<std::uint64_t>& underflows_;
    HeaderQueue queue_;
    pa_time_event* pollEvent_ = nullptr;
    pa_operation* timingRequest_ = nullptr;
    bool pollArmed_ = false;
    bool paused_ = false;
    bool dry_ = false;  // the server reported running dry since the last write
    // Byte positions in the server's stream: where the current run (since
    // open or reset) starts, how far we have written, how far it has read.
    std::int64_t base_ = 0;
    std::int64_t written_ = 0;
    std::int64_t readIndex_ = 0;
    Clock::time_point readAt_ = Clock::now();  // when readIndex_ was learned
    std::int64_t drained_ = 0;  // all written up to here counts as played: the server ran dry there
    std::int64_t target_;       // how much the server keeps queued when it can (its tlength)
    std::uint32_t volume_ = 0xFFFFFFFFu;
};

}  // namespace kadrelo::audio
