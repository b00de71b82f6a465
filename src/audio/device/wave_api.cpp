// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform-audio functions over the current backend, and the registry of
// open devices: the one piece of process-wide state of the program.
#include "wave_api.h"

#include <fcntl.h>

#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "backend.h"
#include "device_name.h"
#include "device_watch.h"
#include "pulse/pulse_backend.h"

namespace kadrelo::audio {
namespace {

// Carries out the wave calls on streams made by a backend. An open checks the request, has the
// backend make a stream and files it with its format under a fresh handle; later calls look the
// handle up and act on the stream after the registry lock is released, and a close takes the entry
// out. One mutex guards the backend pointer, the device lists and both handle maps. It is not
// recursive, so whatever locks it must be called with it free, while newHandle relies on its
// caller holding it.
template <class Stream>
struct OpenDevice {
    std::shared_ptr<Stream> stream;
    WAVEFORMATEX format;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<Backend> backend;
    std::vector<DeviceDescription> inputs;
    std::vector<DeviceDescription> outputs;
    // Set apart from the list itself, so that a listing that found no devices counts as a listing
    // and devices() does not ask the backend again.
    bool inputsListed = false;
    bool outputsListed = false;
    std::map<std::uint32_t, OpenDevice<InputStream>> in;
    std::map<std::uint32_t, OpenDevice<OutputStream>> out;
    std::uint32_t nextHandle = 1;

    // Makes the PulseAudio backend on first need, or after setBackend was given null. The caller
    // gets a shared pointer, so the backend it is using stays alive even if setBackend replaces it
    // meanwhile.
    std::shared_ptr<Backend> currentBackend() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!backend) {
            backend = makePulseBackend();
        }
        return backend;
    }

