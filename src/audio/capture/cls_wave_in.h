// SPDX-License-Identifier: GPL-3.0-or-later
// A capture device driven as a ring of equally sized buffers in one block of
// memory. The device fills queued buffers on its own; ReadBuffers copies out
// the finished ones in ring order and queues each again at once. Also keeps
// the list of capture devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/buffer_ring.h"
#include "audio/device/device_watch.h"
#include "audio/device/wave_records.h"

class clsWaveIn {
public:
    clsWaveIn() = default;
    ~clsWaveIn();
    clsWaveIn(const clsWaveIn&) = delete;
    clsWaveIn& operator=(const clsWaveIn&) = delete;

    bool Recording() const { return recording_; }
    void CloseDevice();
    void RefreshDevices();
    std::int32_t DeviceCount() const { return deviceCount_; }
    std::string DeviceName(std::int32_t device) const;
    std::int32_t DeviceFormats(std::int32_t device) const;
    // The server's own name of the device, which stays while numbers shift;
    // empty for a number outside the list.
    std::string DeviceId(std::int32_t device) const;
    // The device's whole description, of which DeviceName holds 31 bytes;
    // empty for a number outside the list.
    std::string DeviceDescription(std::int32_t device) const;
    bool OpenDevice(std::int32_t device, std::int32_t rate, std::int32_t bytesPerSample, std::int32_t channels,
                    std::int32_t framesPerBuffer, std::int32_t buffers);
    // A device opened while this is set asks the server for small
    // fragments (WAVE_SMALL_BUFFERS), for buffers of a few milliseconds.
    bool SmallBuffers() const { return smallBuffers_; }
    void SmallBuffers(bool value) { smallBuffers_ = value; }
    // A device opened while this is an eventfd raises it at every buffer it
    // finishes (CALLBACK_EVENTFD), for a reader that sleeps until then; -1:
    // none, the default.
    void FinishedSignal(int fd) { finishedSignal_ = fd; }
    bool StartRecording();
    bool StopRecording();
    // Copies up to `maximum` finished buffers to `destination`, one after
    // another; the number copied, or -1 when closed or a buffer could not
    // be queued again.
    std::int32_t ReadBuffers(void* destination, std::int32_t maximum);
    // How far the sound of the last buffer copied out lies behind the
    // microphone: the frames the device has captured since that buffer's
    // end, up to now. 0 when closed or nothing was read yet.
    std::int32_t FramesBehind() const;
    // The frames the server hands over at a time, and the most it lately
    // handed over at once, while it keeps doing so; 0 when closed or not
    // known yet.
    kadrelo::audio::DeliverySteps Delivery() const;

    // True when the open device has gone (unplugged, or the sound server with
    // it): it fills no more buffers and waits to be closed.
    bool DeviceLost() const;

    HWAVEIN Handle() const { return handle_; }
    std::int32_t BytesPerSample() const { return format_.wBitsPerSample / 8; }
    std::int32_t Channels() const { return format_.nChannels; }
    std::int32_t SamplesPerBuffer() const { return framesPerBuffer_; }
    std::int32_t BufferBytes() const { return ring_.bytes(); }
    std::int32_t BufferCount() const { return ring_.count(); }
    std::int32_t SampleRate() const { return static_cast<std::int32_t>(format_.nSamplesPerSec); }

private:
    std::int32_t deviceCount_ = 0;
    std::vector<WAVEINCAPSA> caps_;
    std::vector<kadrelo::audio::ListedDevice> listed_;
    WAVEFORMATEX format_{};
    HWAVEIN handle_ = 0;
    std::int32_t framesPerBuffer_ = 0;
    kadrelo::audio::BufferRing ring_;
    bool recording_ = false;
    bool smallBuffers_ = false;
    int finishedSignal_ = -1;
    std::int32_t next_ = 0;
    std::uint32_t framesRead_ = 0;  // since the open, wrapping as the device's position does
};
