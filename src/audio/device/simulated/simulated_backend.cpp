// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulated_backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "../burst_sizes.h"
#include "../header_queue.h"

namespace kadrelo::audio {

// Plays the part of a sound server for tests: it opens streams whose clocks stand still until a
// test moves them. The backend and its streams share one state with the device lists, armed
// failures, clock speeds and bare pointers to the open streams. A stream joins that list as it
// opens and leaves it as it is destroyed. Advancing time turns microseconds into frames, first for
// the captures, which fill queued buffers, then for the playbacks, which consume copies of written
// bytes and hand headers back. The state's mutex may be taken under a stream's queue lock, so
// never the other way round.
class SimCaptureStream;
class SimPlaybackStream;

// Owned jointly by the backend and its streams, so a stream that outlives the backend still has a
// list to leave. `signal` and `playedSink` are set under the mutex but called without it, so they
// have to be in place before a clock runs.
struct SimulatedState {
    std::mutex mutex;
    std::vector<DeviceDescription> inputs;
    std::vector<DeviceDescription> outputs;
    // A multiset, so one operation can be armed several times: two calls of
    // failNext(Failure::Write) make two writes fail.
    std::multiset<SimulatedBackend::Failure> failures;
    std::vector<SimCaptureStream*> captures;    // open, oldest first
    std::vector<SimPlaybackStream*> playbacks;  // open, oldest first
    std::uint64_t underflows = 0;
    std::atomic<std::uint64_t> droppedFrames{0};  // captured with no buffer queued
    std::uint64_t changes = 0;
    // The device lists keep their contents while this is false; readers put an empty list in their
    // place.
    bool connected = true;
    double captureSpeed = 1.0;
    double playbackSpeed = 1.0;
    std::atomic<std::uint32_t> readStep{0};
    std::atomic<std::uint32_t> readCycle{0};
    std::atomic<std::uint32_t> positionStep{0};
    std::function<void(std::uint8_t*, std::size_t, std::uint64_t)> signal;
    std::function<void(const std::uint8_t*, std::size_t)> playedSink;

    // Uses up one armed failure of this kind. It takes the mutex itself, which is not recursive,
    // so a caller must not hold it.
    bool consumeFailure(SimulatedBackend::Failure f) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = failures.find(f);
        if (it == failures.end()) return false;
        // Erasing by iterator removes one entry; erasing by value would disarm every failure of
        // this kind at once.
        failures.erase(it);
        return true;
    }
    // With the mutex held: streams whose device is no longer listed are lost.
    void loseMissing();
};

