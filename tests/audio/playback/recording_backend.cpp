// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_backend.h"

namespace {

using kadrelo::audio::OutputStream;

// Notes queued headers and volume changes in the log before passing them on; the other calls go
// straight to the inner stream.
class RecordingStream final : public OutputStream {
public:
    RecordingStream(std::unique_ptr<OutputStream> inner, std::shared_ptr<OutputLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    MMRESULT write(WAVEHDR* header) override {
        // Logged before the inner stream answers, so a header it refuses is listed too. Only the
        // pointer is kept, so a header queued twice appears twice.
        log_->written.push_back(header);
        return inner_->write(header);
    }
    MMRESULT pause() override { return inner_->pause(); }
    MMRESULT restart() override { return inner_->restart(); }
    MMRESULT reset() override { return inner_->reset(); }
    std::uint32_t volume() override { return inner_->volume(); }
    MMRESULT setVolume(std::uint32_t word) override {
        log_->volumes.push_back(word);
        return inner_->setVolume(word);
    }
    std::uint64_t playedFrames() override { return inner_->playedFrames(); }

private:
    std::unique_ptr<OutputStream> inner_;
    // Shared with the backend, so the entries outlive this stream, and streams opened later append
    // to the same log.
    std::shared_ptr<OutputLog> log_;
};

}  // namespace

MMRESULT RecordingBackend::openOutput(const kadrelo::audio::DeviceDescription* device, const WAVEFORMATEX& format,
                                      const kadrelo::audio::StreamOptions& options,
                                      std::unique_ptr<OutputStream>& stream) {
    std::unique_ptr<OutputStream> inner;
    MMRESULT result = inner_->openOutput(device, format, options, inner);
    // A failed open is not counted and leaves the caller's `stream` untouched.
    if (result != MMSYSERR_NOERROR) return result;
    ++log_->opens;
    // Set on the inner stream, before the wrapper exists, so this starting volume does not show up
    // in the logged volumes.
    inner->setVolume(initialVolume_);
    stream = std::make_unique<RecordingStream>(std::move(inner), log_);
    return MMSYSERR_NOERROR;
}
