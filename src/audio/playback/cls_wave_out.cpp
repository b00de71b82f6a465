// SPDX-License-Identifier: GPL-3.0-or-later
#include "cls_wave_out.h"

#include "audio/device/device_watch.h"
#include "audio/device/pcm_layout.h"
#include "audio/device/wave_api.h"

using kadrelo::audio::checkedProduct;

clsWaveOut::~clsWaveOut() { CloseDevice(); }

bool clsWaveOut::OpenDevice(std::int32_t rate, std::int32_t bytesPerSample, std::int32_t channels,
                            std::int32_t framesPerBuffer, std::int32_t buffers, std::int32_t device) {
    if (!kadrelo::audio::validPcmArguments(rate, bytesPerSample, channels, framesPerBuffer, buffers)) return false;
    CloseDevice();

    format_ = kadrelo::audio::pcmFormat(rate, bytesPerSample, channels);
    framesPerBuffer_ = framesPerBuffer;
    const std::int32_t bytesPerBuffer = checkedProduct(framesPerBuffer, format_.nBlockAlign);
    if (keepBuffers_) {
        ring_.freshHeaders();
    } else {
        ring_.allocate(buffers, bytesPerBuffer);
        fills_.allocate(buffers, bytesPerBuffer, framesPerBuffer, rate);
    }

    waveOutOpen(&handle_, static_cast<std::uint32_t>(device), &format_, 0, 0, CALLBACK_NULL);
    if (handle_ == 0) return false;

    waveOutGetVolume(handle_, &savedVolume_);
    waveOutSetVolume(handle_, volume_);
    for (std::int32_t i = 0; i < ring_.count(); ++i) waveOutPrepareHeader(handle_, &ring_.header(i), sizeof(WAVEHDR));
    return true;
}

bool clsWaveOut::DeviceLost() const { return handle_ != 0 && kadrelo::audio::waveOutLost(handle_); }

void clsWaveOut::CloseDevice() {
    if (handle_ == 0) return;
    waveOutReset(handle_);
    for (std::int32_t i = 0; i < ring_.count(); ++i) waveOutUnprepareHeader(handle_, &ring_.header(i), sizeof(WAVEHDR));
    waveOutSetVolume(handle_, savedVolume_);
    waveOutClose(handle_);
    handle_ = 0;
    state_ = kStopped;
    newStream();
    if (!keepBuffers_) {
        fills_.release();
        ring_.release();
    }
}

void clsWaveOut::newStream() {
    streamTotal_ = 0;
    fills_.forget();
}

void clsWaveOut::Source(std::shared_ptr<IWaveOut> source) {
    if (handle_ != 0 && state_ != kStopped) return;
    source_ = std::move(source);
}

void clsWaveOut::Play() {
    if (!source_ || handle_ == 0) return;
    if (state_ == kPaused) {
        waveOutRestart(handle_);
        state_ = kPlaying;
        return;
    }
    if (state_ == kPlaying) return;
    if (writeIndex_ != kPendingSeek) sourcePosition_ = source_->SeekSamples(0);
    writeIndex_ = kNothingQueued;
    endOfSource_ = false;
    state_ = kPlaying;
    FeedBuffers();
}

void clsWaveOut::StopPlayback() {
    if (handle_ == 0) return;
    waveOutReset(handle_);  // every queued buffer comes back done, the position returns to 0
    state_ = kStopped;
    newStream();
}

void clsWaveOut::FeedBuffers() {
    if (!source_ || handle_ == 0 || state_ != kPlaying) return;
    std::int32_t last;
    if (writeIndex_ < 0) {
        if (sourcePosition_ < 0) {  // the seek before failed: nothing to play
            state_ = kStopped;
            return;
        }
        // Nothing is queued: fill every buffer, whatever its done bit says.
        playIndex_ = 0;
        last = ring_.count() - 1;
    } else {
        if (!ring_.header(playIndex_).done()) return;
        bool caughtUp = false;
        while (ring_.header(playIndex_).done()) {
            caughtUp = playIndex_ == writeIndex_;
            playIndex_ = ring_.next(playIndex_);
            if (caughtUp) break;
        }
        if (endOfSource_) {
            if (caughtUp) state_ = kStopped;  // everything queued has played
            return;
        }
        // The buffer before the one playing now, or the one queued last when
        // all had finished: every reclaimed buffer is filled again.
        last = playIndex_ == 0 ? ring_.count() - 1 : playIndex_ - 1;
    }
    do {
        writeIndex_ = ring_.next(writeIndex_ < 0 ? ring_.count() - 1 : writeIndex_);
        fillBuffer(writeIndex_);
    } while (writeIndex_ != last && !endOfSource_);
}

void clsWaveOut::fillBuffer(std::int32_t index) {
    char* p = ring_.data(index);
    std::int32_t left = framesPerBuffer_;
    PositionRecord& record = fills_.refill(index, p);
    record = PositionRecord{streamTotal_, sourcePosition_, -1, -1, true};
    streamTotal_ = wrapAdd(streamTotal_, framesPerBuffer_);

    const auto rate = static_cast<std::int32_t>(format_.nSamplesPerSec);
    const std::int32_t bytes = format_.wBitsPerSample / 8;
    const std::int32_t channels = format_.nChannels;
    const std::int32_t align = format_.nBlockAlign;
    for (;;) {
        std::int32_t n = source_->Read(p, rate, bytes, channels, left, sourcePosition_);
        if (n <= 0) {
            record.sourceEnd = sourcePosition_;
            // A failed read ends playing; only a clean end restarts a loop.
            if (loop_ && n == 0) {
                sourcePosition_ = source_->SeekSamples(-1);
                if (sourcePosition_ >= 0) {
                    record.loopStart = sourcePosition_;
                    n = source_->Read(p, rate, bytes, channels, left, sourcePosition_);
                }
            }
            if (n <= 0) {
                endOfSource_ = true;
                break;
            }
        }
        sourcePosition_ = wrapAdd(sourcePosition_, n);
        left -= n;
        p += static_cast<std::size_t>(n) * static_cast<std::size_t>(align);
        if (left == 0) break;
    }
    // Zero bytes also for 8-bit sound: the rest after the end is plain silence.
    if (endOfSource_) RtlZeroMemory(p, static_cast<std::size_t>(left) * static_cast<std::size_t>(align));
    waveOutWrite(handle_, &ring_.header(index), sizeof(WAVEHDR));
}
