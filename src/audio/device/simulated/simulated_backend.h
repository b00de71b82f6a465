// SPDX-License-Identifier: GPL-3.0-or-later
// A sound backend that a test drives buffer by buffer: it lists the devices
// it is given (a device taken off the list takes its open streams with it),
// loses and regains the server on demand, fails the operation it is told to, finishes the next capture
// buffer with given bytes, plays the next output buffer and hands its bytes
// back, and runs capture and playback clocks that may differ in speed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../backend.h"

namespace kadrelo::audio {

class SimulatedCapture;
class SimulatedPlayback;
struct SimulatedState;

class SimulatedBackend : public Backend {
public:
    enum class Failure { OpenInput, OpenOutput, AddBuffer, Write, Start, Stop };

    SimulatedBackend();
    ~SimulatedBackend() override;

    void setInputDevices(std::vector<DeviceDescription> devices);
    void setOutputDevices(std::vector<DeviceDescription> devices);
    // Convenience: devices named as given, with ids "in0", "in1", ... / "out0", ...
    void setInputNames(const std::vector<std::string>& names);
    void setOutputNames(const std::vector<std::string>& names);

    // The next call of that operation fails (once).
    void failNext(Failure failure);

    // The server goes away: every open stream is lost, the lists read empty
    // and opens fail until restoreServer() brings it back with its devices.
    void loseServer();
    void restoreServer();

    // The most recently opened streams still open, or null.
    SimulatedCapture* capture();
    SimulatedPlayback* playback();
    int openCaptureCount() const;
    int openPlaybackCount() const;

    // Clocks: capture delivers frames at its format's rate times captureSpeed,
    // playback consumes at its rate times playbackSpeed. advance() moves both
    // by the given time, finishing buffers as they fill or play out.
    void setClockSpeeds(double captureSpeed, double playbackSpeed);
    // What capture delivers when driven by the clock: bytes at a running
    // byte offset since the stream was opened. Zeros when not set.
    void setCaptureSignal(std::function<void(std::uint8_t* bytes, std::size_t count, std::uint64_t offset)> signal);
    // What the outputs tell as the frames their server takes at a read,
    // once their clock has read from them (a test that advances the clock a
    // cycle at a time tells the cycle); 0, the default: nothing.
    void setReadStep(std::uint32_t frames);
    // What they tell as the graph's cycle in which they read, on the same
    // terms; 0, the default: not a graph.
    void setReadCycle(std::uint32_t frames);
    // The outputs' clocks play in cycles of this many frames, a cycle at
    // once, and so tell their position in steps of it, as the servers do
    // (0, the default: every frame as its time comes).
    void setPositionStep(std::uint32_t frames);
    // What the outputs play goes to the sink, in order, instead of into
    // played(): for runs too long to keep it all. Set before the streams open.
    void setPlayedSink(std::function<void(const std::uint8_t* bytes, std::size_t count)> sink);
    void advance(std::uint64_t microseconds);

    std::vector<DeviceDescription> inputDevices() override;
    std::vector<DeviceDescription> outputDevices() override;
    MMRESULT openInput(const DeviceDescription* device, const WAVEFORMATEX& format, const StreamOptions& options,
                       DoneSignal done, std::unique_ptr<InputStream>& stream) override;
    MMRESULT openOutput(const DeviceDescription* device, const WAVEFORMATEX& format, const StreamOptions& options,
                        std::unique_ptr<OutputStream>& stream) override;
    std::uint64_t underflows() override;
    CaptureLosses captureLosses() override;
    std::uint64_t changes() override;

private:
    std::shared_ptr<SimulatedState> state_;
};

// What a test sees of an open simulated capture stream.
class SimulatedCapture {
public:
    virtual ~SimulatedCapture() = default;
    // Fills the next queued buffer with the bytes (zeros behind them) and
    // finishes it. False when capture is not running or nothing is queued.
    virtual bool finishNext(std::span<const std::uint8_t> bytes) = 0;
    virtual bool running() const = 0;
    virtual std::size_t queued() const = 0;
    virtual std::string deviceId() const = 0;  // empty for the default device
    virtual WAVEFORMATEX format() const = 0;
    virtual StreamOptions options() const = 0;  // as the open asked
    virtual int startCalls() const = 0;
    virtual int stopCalls() const = 0;
    virtual int resetCalls() const = 0;
    virtual bool lost() const = 0;
};

// What a test sees of an open simulated playback stream.
class SimulatedPlayback {
public:
    virtual ~SimulatedPlayback() = default;
    // Plays the rest of the buffer being played, or else the next written
    // one, and returns those bytes; nothing when paused or nothing is left.
    // Bytes are copied at the write; a buffer with another written behind it
    // comes back done once it has begun to play (the real device does alike).
    virtual std::optional<std::vector<std::uint8_t>> finishNext() = 0;
    virtual bool paused() const = 0;
    virtual std::size_t queued() const = 0;
    virtual std::string deviceId() const = 0;
    virtual WAVEFORMATEX format() const = 0;
    virtual StreamOptions options() const = 0;  // as the open asked
    virtual std::uint32_t currentVolume() const = 0;
    virtual int resetCalls() const = 0;
    // Everything played since open, in order (clock and finishNext alike).
    virtual const std::vector<std::uint8_t>& played() const = 0;
    // Frames written and not yet played, by the device's own clock.
    virtual std::uint64_t queuedFrames() const = 0;
    // Frames of silence the clock had to play because nothing was queued.
    virtual std::uint64_t underflowFrames() const = 0;
    virtual bool lost() const = 0;
};

}  // namespace kadrelo::audio
