// SPDX-License-Identifier: GPL-3.0-or-later
#include "cls_wave_out.h"

#include <algorithm>

#include "audio/device/device_watch.h"
#include "audio/device/pcm_layout.h"
#include "audio/device/timing_trace.h"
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

    waveOutOpen(&handle_, static_cast<std::uint32_t>(device), &format_, 0, 0,
                (keepTime_ ? WAVE_KEEP_TIME : CALLBACK_NULL) | (smallBuffers_ ? WAVE_SMALL_BUFFERS : CALLBACK_NULL));
    if (handle_ == 0) return false;

    waveOutGetVolume(handle_, &savedVolume_);
    waveOutSetVolume(handle_, volume_);
    for (std::int32_t i = 0; i < ring_.count(); ++i) waveOutPrepareHeader(handle_, &ring_.header(i), sizeof(WAVEHDR));
    return true;
}

bool clsWaveOut::DeviceLost() const { return handle_ != 0 && kadrelo::audio::waveOutLost(handle_); }

kadrelo::audio::OutputReads clsWaveOut::Reads() const {
    return handle_ != 0 ? kadrelo::audio::waveOutReads(handle_) : kadrelo::audio::OutputReads{};
}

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
    if (writeIndex_ < 0) {
        if (sourcePosition_ < 0) {  // the seek before failed: nothing to play
            state_ = kStopped;
            return;
        }
        // Nothing is queued: every buffer is free, whatever its done bit says.
        playIndex_ = 0;
        queued_ = 0;
    }
    // A device may hand a buffer back while the next is written, so the
    // done bits are looked at again after each fill; one call fills at most
    // as many buffers as the ring has, so that a device that hands every
    // buffer back at once cannot keep it here.
    for (std::int32_t fills = 0;; ++fills) {
        // Buffers come back in the order queued; the last one only once played.
        while (queued_ > 0 && ring_.header(playIndex_).done()) {
            playIndex_ = ring_.next(playIndex_);
            --queued_;
        }
        if (endOfSource_) {
            if (queued_ == 0) state_ = kStopped;  // everything queued has played
            return;
        }
        if (queued_ == ring_.count() || fills == ring_.count()) return;
        // The next free buffer, the one after the buffer queued last. A live
        // source that has run dry gets no silence queued ahead of what it
        // delivers next: the buffer waits, free, for the next call, and one
        // it can fill in part only goes out short.
        const std::int32_t available =
            source_->Available(format_.wBitsPerSample / 8, static_cast<std::int32_t>(format_.nChannels));
        if (available == 0) return;
        writeIndex_ = ring_.next(writeIndex_ < 0 ? ring_.count() - 1 : writeIndex_);
        ++queued_;
        fillBuffer(writeIndex_, available < 0 ? framesPerBuffer_ : std::min(available, framesPerBuffer_));
    }
}

bool clsWaveOut::Drained() const { return handle_ != 0 && state_ == kPlaying && writeIndex_ < 0; }

std::int32_t clsWaveOut::QueuedFrames() const {
    if (handle_ == 0 || state_ != kPlaying || writeIndex_ < 0) return 0;
    std::uint32_t played = 0;
    if (!devicePosition(TIME_SAMPLES, played)) return 0;
    return wrapSub(streamTotal_, static_cast<std::int32_t>(played));
}

void clsWaveOut::fillBuffer(std::int32_t index, std::int32_t frames) {
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::OutputFill, index, streamTotal_);
    char* p = ring_.data(index);
    std::int32_t left = frames;
    PositionRecord& record = fills_.refill(index, p);
    record = PositionRecord{streamTotal_, sourcePosition_, -1, -1, true, frames};
    streamTotal_ = wrapAdd(streamTotal_, frames);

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
    WAVEHDR& header = ring_.header(index);
    header.dwBufferLength = static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(align);
    waveOutWrite(handle_, &header, sizeof(WAVEHDR));
}
