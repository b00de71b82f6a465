// SPDX-License-Identifier: GPL-3.0-or-later
// Wraps the simulated backend to see what the simulated one cannot show once
// a device is closed: every volume sent to an output device (also the one
// put back while closing), how many output devices were opened, and which
// headers were queued. A newly opened output device starts at a volume of
// the test's choosing, so that putting it back is visible.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/device/backend.h"
#include "audio/device/simulated/simulated_backend.h"

struct OutputLog {
    int opens = 0;
    std::vector<std::uint32_t> volumes;  // every setVolume, in order
    std::vector<WAVEHDR*> written;       // every header queued, in order
};

class RecordingBackend : public kadrelo::audio::Backend {
public:
    RecordingBackend(std::shared_ptr<kadrelo::audio::SimulatedBackend> inner, std::uint32_t initialVolume)
        : inner_(std::move(inner)), initialVolume_(initialVolume) {}

    const OutputLog& log() const { return *log_; }

    std::vector<kadrelo::audio::DeviceDescription> inputDevices() override { return inner_->inputDevices(); }
    std::vector<kadrelo::audio::DeviceDescription> outputDevices() override { return inner_->outputDevices(); }
    MMRESULT openInput(const kadrelo::audio::DeviceDescription* device, const WAVEFORMATEX& format,
                       const kadrelo::audio::StreamOptions& options, kadrelo::audio::DoneSignal done,
                       std::unique_ptr<kadrelo::audio::InputStream>& stream) override {
        return inner_->openInput(device, format, options, std::move(done), stream);
    }
    MMRESULT openOutput(const kadrelo::audio::DeviceDescription* device, const WAVEFORMATEX& format,
                        const kadrelo::audio::StreamOptions& options,
                        std::unique_ptr<kadrelo::audio::OutputStream>& stream) override;

private:
    std::shared_ptr<kadrelo::audio::SimulatedBackend> inner_;
    std::uint32_t initialVolume_;
    std::shared_ptr<OutputLog> log_ = std::make_shared<OutputLog>();
};
