// The playback engine: drives one output device as a ring of equally sized
// buffers in one block of memory. It fills each buffer by pulling frames from
// its source, queues it, and on every FeedBuffers reclaims the buffers the
// device has finished and fills them again. It never waits and registers no
// callback: the caller pumps it. An error raised by the source passes through
// to the caller of the operation that called it.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/device/wave_records.h"
#include "i_wave_out.h"
#include "position_record.h"

class clsWaveOut {
public:
    static constexpr std::int32_t kStopped = 0;
    static constexpr std::int32_t kPlaying = 1;
    static constexpr std::int32_t kPaused = 2;

    clsWaveOut() = default;
    ~clsWaveOut();
    clsWaveOut(const clsWaveOut&) = delete;
    clsWaveOut& operator=(const clsWaveOut&) = delete;

    std::int32_t State() const { return state_; }
    void Play();
    void FeedBuffers();
    void StopPlayback();

    const std::shared_ptr<IWaveOut>& Source() const { return source_; }
    // Ignored while playing or paused.
    void Source(std::shared_ptr<IWaveOut> source);

    // Note the device number comes last. True when a device was opened.
    bool OpenDevice(std::int32_t rate, std::int32_t bytesPerSample, std::int32_t channels,
                    std::int32_t framesPerBuffer, std::int32_t buffers, std::int32_t device);

    HWAVEOUT Handle() const { return handle_; }
    std::int32_t BytesPerSample() const { return format_.wBitsPerSample / 8; }
    std::int32_t Channels() const { return format_.nChannels; }
    std::int32_t SamplesPerBuffer() const { return framesPerBuffer_; }
    std::int32_t BufferCount() const { return bufferCount_; }
    void CloseDevice();

private:
    static constexpr std::int32_t kNothingQueued = -1;
    static constexpr std::int32_t kPendingSeek = -2;  // a seek made while stopped; Play keeps its position

    std::int32_t next(std::int32_t index) const { return index + 1 == bufferCount_ ? 0 : index + 1; }
    void fillBuffer(std::int32_t index);

    WAVEFORMATEX format_{};
    HWAVEOUT handle_ = 0;
    std::int32_t framesPerBuffer_ = 0;
    std::int32_t bytesPerBuffer_ = 0;
    std::int32_t bufferCount_ = 0;
    std::unique_ptr<WAVEHDR[]> headers_;
    std::unique_ptr<PositionRecord[]> records_;
    std::unique_ptr<char[]> data_;
    std::int32_t writeIndex_ = 0;
    std::int32_t playIndex_ = 0;
    bool endOfSource_ = false;
    std::shared_ptr<IWaveOut> source_;
    std::int32_t state_ = kStopped;
    bool loop_ = false;
    std::int32_t streamTotal_ = 0;
    std::int32_t sourcePosition_ = 0;
    bool keepBuffers_ = false;
    std::uint32_t volume_ = 0xFFFFFFFFu;  // left in the low 16 bits, right in the high
    std::uint32_t savedVolume_ = 0;
};
