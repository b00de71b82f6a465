// SPDX-License-Identifier: GPL-3.0-or-later
// What a sound backend provides under the waveform-audio functions. The
// functions in wave_api.cpp check handles, headers and formats; a backend
// only moves sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "burst_sizes.h"
#include "done_signal.h"
#include "wave_records.h"

namespace kadrelo::audio {

struct DeviceDescription {
    std::string id;    // the backend's own name for the device, used to open it
    std::string name;  // what a user sees
    std::uint16_t channels = 2;

    bool operator==(const DeviceDescription&) const = default;
};

// What the open call's flags ask of a stream.
struct StreamOptions {
    bool keepTime = false;      // WAVE_KEEP_TIME (outputs)
    bool smallBuffers = false;  // WAVE_SMALL_BUFFERS
};

// Sound a capture stream lost before the caller could read it, counted since
// the backend was made: a break at the loudspeaker that these account for
// came in with the capture.
struct CaptureLosses {
    std::uint64_t holeFrames = 0;     // the server sent a hole, read as silence
    std::uint64_t droppedFrames = 0;  // no buffer was queued for them
    std::uint64_t overflows = 0;      // the server's record buffer overflowed
};

class InputStream {
public:
    virtual ~InputStream() = default;  // ends the stream; queued buffers are returned done first
    virtual MMRESULT add(WAVEHDR* header) = 0;
    virtual MMRESULT start() = 0;
    virtual MMRESULT stop() = 0;
    virtual MMRESULT reset() = 0;
    // Frames captured into buffers since the stream was opened (sound that
    // found no buffer queued does not count), estimated to the present
    // moment: the server delivers in fragments. Never waits; any thread.
    virtual std::uint64_t capturedFrames() const = 0;
    // The frames the server hands over at a time (a graph that runs in
    // cycles delivers a cycle at once), and the most it lately handed over
    // at once, while it keeps doing so (a server turned lumpy); 0 while
    // unknown. Never waits; any thread.
    virtual DeliverySteps deliverySteps() const { return {}; }
    // The device or the server went away: the stream fills nothing more and
    // only waits to be closed. Never waits; any thread.
    virtual bool lost() const { return false; }
};

class OutputStream {
public:
    virtual ~OutputStream() = default;  // ends the stream; queued buffers are returned done first
    // Buffers come back done in the order written. A device that copies the
    // bytes at the write may return one with others queued behind it before
    // playing it, even during the write of the one behind it; the last
    // queued one comes back only once played. A stream that keeps time (see
    // WAVE_KEEP_TIME) plays nothing of a buffer whose time has passed and
    // gives it back at once.
    virtual MMRESULT write(WAVEHDR* header) = 0;
    virtual MMRESULT pause() = 0;
    virtual MMRESULT restart() = 0;
    virtual MMRESULT reset() = 0;
    virtual std::uint32_t volume() = 0;
    virtual MMRESULT setVolume(std::uint32_t word) = 0;
    // Frames the device has played since it was opened or last reset; for a
    // stream that keeps time, also the silence it played while it had
    // nothing queued, so that it may run ahead of what was written.
    virtual std::uint64_t playedFrames() = 0;
    // The frames the server takes from the stream at a read (a graph that
    // runs in cycles takes a cycle; a sink reads ahead by its latency), at
    // most the latency the stream was set up with, which it is until the
    // server's reads show less; 0 while the server has told nothing. Never
    // waits; any thread.
    virtual std::uint32_t readStep() const { return 0; }
    // The cycle of a graph that reads in cycles, once its reads show it,
    // whether or not it is longer than that latency; 0 until then, and
    // where the server does not read in cycles.
    virtual std::uint32_t readCycle() const { return 0; }
    // As for InputStream: the stream plays nothing more.
    virtual bool lost() const { return false; }
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::vector<DeviceDescription> inputDevices() = 0;
    virtual std::vector<DeviceDescription> outputDevices() = 0;
    // A null device means the system's default device. A capture stream
    // raises `done` (when valid) at every buffer it finishes, and owns it.
    virtual MMRESULT openInput(const DeviceDescription* device, const WAVEFORMATEX& format,
                               const StreamOptions& options, DoneSignal done, std::unique_ptr<InputStream>& stream) = 0;
    virtual MMRESULT openOutput(const DeviceDescription* device, const WAVEFORMATEX& format,
                                const StreamOptions& options, std::unique_ptr<OutputStream>& stream) = 0;
    // How often a playing stream ran out of queued sound (each is a gap).
    virtual std::uint64_t underflows() { return 0; }
    // What the capture streams lost before the caller could read it.
    virtual CaptureLosses captureLosses() { return {}; }
    // A count that grows whenever the device lists change (a device comes,
    // goes or is renamed) or the server is lost. Never waits.
    virtual std::uint64_t changes() { return 0; }
};

// Replaces the backend that the waveform-audio functions use; nullptr goes
// back to the real one (PulseAudio). Devices opened before keep their backend.
void setBackend(std::shared_ptr<Backend> backend);

// Underflows of the current backend's playback streams since it was made.
std::uint64_t playbackUnderflows();
// The same for what its capture streams lost.
CaptureLosses captureLosses();

}  // namespace kadrelo::audio
