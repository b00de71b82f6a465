// SPDX-License-Identifier: GPL-3.0-or-later
// A capture device over a PulseAudio record stream. The server thread copies
// arriving sound into the queued buffers in order and marks each done when
// it is full; sound that finds no queued buffer is dropped.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "../backend.h"
#include "../capture_clock.h"
#include "../header_queue.h"
#include "pulse_connection.h"
#include "pulse_stream.h"

namespace kadrelo::audio {

// The backend's counts of what its capture streams lost (written by the
// server thread, read by anyone).
struct CaptureLossCounts {
    std::atomic<std::uint64_t> holeFrames{0};
    std::atomic<std::uint64_t> droppedFrames{0};
    std::atomic<std::uint64_t> overflows{0};

    CaptureLosses read() const {
        return {holeFrames.load(std::memory_order_relaxed), droppedFrames.load(std::memory_order_relaxed),
                overflows.load(std::memory_order_relaxed)};
    }
};

class PulseCapture final : public InputStream {
public:
    static MMRESULT open(std::shared_ptr<PulseConnection> connection, const std::string* source,
                         const WAVEFORMATEX& format, const StreamOptions& options, DoneSignal done,
                         std::shared_ptr<CaptureLossCounts> losses, std::unique_ptr<InputStream>& stream);
    ~PulseCapture() override;

    MMRESULT add(WAVEHDR* header) override;
    MMRESULT start() override;
    MMRESULT stop() override;
    MMRESULT reset() override;
    bool lost() const override { return life_.lost(); }
    std::uint64_t capturedFrames() const override;
    DeliverySteps deliverySteps() const override { return clock_.steps(); }

private:
    PulseCapture(std::shared_ptr<PulseConnection> connection, pa_stream* stream, const WAVEFORMATEX& format,
                 std::uint32_t fragmentMs, DoneSignal done, std::shared_ptr<CaptureLossCounts> losses);
    void readAvailable();                                      // server thread
    void deliver(const std::uint8_t* data, std::size_t size);  // server thread; data null: silence

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    StreamLife life_;
    HeaderQueue queue_;
    WAVEFORMATEX format_;
    std::uint64_t fragmentFrames_ = 0;  // what the server delivers at a time, as granted
    CaptureClock clock_;
    std::shared_ptr<CaptureLossCounts> losses_;  // shared: a stream may outlive its backend
};

}  // namespace kadrelo::audio