namespace {
template <class T>
void forget(std::vector<T*>& list, T* item) {
    // An item that is not in the list leaves it unchanged.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

// Buffers fill in two ways: finishNext() completes one with a test's bytes, run() fills them from
// the signal as the clock moves. Both add to captured_, but only run() moves offset_ and notes
// delivery sizes.
class SimCaptureStream final : public InputStream, public SimulatedCapture {
public:
    SimCaptureStream(std::shared_ptr<SimulatedState> state, std::string id, const WAVEFORMATEX& format,
                     const StreamOptions& options, DoneSignal done)
        : state_(std::move(state)), id_(std::move(id)), format_(format), options_(options), queue_(std::move(done)) {}
    ~SimCaptureStream() override {
        // The temporary lock ends with this statement, so the queue is unlocked again before the
        // state's mutex is taken.
        HeaderQueue::Lock(queue_).finishAll();
        std::lock_guard<std::mutex> lock(state_->mutex);
        forget(state_->captures, this);
    }

    MMRESULT add(WAVEHDR* header) override {
        // A refused header is not queued, so it stays with the caller and this stream never
        // finishes it.
        if (state_->consumeFailure(SimulatedBackend::Failure::AddBuffer)) return MMSYSERR_ERROR;
        queue_.push(header);
        return MMSYSERR_NOERROR;
    }
    MMRESULT start() override {
        // A start made to fail changes neither running_ nor the count, so startCalls_ holds
        // successful starts only; stop() does the same with its own count.
        if (state_->consumeFailure(SimulatedBackend::Failure::Start)) return MMSYSERR_ERROR;
        ++startCalls_;
        running_ = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT stop() override {
        if (state_->consumeFailure(SimulatedBackend::Failure::Stop)) return MMSYSERR_ERROR;
        ++stopCalls_;
        running_ = false;
        HeaderQueue::Lock(queue_).finishPartlyRecorded();
        return MMSYSERR_NOERROR;
    }
    // No failure can be armed for a reset, so it always succeeds.
    MMRESULT reset() override {
        ++resetCalls_;
        running_ = false;
        HeaderQueue::Lock(queue_).finishAll();
        return MMSYSERR_NOERROR;
    }

    bool finishNext(std::span<const std::uint8_t> bytes) override {
        if (!running_ || lost_) return false;
        HeaderQueue::Lock lock(queue_);
        WAVEHDR* h = lock.front();
        if (h == nullptr) return false;
        std::size_t n = std::min<std::size_t>(bytes.size(), h->dwBufferLength);
        // Surplus bytes are ignored and missing ones become zeros: 100 bytes for a 400-byte buffer
        // give 100 bytes and 300 zeros, and all 400 count as recorded.
        std::memcpy(h->lpData, bytes.data(), n);
        std::memset(h->lpData + n, 0, h->dwBufferLength - n);
        h->dwBytesRecorded = h->dwBufferLength;
        captured_ += h->dwBufferLength / format_.nBlockAlign;
        lock.finishFront();
        return true;
    }

    // Captures `frames` frames from the signal into the queue; frames that
    // find no queued buffer are lost, as on a real device.
    void run(std::uint64_t frames) {
        if (!running_ || lost_) return;
        const std::size_t bytes = frames * format_.nBlockAlign;
        // The queue stays locked throughout this statement, so the signal is called under that
        // lock. offset_ moves on after each piece, so a delivery split over several buffers
        // continues the signal without a gap.
        const std::size_t dropped = HeaderQueue::Lock(queue_).record(bytes, [&](char* at, std::size_t n) {
            if (state_->signal) {
                state_->signal(reinterpret_cast<std::uint8_t*>(at), n, offset_);
            } else {
                std::memset(at, 0, n);
            }
            offset_ += n;
        });
        // Lost bytes move the offset too, which keeps the signal in step with the clock. With
        // 4-byte frames, 480 frames are 1920 bytes; if 920 find no buffer, offset_ still grows by
        // 1920, captured_ by 250 frames and droppedFrames by 230.
        offset_ += dropped;
        captured_ += (bytes - dropped) / format_.nBlockAlign;
        state_->droppedFrames += dropped / format_.nBlockAlign;
        // The simulated clock starts with a whole cycle, unlike a server.
        if (frames > 0) steps_.add(frames);
    }

    std::uint64_t capturedFrames() const override { return captured_.load(); }
    // Each run of the clock delivers at once, as a server's cycle does. Read
    // without a guard: a pump on another thread may meet the sizes half
    // written, off by one delivery, which a test does not feel.
    DeliverySteps deliverySteps() const override { return steps_.steps(); }
    bool running() const override { return running_; }
    std::size_t queued() const override { return HeaderQueue::Lock(queue_).size(); }
    std::string deviceId() const override { return id_; }
    WAVEFORMATEX format() const override { return format_; }
    StreamOptions options() const override { return options_; }
    int startCalls() const override { return startCalls_; }
    int stopCalls() const override { return stopCalls_; }
    int resetCalls() const override { return resetCalls_; }
    bool lost() const override { return lost_.load(); }
    // Loss is final: nothing clears the flag, so the device has to be opened again. The flag is
    // atomic because it is set under the state's mutex, without the queue lock.
    void lose() { lost_.store(true); }
    double pendingFrames = 0;  // fractional clock remainder

private:
    std::shared_ptr<SimulatedState> state_;
    std::string id_;
    WAVEFORMATEX format_;
    StreamOptions options_;
    mutable HeaderQueue queue_;  // locked by const readers too; raises the stream's signal
    bool running_ = false;
    std::atomic<bool> lost_{false};
    int startCalls_ = 0, stopCalls_ = 0, resetCalls_ = 0;
    // Place in the signal, in bytes; stop() and reset() do not rewind it.
    std::uint64_t offset_ = 0;
    std::atomic<std::uint64_t> captured_{0};
    BurstSizes steps_;
};

// Like the real device, it copies a buffer's bytes when it is written, and
// hands a buffer with another queued behind it back early: as soon as it has
// begun to play it. The last queued buffer comes back only once played out.
// One that keeps time starts with its first write, plays silence while it
// has nothing, and drops what is written for a time already past (a buffer
// wholly past comes back at once, during its write).
class SimPlaybackStream final : public OutputStream, public SimulatedPlayback {
public:
    SimPlaybackStream(std::shared_ptr<SimulatedState> state, std::string id, const WAVEFORMATEX& format,
                      const StreamOptions& options)
        : state_(std::move(state)),
          id_(std::move(id)),
          format_(format),
          options_(options),
          keepTime_(options.keepTime) {}
    ~SimPlaybackStream() override {
        HeaderQueue::Lock(queue_).finishAll();
        std::lock_guard<std::mutex> lock(state_->mutex);
        forget(state_->playbacks, this);
    }

    MMRESULT write(WAVEHDR* header) override {
        // A lost stream refuses before it looks at the armed failures, so a Write failure stays
        // armed for another stream.
        if (lost_ || state_->consumeFailure(SimulatedBackend::Failure::Write)) return MMSYSERR_ERROR;
        // The header has to be in the queue before dropFront() or handBackEarly() below may finish
        // it.
        queue_.push(header);
        HeaderQueue::Lock lock(queue_);
        started_ = true;
        // With clock_ at 1000 and written_ at 700, a buffer of 480 frames is 300 late: 300 frames
        // are skipped and 180 kept. written_ still grows by all 480, to 1180, because it marks a
        // place in time and not an amount kept.
        const std::uint64_t frames = header->dwBufferLength / format_.nBlockAlign;
        // Keeping time, the part meant for frames already played is dropped.
        const std::uint64_t late = keepTime_ && clock_ > written_ ? std::min(clock_ - written_, frames) : 0;
        written_ += frames;
        const std::size_t skip = late * format_.nBlockAlign;
        // From here on playback reads only this copy, so the header can go back while its bytes
        // still wait.
        pending_.insert(pending_.end(), header->lpData + skip, header->lpData + header->dwBufferLength);
        segments_.push_back({header->dwBufferLength - skip, true});
        // A late write means the clock has passed everything written before, so no older segment
        // is left and the one just added is the front one that dropFront() removes.
        if (skip == header->dwBufferLength) {
            dropFront(lock);
        }
        // A front buffer that has begun to play may have had nothing behind it until this write;
        // now it can come back.
        handBackEarly(lock);
        return MMSYSERR_NOERROR;
    }
    MMRESULT pause() override {
        paused_ = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT restart() override {
        paused_ = false;
        return MMSYSERR_NOERROR;
    }
    MMRESULT reset() override {
        ++resetCalls_;
        HeaderQueue::Lock lock(queue_);
        lock.finishAll();
        pending_.clear();
        segments_.clear();
        // clock_ and written_ go back together, since lateness is the difference between them, and
        // started_ holds a stream that keeps time still until its next write. played_,
        // underflowFrames_ and the pause outlast the reset.
        playedFrames_ = 0;
        headPlayed_ = 0;
        clock_ = 0;
        written_ = 0;
        started_ = false;
        return MMSYSERR_NOERROR;
    }
    std::uint32_t volume() override { return volume_; }
    MMRESULT setVolume(std::uint32_t word) override {
        volume_ = word;
        return MMSYSERR_NOERROR;
    }
    std::uint64_t playedFrames() override {
        HeaderQueue::Lock lock(queue_);
        // The two differ only by the silence played while keeping time, which clock_ counts and
        // playedFrames_ does not.
        return keepTime_ ? clock_ : playedFrames_;
    }
    // Known once the clock has read from it, as a server's answers show it.
    std::uint32_t readStep() const override {
        HeaderQueue::Lock lock(queue_);
        return clock_ > 0 ? state_->readStep.load() : 0;
    }
    std::uint32_t readCycle() const override {
        HeaderQueue::Lock lock(queue_);
        return clock_ > 0 ? state_->readCycle.load() : 0;
    }

    std::optional<std::vector<std::uint8_t>> finishNext() override {
        if (paused_ || lost_) return std::nullopt;
        HeaderQueue::Lock lock(queue_);
        if (segments_.empty()) return std::nullopt;
        // Only what is left of the segment: of 1920 bytes with 480 already played by the clock,
        // 1440. They are copied out first because play() erases them from pending_.
        const std::size_t n = segments_.front().bytes - headPlayed_;
        std::vector<std::uint8_t> bytes(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        play(lock, n);
        return bytes;
    }

    // The clock moved on by `frames`: played at once, or, by a graph that
    // runs in cycles, a whole cycle at a time.
    void tick(std::uint64_t frames) {
        const std::uint64_t step = state_->positionStep.load();
        if (step == 0) {
            run(frames);
            return;
        }
        // Tested before cycleDue_ grows, so time spent paused, or before the first write when
        // keeping time, does not pile up and play in a burst later.
        if (paused_ || lost_ || (keepTime_ && !started_)) return;
        // With a cycle of 1024 and ticks of 480 frames, the first two ticks only add up to 960;
        // the third makes 1440, plays 1024 and leaves 416 for the next.
        for (cycleDue_ += frames; cycleDue_ >= step; cycleDue_ -= step) run(step);
    }

    // Plays across as many segments as the time covers; once they run out, the rest of the time is
    // underflow. Only a stream that keeps time waits for its first write, so another one starves
    // from the first run on if nothing was written.
    void run(std::uint64_t frames) {
        if (paused_ || lost_ || (keepTime_ && !started_)) return;
        std::size_t bytes = frames * format_.nBlockAlign;
        HeaderQueue::Lock lock(queue_);
        while (bytes > 0) {
            if (segments_.empty()) {
                // One gap counts as one underflow however many runs it spans, while its frames all
                // add up: three empty runs of 480 frames give 1 underflow and 1440 underflow
                // frames.
                if (!starving_) {
                    // Taken while the queue is locked, which is why no code holding the state's
                    // mutex may lock a queue.
                    std::lock_guard<std::mutex> state(state_->mutex);
                    ++state_->underflows;
                }
                starving_ = true;
                underflowFrames_ += bytes / format_.nBlockAlign;
                if (keepTime_) {
                    // The clock runs on, playing silence.
                    static constexpr std::uint8_t kSilence[4096] = {};
                    // Silence goes out in pieces no larger than the block: 10000 bytes become
                    // 4096, 4096 and 1808.
                    for (std::size_t left = bytes; left > 0;) {
                        const std::size_t n = std::min(left, sizeof kSilence);
                        record(kSilence, n);
                        left -= n;
                    }
                    // written_ stays behind here, and that gap is what makes the next write late.
                    clock_ += bytes / format_.nBlockAlign;
                }
                return;
            }
            starving_ = false;
            // Cut at the end of the front segment, as play() requires; the loop then goes on with
            // the next one.
            const std::size_t n = std::min<std::size_t>(bytes, segments_.front().bytes - headPlayed_);
            play(lock, n);
            bytes -= n;
        }
    }

    bool paused() const override { return paused_; }
    std::size_t queued() const override { return HeaderQueue::Lock(queue_).size(); }
    std::string deviceId() const override { return id_; }
    WAVEFORMATEX format() const override { return format_; }
    StreamOptions options() const override { return options_; }
    std::uint32_t currentVolume() const override { return volume_; }
    int resetCalls() const override { return resetCalls_; }
    const std::vector<std::uint8_t>& played() const override { return played_; }
    std::uint64_t queuedFrames() const override {
        HeaderQueue::Lock lock(queue_);
        return pending_.size() / format_.nBlockAlign;
    }
    std::uint64_t underflowFrames() const override { return underflowFrames_; }
    bool lost() const override { return lost_.load(); }
    void lose() { lost_.store(true); }
    double pendingFrames = 0;

private:
    // One written buffer's bytes still to play in pending_, and whether its
    // header is still queued (not yet handed back).
    struct Segment {
        // Stays the same while the segment plays; what is left of it is bytes - headPlayed_.
        std::size_t bytes;
        bool queued;
    };

    // Plays n bytes of the front segment, at most to its end.
    void record(const std::uint8_t* bytes, std::size_t n) {
        // Called with the queue locked, for played bytes and silence alike. With a sink set,
        // played_ gets nothing.
        if (state_->playedSink) {
            state_->playedSink(bytes, n);
        } else {
            played_.insert(played_.end(), bytes, bytes + n);
        }
    }
    // n must not pass the end of the front segment, since that end is found by equality below.
    // Bytes leave pending_ as headPlayed_ grows, so pending_ holds the sum of all segments less
    // headPlayed_.
    void play(HeaderQueue::Lock& lock, std::size_t n) {
        record(pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        headPlayed_ += n;
        playedFrames_ += n / format_.nBlockAlign;
        clock_ += n / format_.nBlockAlign;
        if (headPlayed_ == segments_.front().bytes) dropFront(lock);
        handBackEarly(lock);
    }
    // The front segment is over: played out, or dropped whole.
    void dropFront(HeaderQueue::Lock& lock) {
        // A header handed back early has already left the queue; finishing once more would end the
        // header of the next buffer.
        if (segments_.front().queued) lock.finishFront();
        segments_.erase(segments_.begin());
        headPlayed_ = 0;
    }

    // The front buffer, once begun, comes back when another is queued behind it.
    void handBackEarly(HeaderQueue::Lock& lock) {
        // The segment stays after its header has gone, so the rest still plays. With two buffers
        // of 480 frames queued, the first header comes back after a run of 100 frames while 380 of
        // its frames are still to come.
        if (segments_.size() > 1 && headPlayed_ > 0 && segments_.front().queued) {
            lock.finishFront();
            segments_.front().queued = false;
        }
    }

    std::shared_ptr<SimulatedState> state_;
    std::string id_;
    WAVEFORMATEX format_;
    StreamOptions options_;
    const bool keepTime_;
    mutable HeaderQueue queue_;          // locked by const readers too; guards what follows up to volume_
    std::vector<std::uint8_t> pending_;  // written, not yet played
    std::vector<Segment> segments_;
    std::size_t headPlayed_ = 0;  // bytes of the front segment played
    std::uint64_t clock_ = 0;     // frames played, silence while keeping time included
    std::uint64_t written_ = 0;   // frames written since open or reset
    bool started_ = false;
    bool paused_ = false;
    std::atomic<bool> lost_{false};
    std::uint32_t volume_ = 0xFFFFFFFFu;
    int resetCalls_ = 0;
    std::uint64_t playedFrames_ = 0;
    std::vector<std::uint8_t> played_;
    std::uint64_t underflowFrames_ = 0;
    bool starving_ = false;
    std::uint64_t cycleDue_ = 0;  // frames of the clock not yet played, below a cycle
};

namespace {
// Whether a device is listed; the default device (empty id) is there while any is.
bool listed(const std::vector<DeviceDescription>& list, const std::string& id) {
    return id.empty() ? !list.empty()
                      : std::any_of(list.begin(), list.end(), [&](const DeviceDescription& d) { return d.id == id; });
}

template <class Stream>
void loseUnlisted(const std::vector<Stream*>& streams, const std::vector<DeviceDescription>& list) {
    // Lost streams are only marked; they stay in the list, and in the open counts, until their
    // owner destroys them. Neither deviceId() nor lose() locks a queue, so this may run under the
    // state's mutex.
    for (Stream* s : streams) {
        if (!listed(list, s->deviceId())) s->lose();
    }
}
}  // namespace

void SimulatedState::loseMissing() {
    // A server that is gone counts as an empty list, in which not even the default device is
    // found, so every stream is lost.
    loseUnlisted(captures, connected ? inputs : std::vector<DeviceDescription>{});
    loseUnlisted(playbacks, connected ? outputs : std::vector<DeviceDescription>{});
}

SimulatedBackend::SimulatedBackend() : state_(std::make_shared<SimulatedState>()) {}
SimulatedBackend::~SimulatedBackend() = default;

void SimulatedBackend::setInputDevices(std::vector<DeviceDescription> devices) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Compared before the move below replaces the old list. Setting an equal list is no change.
    if (devices != state_->inputs) ++state_->changes;
    state_->inputs = std::move(devices);
    state_->loseMissing();
}

void SimulatedBackend::setOutputDevices(std::vector<DeviceDescription> devices) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (devices != state_->outputs) ++state_->changes;
    state_->outputs = std::move(devices);
    state_->loseMissing();
}

void SimulatedBackend::loseServer() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->connected = false;
    ++state_->changes;
    state_->loseMissing();
}

void SimulatedBackend::restoreServer() {
    // Streams lost with the server stay lost; only new opens succeed again.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->connected = true;
    ++state_->changes;
}

std::uint64_t SimulatedBackend::changes() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->changes;
}

namespace {
// Ids follow the position, not the name. After {"A", "B"}, setting {"B"} gives B the id in0 and
// leaves in1 unlisted: a stream opened on in1 is lost, though its name is still there, and one on
// in0 lives on.
std::vector<DeviceDescription> named(const std::vector<std::string>& names, const char* prefix) {
    std::vector<DeviceDescription> devices;
    for (std::size_t i = 0; i < names.size(); ++i) {
        devices.push_back({prefix + std::to_string(i), names[i], 2});
    }
    return devices;
}
}  // namespace

void SimulatedBackend::setInputNames(const std::vector<std::string>& names) { setInputDevices(named(names, "in")); }

void SimulatedBackend::setOutputNames(const std::vector<std::string>& names) { setOutputDevices(named(names, "out")); }

void SimulatedBackend::failNext(Failure failure) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->failures.insert(failure);
}

// The pointer is good only until the stream's owner destroys it. A lost stream that is still open
// is returned as well.
SimulatedCapture* SimulatedBackend::capture() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->captures.empty() ? nullptr : state_->captures.back();
}

