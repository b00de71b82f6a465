// SPDX-License-Identifier: GPL-3.0-or-later
// An output device over a PulseAudio playback stream. Each queued buffer is
// handed to the server at once (the queued buffers are the margin against
// underflow). A buffer with another queued behind it comes back at once,
// unless the server still holds much of the stream up to its end; the last
// queued buffer is marked done when the server's read position has passed
// its end, which a look at the stream's timing learns when it is foreseen,
// or when the server runs dry (see the rules in the source).
//
// A stream that keeps time (WAVE_KEEP_TIME) starts on its first write and
// then never stops on its own: when it runs dry the server goes on reading
// silence, and what is written later lands where the stream then stands,
// its part whose time has passed dropped by the server.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "../backend.h"
#include "../header_queue.h"
#include "../read_steps.h"
#include "pulse_connection.h"
#include "pulse_stream.h"

namespace kadrelo::audio {

class PulsePlayback final : public OutputStream {
public:
    static MMRESULT open(std::shared_ptr<PulseConnection> connection, const std::string* sink,
                         const WAVEFORMATEX& format, const StreamOptions& options,
                         std::atomic<std::uint64_t>& underflows, std::unique_ptr<OutputStream>& stream);
    ~PulsePlayback() override;

    MMRESULT write(WAVEHDR* header) override;
    MMRESULT pause() override;
    MMRESULT restart() override;
    MMRESULT reset() override;
    bool lost() const override { return life_.lost(); }
    std::uint32_t volume() override;
    MMRESULT setVolume(std::uint32_t word) override;
    std::uint64_t playedFrames() override;
    std::uint32_t readStep() const override { return readSteps_.step(); }
    std::uint32_t readCycle() const override { return readSteps_.cycle(); }

private:
    PulsePlayback(std::shared_ptr<PulseConnection> connection, pa_stream* stream, const WAVEFORMATEX& format,
                  bool keepTime, bool small, bool cycles, std::atomic<std::uint64_t>& underflows, std::int64_t target);
    // Server thread, lock held.
    // Hands back what is due and arms the next wake.
    void finishDue();
    void arm(Clock::time_point when, bool ask);
    void wake();
    void takeTiming();
    void followLowestLine();
    void noteReadStep(const pa_timing_info& info);
    std::int64_t estimatedRead(Clock::time_point now) const;
    void anchor(std::int64_t index, Clock::time_point at);
    Clock::duration timeOfBytes(std::int64_t bytes) const;
    void ranDry();
    void playOutHeld();
    // A stream that keeps time: whether it stands still until the next write
    // (as it does after opening and after a reset).
    bool waiting() const { return keepTime_ && !started_; }

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    StreamLife life_;
    WAVEFORMATEX format_;
    const bool keepTime_;
    const std::uint32_t mostAheadMs_;    // see kMostAheadMs
    const std::uint64_t lookFloorUsec_;  // see kLookFloorUsec
    std::atomic<std::uint64_t>& underflows_;
    HeaderQueue queue_;
    pa_time_event* wakeEvent_ = nullptr;
    pa_operation* timingRequest_ = nullptr;
    bool askOnWake_ = false;  // the wake asks the server for the read position
    bool wakePending_ = false;
    Clock::time_point wakeAt_{};
    bool paused_ = false;
    bool started_ = false;  // a stream that keeps time has been uncorked by a write
    bool dry_ = false;      // the server reported running dry since the last write
    // Byte positions in the server's stream: where the current run (since
    // open or reset) starts, how far we have written, how far it has read.
    std::int64_t base_ = 0;
    std::int64_t written_ = 0;
    std::int64_t readIndex_ = 0;
    Clock::time_point readAt_ = Clock::now();   // when readIndex_ was learned
    Clock::time_point movedAt_ = Clock::now();  // when it was last seen to move, or could start to
    // The position as foreseen: where the server read at a moment.
    std::int64_t anchorIndex_ = 0;
    Clock::time_point anchorAt_ = Clock::now();
    // Keeping time: the latest answers, the read position and when it was learned.
    struct Answer {
        std::int64_t index;
        Clock::time_point at;
    };
    std::array<Answer, 10> answers_{};
    std::size_t answerCount_ = 0;
    std::size_t nextAnswer_ = 0;
    std::uint64_t answersTaken_ = 0;  // sets when the next is asked for
    std::int64_t position_ = 0;       // the furthest position reported
    std::int64_t drained_ = 0;        // all written up to here counts as played: the server ran dry there
    std::int64_t target_;             // how much the server keeps queued when it can (its tlength)
    ReadSteps readSteps_;             // keeping time: in what steps the server reads, from its answers
    std::uint32_t volume_ = 0xFFFFFFFFu;
};

}  // namespace kadrelo::audio