    // Call with the mutex held. Inputs and outputs draw on one sequence, so a number is never open
    // as both. After 0xFFFFFFFF the counter wraps to 0, which means "no device" and is skipped, as
    // is any handle still open: with 1 and 2 open, the next one after the wrap is 3.
    std::uint32_t newHandle() {
        while (nextHandle == 0 || in.count(nextHandle) != 0 || out.count(nextHandle) != 0) {
            ++nextHandle;
        }
        return nextHandle++;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Returns a share in the stream, so a call under way keeps it alive even when another thread
// closes the handle. Null for an unknown handle.
std::shared_ptr<InputStream> findInput(HWAVEIN handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.in.find(handle);
    return it == r.in.end() ? nullptr : it->second.stream;
}

// Copies the whole entry, since waveOutGetPosition needs the format as well as the stream. An
// unknown handle gives an entry with a null stream, which callers test.
OpenDevice<OutputStream> findOutput(HWAVEOUT handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.out.find(handle);
    return it == r.out.end() ? OpenDevice<OutputStream>{} : it->second;
}

bool supportedFormat(const WAVEFORMATEX* f) {
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 32) return false;
    // The derived fields must agree with the basic ones: 16-bit stereo needs a block of 2 * (16 /
    // 8) = 4 bytes, and at 48000 Hz a rate of 192000 bytes per second.
    if (f->nBlockAlign != f->nChannels * (f->wBitsPerSample / 8)) return false;
    if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > 384000) return false;
    // The limits above keep this product to at most 384000 * 32 = 12288000, well within 32 bits.
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// The device list that open and capability calls address: the latest one
// listed, or a fresh one when none was listed yet.
std::vector<DeviceDescription> devices(bool input) {
    Registry& r = registry();
    {
        // The lock ends with this block, because currentBackend below takes the same mutex and
        // would deadlock. It also keeps a slow listing from holding up calls on open devices.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (input ? r.inputsListed : r.outputsListed) return input ? r.inputs : r.outputs;
    }
    auto backend = r.currentBackend();
    auto list = input ? backend->inputDevices() : backend->outputDevices();
    std::lock_guard<std::mutex> lock(r.mutex);
    (input ? r.inputs : r.outputs) = list;
    (input ? r.inputsListed : r.outputsListed) = true;
    return list;
}

// Always asks the backend and replaces the snapshot, so device numbers may mean other devices
// afterwards; devices() goes on using this list until the next count call or setBackend.
std::uint32_t listDevices(bool input) {
    Registry& r = registry();
    auto backend = r.currentBackend();
    auto list = input ? backend->inputDevices() : backend->outputDevices();
    std::lock_guard<std::mutex> lock(r.mutex);
    (input ? r.inputs : r.outputs) = list;
    (input ? r.inputsListed : r.outputsListed) = true;
    return static_cast<std::uint32_t>(list.size());
}

template <class Caps>
MMRESULT deviceCaps(bool input, std::uintptr_t id, Caps* caps, std::uint32_t size) {
    // A larger size than the record is accepted, and only the record is written. On any error the
    // caller's record is left untouched.
    if (caps == nullptr || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    auto list = devices(input);
    std::size_t index = id;
    // The default device is described by the first entry of the list, whereas openDevice names no
    // device and leaves the choice to the backend.
    if (id == WAVE_MAPPER) {
        if (list.empty()) return MMSYSERR_BADDEVICEID;
        index = 0;
    }
    if (index >= list.size()) return MMSYSERR_BADDEVICEID;
    *caps = Caps{};
    storeDeviceName(list[index].name, caps->szPname);
    caps->dwFormats = WAVE_FORMAT_ALL_STANDARD;
    caps->wChannels = list[index].channels;
    return MMSYSERR_NOERROR;
}

// Shared by both directions: open is the step that calls the backend's openInput or openOutput,
// and it runs only once the arguments have passed. The stream type picks the map that the result
// goes into.
template <class Stream, class Open>
MMRESULT openDevice(bool input, std::uint32_t* handle, std::uint32_t id, const WAVEFORMATEX* format,
                    std::uint32_t flags, Open open) {
    if (handle == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
    *handle = 0;
    // Each direction has one flag of its own: WAVE_KEEP_TIME on an input, or CALLBACK_EVENTFD on
    // an output, fails with MMSYSERR_INVALFLAG.
    const std::uint32_t allowed = WAVE_SMALL_BUFFERS | (input ? CALLBACK_EVENTFD : WAVE_KEEP_TIME);
    if ((flags & ~allowed) != 0) return MMSYSERR_INVALFLAG;
    if (!supportedFormat(format)) return WAVERR_BADFORMAT;
    const StreamOptions options{(flags & WAVE_KEEP_TIME) != 0, (flags & WAVE_SMALL_BUFFERS) != 0};
    Registry& r = registry();
    auto backend = r.currentBackend();
    std::unique_ptr<Stream> stream;
    MMRESULT result;
    if (id == WAVE_MAPPER) {
        result = open(*backend, nullptr, *format, options, stream);
    } else {
        // A copy of the list, so the description passed to the backend stays valid even if another
        // thread lists devices during the open.
        auto list = devices(input);
        if (id >= list.size()) return MMSYSERR_BADDEVICEID;
        result = open(*backend, &list[id], *format, options, stream);
    }
    if (result != MMSYSERR_NOERROR) return result;
    // Guards against a backend that reports success without a stream; otherwise a handle would be
    // given out that later calls treat as unknown.
    if (!stream) return MMSYSERR_ERROR;
    // Taken only now, after the backend's work, and held from choosing the handle until the entry
    // is filed, so that no other open can pick the same number.
    std::lock_guard<std::mutex> lock(r.mutex);
    *handle = r.newHandle();
    OpenDevice<Stream> entry{std::shared_ptr<Stream>(std::move(stream)), *format};
    if constexpr (std::is_same_v<Stream, InputStream>) {
        r.in.emplace(*handle, std::move(entry));
    } else {
        r.out.emplace(*handle, std::move(entry));
    }
    return MMSYSERR_NOERROR;
}

// Checks the header and marks it prepared; no stream is involved beyond the caller's test that the
// handle is known. The bit is set atomically, so the other flags survive.
MMRESULT prepare(bool known, WAVEHDR* header, std::uint32_t size) {
    if (!known) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags.fetch_or(WHDR_PREPARED, std::memory_order_relaxed);
    return MMSYSERR_NOERROR;
}

MMRESULT unprepare(bool known, WAVEHDR* header, std::uint32_t size) {
    if (!known) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // The device still has the buffer, so the header stays prepared and the caller has to try
    // again once it is handed back.
    if (header->dwFlags.load(std::memory_order_acquire) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags.fetch_and(~WHDR_PREPARED, std::memory_order_relaxed);
    return MMSYSERR_NOERROR;
}

// A header that cannot be queued is left neither done nor queued, so that a
// capture poller waiting on it does not take the same bytes again (an output
// write hands it back done instead: see waveOutWrite).
MMRESULT checkQueueable(WAVEHDR* header, std::uint32_t size) {
    if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (header->lpData == nullptr || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    // Read once, before WHDR_DONE is cleared. A queued header is refused with its flags unchanged,
    // since they belong to the device until it finishes.
    std::uint32_t flags = header->dwFlags.load(std::memory_order_acquire);
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags.fetch_and(~WHDR_DONE, std::memory_order_relaxed);
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    return MMSYSERR_NOERROR;
}

// Removes an entry and hands it to the caller. The stream thus ends in the caller, after the lock
// is released, and other handles stay usable while it shuts down. An unknown handle gives an empty
// entry.
template <class Map>
typename Map::mapped_type take(Map& map, std::uint32_t handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = map.find(handle);
    if (it == map.end()) return {};
    auto entry = std::move(it->second);
    map.erase(it);
    return entry;
}

}  // namespace

// Forgets both device lists, so the next open by number or capability call asks the new backend.
// Streams already open stay in the maps with their handles.
void setBackend(std::shared_ptr<Backend> backend) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.backend = std::move(backend);
    r.inputs.clear();
    r.outputs.clear();
    r.inputsListed = false;
    r.outputsListed = false;
}

// Like the two counters below, this makes the default backend if there is none yet.
std::uint64_t playbackUnderflows() { return registry().currentBackend()->underflows(); }

CaptureLosses captureLosses() { return registry().currentBackend()->captureLosses(); }

std::uint64_t deviceChanges() { return registry().currentBackend()->changes(); }

// An unknown handle reads as not lost, so false does not prove that the device is open.
bool waveInLost(HWAVEIN handle) {
    auto stream = findInput(handle);
    return stream && stream->lost();
}

DeliverySteps waveInDeliverySteps(HWAVEIN handle) {
    auto stream = findInput(handle);
    return stream ? stream->deliverySteps() : DeliverySteps{};
}

bool waveOutLost(HWAVEOUT handle) {
    auto entry = findOutput(handle);
    return entry.stream && entry.stream->lost();
}

OutputReads waveOutReads(HWAVEOUT handle) {
    auto entry = findOutput(handle);
    return entry.stream ? OutputReads{entry.stream->readStep(), entry.stream->readCycle()} : OutputReads{};
}

namespace {
// Reads the snapshot as it stands and never asks the backend. Before the first listing, just after
// setBackend, or for a number past the end, WAVE_MAPPER included, the result is empty.
ListedDevice listed(bool input, std::uint32_t device) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto& list = input ? r.inputs : r.outputs;
    if (device >= list.size()) return {};
    return {list[device].id, list[device].name};
}
}  // namespace

ListedDevice waveInListed(std::uint32_t device) { return listed(true, device); }
ListedDevice waveOutListed(std::uint32_t device) { return listed(false, device); }

}  // namespace kadrelo::audio

using namespace kadrelo::audio;

std::uint32_t waveInGetNumDevs() { return listDevices(true); }

MMRESULT waveInGetDevCapsA(std::uintptr_t uDeviceID, WAVEINCAPSA* pwic, std::uint32_t cbwic) {
    return deviceCaps(true, uDeviceID, pwic, cbwic);
}

std::uint32_t waveOutGetNumDevs() { return listDevices(false); }

MMRESULT waveOutGetDevCapsA(std::uintptr_t uDeviceID, WAVEOUTCAPSA* pwoc, std::uint32_t cbwoc) {
    return deviceCaps(false, uDeviceID, pwoc, cbwoc);
}

MMRESULT waveInOpen(HWAVEIN* phwi, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                    std::uintptr_t, std::uint32_t fdwOpen) {
    const bool signals = (fdwOpen & CALLBACK_EVENTFD) != 0;
    // The range is tested first, so that the cast to int cannot change the value; fcntl then fails
    // if the descriptor is not open.
    if (signals && (dwCallback > static_cast<std::uintptr_t>(std::numeric_limits<int>::max()) ||
                    fcntl(static_cast<int>(dwCallback), F_GETFD) < 0)) {
        // openDevice is not reached on this path, so the handle is cleared here to keep the same
        // promise on failure.
        if (phwi != nullptr) *phwi = 0;
        return MMSYSERR_INVALPARAM;
    }
    return openDevice<InputStream>(true, phwi, uDeviceID, pwfx, fdwOpen,
                                   [&](Backend& b, const DeviceDescription* d, const WAVEFORMATEX& f,
                                       const StreamOptions& o, std::unique_ptr<InputStream>& s) {
                                       // The descriptor is copied only when the other arguments
                                       // have passed, and the copy moves into the stream's open
                                       // call. If copying fails, no stream is opened.
                                       DoneSignal done =
                                           signals ? DoneSignal::copyOf(static_cast<int>(dwCallback)) : DoneSignal{};
                                       if (signals && !done.valid()) return MMSYSERR_NOMEM;
                                       return b.openInput(d, f, o, std::move(done), s);
                                   });
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
    return prepare(findInput(hwi) != nullptr, pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
    return unprepare(findInput(hwi) != nullptr, pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
    auto stream = findInput(hwi);
    if (!stream) return MMSYSERR_INVALHANDLE;
    // The header is checked before the stream sees it, so add gets one that is prepared, not
    // queued and has WHDR_DONE cleared.
    if (MMRESULT r = checkQueueable(pwh, cbwh); r != MMSYSERR_NOERROR) return r;
    return stream->add(pwh);
}

MMRESULT waveInStart(HWAVEIN hwi) {
    auto stream = findInput(hwi);
    return stream ? stream->start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInStop(HWAVEIN hwi) {
    auto stream = findInput(hwi);
    return stream ? stream->stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN hwi) {
    auto stream = findInput(hwi);
    return stream ? stream->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, std::uint32_t cbmmt) {
    Registry& r = registry();
    std::shared_ptr<InputStream> stream;
    std::uint16_t align = 1;
    {
        // Looks the entry up itself rather than through findInput, which would not give the block
        // size.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.in.find(hwi);
        if (it == r.in.end()) return MMSYSERR_INVALHANDLE;
        stream = it->second.stream;
        align = it->second.format.nBlockAlign;
    }
    if (pmmt == nullptr || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    const std::uint64_t frames = stream->capturedFrames();
    // Any type other than TIME_SAMPLES, TIME_MS included, is answered in bytes and wType is
    // changed to say so; callers must look at it before reading the union.
    if (pmmt->wType == TIME_SAMPLES) {
        pmmt->u.sample = static_cast<std::uint32_t>(frames);
    } else {
        pmmt->wType = TIME_BYTES;
        // Multiplied in 64 bits, then cut to 32: 1000 frames of 4 bytes give 4000, and a long
        // recording wraps round to 0 after 4 GiB.
        pmmt->u.cb = static_cast<std::uint32_t>(frames * align);
    }
    return MMSYSERR_NOERROR;
}

// Dropping the entry at the end of this function ends the stream, unless another call still holds
// a share in it. Closing the same handle twice gives MMSYSERR_INVALHANDLE the second time.
MMRESULT waveInClose(HWAVEIN hwi) {
    auto entry = take(registry().in, hwi);
    return entry.stream ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t, std::uintptr_t,
                     std::uint32_t fdwOpen) {
    return openDevice<OutputStream>(
        false, phwo, uDeviceID, pwfx, fdwOpen,
        [](Backend& b, const DeviceDescription* d, const WAVEFORMATEX& f, const StreamOptions& o,
           std::unique_ptr<OutputStream>& s) { return b.openOutput(d, f, o, s); });
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, std::uint32_t* pdwVolume) {
    auto entry = findOutput(hwo);
    if (!entry.stream) return MMSYSERR_INVALHANDLE;
    if (pdwVolume == nullptr) return MMSYSERR_INVALPARAM;
    *pdwVolume = entry.stream->volume();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, std::uint32_t dwVolume) {
    auto entry = findOutput(hwo);
    return entry.stream ? entry.stream->setVolume(dwVolume) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    return prepare(findOutput(hwo).stream != nullptr, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    return unprepare(findOutput(hwo).stream != nullptr, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
    auto entry = findOutput(hwo);
    if (!entry.stream) return MMSYSERR_INVALHANDLE;
    MMRESULT result = checkQueueable(pwh, cbwh);
    if (result == MMSYSERR_NOERROR) result = entry.stream->write(pwh);
    // A buffer that could not be queued is handed straight back, so that a
    // player refills and writes it again instead of waiting on it for ever.
    if (result != MMSYSERR_NOERROR && result != WAVERR_STILLPLAYING && result != MMSYSERR_INVALPARAM) {
        pwh->dwFlags.fetch_or(WHDR_DONE, std::memory_order_release);
    }
    return result;
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    auto entry = findOutput(hwo);
    return entry.stream ? entry.stream->pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    auto entry = findOutput(hwo);
    return entry.stream ? entry.stream->restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    auto entry = findOutput(hwo);
    return entry.stream ? entry.stream->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt) {
    auto entry = findOutput(hwo);
    if (!entry.stream) return MMSYSERR_INVALHANDLE;
    if (pmmt == nullptr || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::uint64_t frames = entry.stream->playedFrames();
    if (pmmt->wType == TIME_SAMPLES) {
        pmmt->u.sample = static_cast<std::uint32_t>(frames);
    } else {
        pmmt->wType = TIME_BYTES;
        // Follows the rule of waveInGetPosition, with the block size from the entry's copy of the
        // format; the 32-bit result wraps here too.
        pmmt->u.cb = static_cast<std::uint32_t>(frames * entry.format.nBlockAlign);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    // Ending the stream returns whatever is still queued, done.
    auto entry = take(registry().out, hwo);
    return entry.stream ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

void RtlMoveMemory(void* destination, const void* source, std::size_t length) {
    // memmove allows the two blocks to overlap. The test for zero lets a caller pass null pointers
    // with an empty length, which memmove itself does not permit.
    if (length != 0) std::memmove(destination, source, length);
}

void RtlZeroMemory(void* destination, std::size_t length) {
    if (length != 0) std::memset(destination, 0, length);
}
