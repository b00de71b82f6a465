// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's controls for sources that can seek and have a length: volume,
// pause, seeking, looping, length, position, peeking and OpenForSource.
#include <algorithm>

#include "audio/device/wave_api.h"
#include "cls_wave_out.h"
#include "frame_time.h"

namespace {

std::uint32_t clampLevel(std::int32_t level) { return static_cast<std::uint32_t>(std::clamp(level, 0, 65535)); }

// Clears the keep-buffers flag however OpenForSource leaves, so that a raised
// error cannot leave a later close keeping arrays it should release.
class ClearOnExit {
public:
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    bool& flag_;
};

}  // namespace

void clsWaveOut::VolumeLeft(std::int32_t level) {
    volume_ = (volume_ & 0xFFFF0000u) | clampLevel(level);
    if (handle_ != 0) waveOutSetVolume(handle_, volume_);
}

void clsWaveOut::VolumeRight(std::int32_t level) {
    volume_ = (clampLevel(level) << 16) | (volume_ & 0xFFFFu);
    if (handle_ != 0) waveOutSetVolume(handle_, volume_);
}

void clsWaveOut::SetVolume(std::int32_t left, std::int32_t right) {
    std::uint32_t l = clampLevel(left);
    std::uint32_t r = right < 0 ? l : clampLevel(right);
    volume_ = (r << 16) | l;
    if (handle_ != 0) waveOutSetVolume(handle_, volume_);
}

void clsWaveOut::PausePlayback() {
    if (handle_ == 0 || state_ != kPlaying) return;
    waveOutPause(handle_);  // the device keeps its queue and position
    state_ = kPaused;
}

bool clsWaveOut::SeekTo(std::int32_t frames) {
    if (!source_) return false;
    if (handle_ != 0 && state_ != kStopped) {
        sourcePosition_ = source_->SeekSamples(frames);
        writeIndex_ = kNothingQueued;
        endOfSource_ = false;
        waveOutReset(handle_);
        newStream();
        // A paused engine stays paused with nothing queued; the refill comes
        // with the first FeedBuffers after Play.
        if (state_ == kPlaying) FeedBuffers();
    } else {
        sourcePosition_ = source_->SeekSamples(frames);
        writeIndex_ = kPendingSeek;
    }
    return sourcePosition_ >= 0;
}

bool clsWaveOut::SeekMs(std::int32_t milliseconds) { return SeekTo(framesForMs(format_.nSamplesPerSec, milliseconds)); }

void clsWaveOut::LoopPlayback(bool value) {
    loop_ = value;
    // Turned on after the source ended: go on from the loop start at the
    // next refill; buffers already queued stay as they are.
    if (source_ && value && handle_ != 0 && endOfSource_) {
        sourcePosition_ = source_->SeekSamples(-1);
        endOfSource_ = sourcePosition_ < 0;
    }
}

std::int32_t clsWaveOut::Length() const { return source_ ? source_->Length() : 0; }

// Asks the device in the given format and converts an answer in the other
// one: frames for TIME_SAMPLES, bytes for TIME_BYTES.
bool clsWaveOut::devicePosition(std::uint32_t type, std::uint32_t& value) const {
    MMTIME time{};
    time.wType = type;
    waveOutGetPosition(handle_, &time, sizeof(MMTIME));
    if (time.wType == type) {
        value = time.u.sample;
    } else if (time.wType == TIME_SAMPLES) {
        value = time.u.sample * format_.nBlockAlign;
    } else if (time.wType == TIME_BYTES) {
        value = time.u.cb / format_.nBlockAlign;
    } else {
        return false;
    }
    return true;
}

std::int32_t clsWaveOut::PositionMs() const {
    if (state_ <= kStopped || handle_ == 0) return 0;
    std::int32_t frames;
    if (writeIndex_ < 0) {
        frames = sourcePosition_;  // nothing queued since Play or a seek
    } else {
        std::uint32_t played = 0;
        if (!devicePosition(TIME_SAMPLES, played)) return 0;
        const auto at = static_cast<std::int32_t>(played);
        // The filling sounding now; once all have played, the one queued last.
        const auto sounding = fills_.at(at, ring_);
        frames = sourceFrameAt(sounding ? *sounding->record : fills_.record(writeIndex_), at);
    }
    return msForFrames(format_.nSamplesPerSec, frames);
}

std::int32_t clsWaveOut::PeekPlaying(void* destination, std::int32_t count) const {
    if (count <= 0 || (count & (count - 1)) != 0 || count < format_.nBlockAlign || state_ != kPlaying ||
        count > ring_.bytes() || handle_ == 0) {
        return -1;
    }
    std::uint32_t bytes = 0;
    if (!devicePosition(TIME_BYTES, bytes)) return -1;
    // Found by the device's position: the buffer sounding may have come back
    // early, and may even hold its next filling already.
    const auto sounding = fills_.at(static_cast<std::int32_t>(bytes / format_.nBlockAlign), ring_);
    if (!sounding) return -1;  // everything queued has played
    // The mask below finds the place in whole buffers only; a live source's
    // short one is not peeked.
    if (sounding->record->frames != framesPerBuffer_) return -1;
    // A bit mask, not a remainder: the copy always stays inside the buffer.
    std::uint32_t offset = bytes & static_cast<std::uint32_t>(ring_.bytes() - count);
    RtlMoveMemory(destination, sounding->bytes + offset, static_cast<std::size_t>(count));
    return static_cast<std::int32_t>(bytes / static_cast<std::uint32_t>(count));
}

bool clsWaveOut::OpenForSource(std::shared_ptr<IWaveOut> source, std::int32_t rate, std::int32_t bytesPerSample,
                               std::int32_t channels, std::int32_t framesPerBuffer, std::int32_t buffers) {
    StopPlayback();
    if (handle_ != 0) {
        if (rate == 0) rate = static_cast<std::int32_t>(format_.nSamplesPerSec);
        if (bytesPerSample == 0) bytesPerSample = format_.wBitsPerSample / 8;
        if (channels == 0) channels = format_.nChannels;
        if (framesPerBuffer == 0) framesPerBuffer = framesPerBuffer_;
        if (buffers == 0) buffers = ring_.count();
    }
    if (source) source->GetDesiredSetting(rate, bytesPerSample, channels);
    source_ = std::move(source);

    ClearOnExit clear(keepBuffers_);
    keepBuffers_ = static_cast<std::int64_t>(bytesPerSample) * channels == format_.nBlockAlign &&
                   framesPerBuffer == framesPerBuffer_ && buffers == ring_.count() && handle_ != 0;
    if (keepBuffers_ && rate == static_cast<std::int32_t>(format_.nSamplesPerSec)) return true;
    return OpenDevice(rate, bytesPerSample, channels, framesPerBuffer, buffers, -1);
}
