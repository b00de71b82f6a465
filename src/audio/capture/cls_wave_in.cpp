// SPDX-License-Identifier: GPL-3.0-or-later
#include "cls_wave_in.h"

#include "audio/device/device_watch.h"
#include "audio/device/pcm_layout.h"
#include "audio/device/wave_api.h"
#include "device_name_text.h"

using kadrelo::audio::checkedProduct;

// Closing here, before the members are destroyed, takes the headers back from the device while
// ring_ still owns the memory they point into.
clsWaveIn::~clsWaveIn() { CloseDevice(); }

// Rebuilds caps_ and listed_ as parallel arrays indexed by device number. The getters check their
// argument against deviceCount_ alone, so both must always hold that many entries.
void clsWaveIn::RefreshDevices() {
    deviceCount_ = static_cast<std::int32_t>(waveInGetNumDevs());
    caps_.clear();
    listed_.clear();
    if (deviceCount_ == 0) return;
    caps_.resize(static_cast<std::size_t>(deviceCount_));
    for (std::int32_t i = 0; i < deviceCount_; ++i) {
        waveInGetDevCapsA(static_cast<std::uintptr_t>(i), &caps_[static_cast<std::size_t>(i)], sizeof(WAVEINCAPSA));
        listed_.push_back(kadrelo::audio::waveInListed(static_cast<std::uint32_t>(i)));
    }
}

std::string clsWaveIn::DeviceId(std::int32_t device) const {
    if (device < 0 || device >= deviceCount_) return {};
    return listed_[static_cast<std::size_t>(device)].id;
}

std::string clsWaveIn::DeviceDescription(std::int32_t device) const {
    if (device < 0 || device >= deviceCount_) return {};
    return listed_[static_cast<std::size_t>(device)].description;
}

std::string clsWaveIn::DeviceName(std::int32_t device) const {
    if (device < 0 || device >= deviceCount_) return {};
    // nameField yields all 32 bytes, padding included, so a name of "Mic" comes out as 32
    // characters and is cut to 3.
    return kadrelo::audio::cutAtNul(kadrelo::audio::nameField(caps_[static_cast<std::size_t>(device)].szPname));
}

std::int32_t clsWaveIn::DeviceFormats(std::int32_t device) const {
    if (device < 0 || device >= deviceCount_) return 0;
    return static_cast<std::int32_t>(caps_[static_cast<std::size_t>(device)].dwFormats);
}

bool clsWaveIn::OpenDevice(std::int32_t device, std::int32_t rate, std::int32_t bytesPerSample, std::int32_t channels,
                           std::int32_t framesPerBuffer, std::int32_t buffers) {
    // Checked before the close, so rejected arguments leave a device that is already open
    // untouched.
    if (!kadrelo::audio::validPcmArguments(rate, bytesPerSample, channels, framesPerBuffer, buffers)) return false;
    CloseDevice();

    format_ = kadrelo::audio::pcmFormat(rate, bytesPerSample, channels);
    framesPerBuffer_ = framesPerBuffer;
    // With 16-bit stereo a frame is 4 bytes, so 480 frames make buffers of 1920 bytes. Allocating
    // replaces the old ring, which is why the close comes first.
    ring_.allocate(buffers, checkedProduct(framesPerBuffer, format_.nBlockAlign));

    std::uint32_t flags = smallBuffers_ ? WAVE_SMALL_BUFFERS : CALLBACK_NULL;
    if (finishedSignal_ >= 0) flags |= CALLBACK_EVENTFD;
    // 0 is a valid descriptor too, so CALLBACK_EVENTFD in the flags, not this value, tells whether
    // there is one.
    const auto callback = finishedSignal_ >= 0 ? static_cast<std::uintptr_t>(finishedSignal_) : 0;
    if (waveInOpen(&handle_, static_cast<std::uint32_t>(device), &format_, callback, 0, flags) != MMSYSERR_NOERROR) {
        handle_ = 0;
        return false;
    }
    // Reading starts at the header queued first below; ReadBuffers relies on buffers finishing in
    // that order.
    next_ = 0;
    framesRead_ = 0;
    for (std::int32_t i = 0; i < ring_.count(); ++i) {
        WAVEHDR& h = ring_.header(i);
        waveInPrepareHeader(handle_, &h, sizeof(WAVEHDR));
        waveInAddBuffer(handle_, &h, sizeof(WAVEHDR));
    }
    return true;
}

bool clsWaveIn::StartRecording() {
    if (handle_ == 0) return false;
    if (!recording_) recording_ = waveInStart(handle_) == MMSYSERR_NOERROR;
    return recording_;
}

bool clsWaveIn::StopRecording() {
    if (handle_ == 0) return false;
    // A failed stop leaves recording_ true, so the call returns false and can be repeated.
    if (recording_) recording_ = waveInStop(handle_) != MMSYSERR_NOERROR;
    return !recording_;
}

// Never waits: it ends at the first unfinished header. With 4 buffers, next_ at 2 and headers 2
// and 3 done, it copies two, wraps to 0 and returns 2. The destination needs room for maximum
// times BufferBytes().
std::int32_t clsWaveIn::ReadBuffers(void* destination, std::int32_t maximum) {
    if (handle_ == 0) return -1;
    auto* out = static_cast<char*>(destination);
    std::int32_t copied = 0;
    while (copied < maximum) {
        WAVEHDR& h = ring_.header(next_);
        if (!h.done()) break;
        ++copied;
        RtlMoveMemory(out, h.lpData, static_cast<std::size_t>(ring_.bytes()));
        out += ring_.bytes();
        framesRead_ += static_cast<std::uint32_t>(framesPerBuffer_);
        // Cleared before queueing, since the device may finish the buffer again at any time
        // afterwards and a later clear could erase that mark.
        h.dwFlags.fetch_and(~WHDR_DONE);
        if (waveInAddBuffer(handle_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return -1;
        next_ = ring_.next(next_);
    }
    return copied;
}

std::int32_t clsWaveIn::FramesBehind() const {
    if (handle_ == 0 || framesRead_ == 0) return 0;
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    // The call may answer in another unit by changing wType, and u.sample would then not be a
    // frame count.
    if (waveInGetPosition(handle_, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR || time.wType != TIME_SAMPLES) return 0;
    // Differences of wrapping counts; a position that has not caught up yet
    // (the buffer's last delivery is still being counted) is no lag.
    const auto behind = static_cast<std::int32_t>(time.u.sample - framesRead_);
    // With framesRead_ at 4294967290 and a position wrapped to 10, the difference is 16.
    return behind > 0 ? behind : 0;
}

kadrelo::audio::DeliverySteps clsWaveIn::Delivery() const {
    return handle_ == 0 ? kadrelo::audio::DeliverySteps{} : kadrelo::audio::waveInDeliverySteps(handle_);
}

bool clsWaveIn::DeviceLost() const { return handle_ != 0 && kadrelo::audio::waveInLost(handle_); }

// The order matters: the reset returns queued buffers, only then can headers be unprepared, and
// the ring is freed once the device is closed. A second call does nothing.
void clsWaveIn::CloseDevice() {
    if (handle_ == 0) return;
    waveInReset(handle_);
    for (std::int32_t i = 0; i < ring_.count(); ++i) {
        waveInUnprepareHeader(handle_, &ring_.header(i), sizeof(WAVEHDR));
    }
    waveInClose(handle_);
    handle_ = 0;
    recording_ = false;
    ring_.release();
}