SimulatedPlayback* SimulatedBackend::playback() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->playbacks.empty() ? nullptr : state_->playbacks.back();
}

int SimulatedBackend::openCaptureCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->captures.size());
}

int SimulatedBackend::openPlaybackCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->playbacks.size());
}

void SimulatedBackend::setClockSpeeds(double captureSpeed, double playbackSpeed) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->captureSpeed = captureSpeed;
    state_->playbackSpeed = playbackSpeed;
}

void SimulatedBackend::setCaptureSignal(std::function<void(std::uint8_t*, std::size_t, std::uint64_t)> signal) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signal = std::move(signal);
}

void SimulatedBackend::setReadStep(std::uint32_t frames) { state_->readStep.store(frames); }
void SimulatedBackend::setReadCycle(std::uint32_t frames) { state_->readCycle.store(frames); }
void SimulatedBackend::setPositionStep(std::uint32_t frames) { state_->positionStep.store(frames); }
void SimulatedBackend::setPlayedSink(std::function<void(const std::uint8_t*, std::size_t)> sink) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->playedSink = std::move(sink);
}

void SimulatedBackend::advance(std::uint64_t microseconds) {
    std::vector<SimCaptureStream*> captures;
    std::vector<SimPlaybackStream*> playbacks;
    double captureSpeed, playbackSpeed;
    {
        // The lists are copied so that the streams run without the mutex, which a starving
        // playback takes itself. The streams must stay open until advance() returns.
        std::lock_guard<std::mutex> lock(state_->mutex);
        captures = state_->captures;
        playbacks = state_->playbacks;
        captureSpeed = state_->captureSpeed;
        playbackSpeed = state_->playbackSpeed;
    }
    // Carries the fraction of a frame over to the next call, so short steps do not lose time. At
    // 44100 Hz and speed 1, 1000 microseconds are 44.1 frames: 44 are due now, and about every
    // tenth call gives 45.
    auto due = [microseconds](double& pending, std::uint32_t rate, double speed) {
        pending += rate * speed * static_cast<double>(microseconds) / 1e6;
        auto whole = static_cast<std::uint64_t>(pending);
        pending -= static_cast<double>(whole);
        return whole;
    };
    // The whole span is captured before any of it is played, so a test that needs the two
    // interleaved has to advance in small steps.
    for (auto* c : captures) c->run(due(c->pendingFrames, c->format().nSamplesPerSec, captureSpeed));
    for (auto* p : playbacks) p->tick(due(p->pendingFrames, p->format().nSamplesPerSec, playbackSpeed));
}

