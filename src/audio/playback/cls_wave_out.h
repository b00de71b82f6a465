// SPDX-License-Identifier: GPL-3.0-or-later
// The playback engine: drives one output device as a ring of equally sized
// buffers in one block of memory. It fills each buffer by pulling frames from
// its source, queues it, and on every FeedBuffers reclaims the buffers the
// device has finished and fills them again. It never waits and registers no
// callback: the caller pumps it. An error raised by the source passes through
// to the caller of the operation that called it.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/device/buffer_ring.h"
#include "audio/device/device_watch.h"
#include "audio/device/wave_records.h"
#include "fill_history.h"
#include "i_wave_out.h"

class clsWaveOut {
public:
    static constexpr std::int32_t kStopped = 0;
    static constexpr std::int32_t kPlaying = 1;
    static constexpr std::int32_t kPaused = 2;

    clsWaveOut() = default;
    ~clsWaveOut();
    clsWaveOut(const clsWaveOut&) = delete;
    clsWaveOut& operator=(const clsWaveOut&) = delete;

    // Device volume, 0 .. 65535 per channel; values outside are clamped.
    // Stored while no device is open and sent to the next one opened.
    std::int32_t VolumeLeft() const { return static_cast<std::int32_t>(volume_ & 0xFFFFu); }
    std::int32_t VolumeRight() const { return static_cast<std::int32_t>(volume_ >> 16); }
    void VolumeLeft(std::int32_t level);
    void VolumeRight(std::int32_t level);
    // A negative right level means the left level for both channels.
    void SetVolume(std::int32_t left, std::int32_t right);

    // Copies count bytes (a power of two, one frame to one buffer) of the
    // buffer playing now, from the count-aligned block around the play
    // position. The byte position divided by count, or -1 when refused.
    std::int32_t PeekPlaying(void* destination, std::int32_t count) const;
    // Play position in the source, in milliseconds; 0 while stopped.
    std::int32_t PositionMs() const;
    // The source's length in frames; 0 without a source.
    std::int32_t Length() const;
    bool LoopPlayback() const { return loop_; }
    void LoopPlayback(bool value);

    // kStopped, kPlaying or kPaused.
    std::int32_t State() const { return state_; }
    // From stopped: seeks the source to 0 (unless a seek is pending) and
    // queues every buffer the source can fill; a live source with nothing
    // yet gets none, and its first sound starts the device. From paused:
    // resumes without a refill.
    void Play();
    // True when the source's seek succeeded. While playing or paused the
    // device is reset and refilled from there; while stopped or closed the
    // position is kept for the next Play.
    bool SeekMs(std::int32_t milliseconds);
    bool SeekTo(std::int32_t frames);
    // Refills the buffers the device has finished since the last call;
    // returns at once when none has.
    void FeedBuffers();
    // True while playing with nothing queued since Play: the device waits
    // for the first sound. Never waits.
    bool Drained() const;
    // Frames queued at the device ahead of what it plays now; below 0 when a
    // device that keeps time has played past all of them. Never waits.
    std::int32_t QueuedFrames() const;
    // A device opened while this is set keeps time (WAVE_KEEP_TIME): it
    // plays on through silence when it has nothing, and drops what comes
    // too late for its place, as live sound wants.
    bool KeepTime() const { return keepTime_; }
    void KeepTime(bool value) { keepTime_ = value; }
    // A device opened while this is set has the server keep little queued
    // (WAVE_SMALL_BUFFERS), for buffers of a few milliseconds.
    bool SmallBuffers() const { return smallBuffers_; }
    void SmallBuffers(bool value) { smallBuffers_ = value; }
    void StopPlayback();
    void PausePlayback();

    const std::shared_ptr<IWaveOut>& Source() const { return source_; }
    // Ignored while playing or paused.
    void Source(std::shared_ptr<IWaveOut> source);

    // Attaches the source and opens the default device in the format it
    // asks for (0: the open device's value), keeping the open device when
    // nothing changes. Leaves the engine stopped.
    bool OpenForSource(std::shared_ptr<IWaveOut> source, std::int32_t rate, std::int32_t bytesPerSample,
                       std::int32_t channels, std::int32_t framesPerBuffer, std::int32_t buffers);
    // Note the device number comes last. True when a device was opened.
    bool OpenDevice(std::int32_t rate, std::int32_t bytesPerSample, std::int32_t channels, std::int32_t framesPerBuffer,
                    std::int32_t buffers, std::int32_t device);

    // True when the open device has gone (unplugged, or the sound server with
    // it): it plays nothing more and waits to be closed.
    bool DeviceLost() const;
    // How the server reads the open device: its step and, on a graph, the
    // cycle (see waveOutReads); 0 while unknown or closed. Never waits.
    kadrelo::audio::OutputReads Reads() const;

    HWAVEOUT Handle() const { return handle_; }
    std::int32_t BytesPerSample() const { return format_.wBitsPerSample / 8; }
    std::int32_t Channels() const { return format_.nChannels; }
    std::int32_t SamplesPerBuffer() const { return framesPerBuffer_; }
    std::int32_t BufferCount() const { return ring_.count(); }
    void CloseDevice();

private:
    static constexpr std::int32_t kNothingQueued = -1;
    static constexpr std::int32_t kPendingSeek = -2;  // a seek made while stopped; Play keeps its position

    // The device's stream begins anew (open, reset): position 0, nothing in it.
    void newStream();
    // The device position in the given MMTIME format, converted to frames or
    // bytes as asked; false when the device answers in another format.
    bool devicePosition(std::uint32_t type, std::uint32_t& value) const;
    // Fills buffer `index` with `frames` frames (up to a whole buffer) and queues it.
    void fillBuffer(std::int32_t index, std::int32_t frames);

    WAVEFORMATEX format_{};
    HWAVEOUT handle_ = 0;
    std::int32_t framesPerBuffer_ = 0;
    kadrelo::audio::BufferRing ring_;
    FillHistory fills_;
    std::int32_t writeIndex_ = 0;
    std::int32_t playIndex_ = 0;
    std::int32_t queued_ = 0;  // buffers queued from the play index on, not yet found finished
    bool endOfSource_ = false;
    std::shared_ptr<IWaveOut> source_;
    std::int32_t state_ = kStopped;
    bool loop_ = false;
    std::int32_t streamTotal_ = 0;
    std::int32_t sourcePosition_ = 0;
    bool keepBuffers_ = false;
    bool keepTime_ = false;
    bool smallBuffers_ = false;
    std::uint32_t volume_ = 0xFFFFFFFFu;  // left in the low 16 bits, right in the high
    std::uint32_t savedVolume_ = 0;
};