// Summed over all playbacks; neither a reset nor closing a stream lowers it.
std::uint64_t SimulatedBackend::underflows() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->underflows;
}

CaptureLosses SimulatedBackend::captureLosses() { return {0, state_->droppedFrames.load(), 0}; }

std::vector<DeviceDescription> SimulatedBackend::inputDevices() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected ? state_->inputs : std::vector<DeviceDescription>{};
}

std::vector<DeviceDescription> SimulatedBackend::outputDevices() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected ? state_->outputs : std::vector<DeviceDescription>{};
}

namespace {
// Opening needs the server, and a named device that it still has.
MMRESULT openable(const SimulatedState& state, const DeviceDescription* device,
                  const std::vector<DeviceDescription>& list) {
    // Tested first, so a missing server is reported as such even for an id that is not listed.
    if (!state.connected) return MMSYSERR_NODRIVER;
    // A null device is looked up as the empty id, which fails only when the list is empty.
    return listed(list, device != nullptr ? device->id : std::string()) ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}
}  // namespace

MMRESULT SimulatedBackend::openInput(const DeviceDescription* device, const WAVEFORMATEX& format,
                                     const StreamOptions& options, DoneSignal done,
                                     std::unique_ptr<InputStream>& stream) {
    // An armed failure is used up even by an open that would have failed for its device. This
    // comes before the block below because consumeFailure() locks the mutex itself.
    if (state_->consumeFailure(Failure::OpenInput)) return MMSYSERR_ALLOCATED;
    std::string id;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (MMRESULT r = openable(*state_, device, state_->inputs); r != MMSYSERR_NOERROR) return r;
        id = device != nullptr ? device->id : std::string();
    }
    auto s = std::make_unique<SimCaptureStream>(state_, id, format, options, std::move(done));
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Added at the back, where capture() looks for the newest stream.
        state_->captures.push_back(s.get());
    }
    // Done after the mutex is released: the assignment destroys a stream that the pointer still
    // held, and a simulated stream's destructor takes the mutex.
    stream = std::move(s);
    return MMSYSERR_NOERROR;
}

MMRESULT SimulatedBackend::openOutput(const DeviceDescription* device, const WAVEFORMATEX& format,
                                      const StreamOptions& options, std::unique_ptr<OutputStream>& stream) {
    if (state_->consumeFailure(Failure::OpenOutput)) return MMSYSERR_ALLOCATED;
    std::string id;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (MMRESULT r = openable(*state_, device, state_->outputs); r != MMSYSERR_NOERROR) return r;
        id = device != nullptr ? device->id : std::string();
    }
    // Built without a completion signal, unlike a capture; the order of steps is otherwise that of
    // openInput(), for the same reasons.
    auto s = std::make_unique<SimPlaybackStream>(state_, id, format, options);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->playbacks.push_back(s.get());
    }
    stream = std::move(s);
    return MMSYSERR_NOERROR;
}

}  // namespace kadrelo::audio
