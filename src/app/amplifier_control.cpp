// SPDX-License-Identifier: GPL-3.0-or-later
#include "amplifier_control.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <array>
#include <cmath>
#include <thread>
#include <utility>

#include "amplifier_constants.h"
#include "audio/device/device_watch.h"
#include "audio/device/timing_trace.h"
#include "delay_keeper.h"
#include "gain_stage.h"
#include "list_index.h"
#include "realtime_kit.h"

namespace kadrelo::app {
namespace {
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");
// How often the server's devices are looked at: a change shows in the lists,
// and a waiting run goes on, within this (plus the server's own reaction).
constexpr int kWatchIntervalMs = 200;
// A device that is listed but does not open (yet) is tried again after this.
constexpr std::chrono::milliseconds kRetryPause{300};
}  // namespace

AmplifierControl::AmplifierControl(AmplifierWidgets widgets, QObject* parent)
    : QObject(parent),
      w_(std::move(widgets)),
      captureBox_(w_.captureList),
      outputBox_(w_.outputList),
      keeper_(keeperFor(kStandardProfile)),
      sound_(std::chrono::milliseconds(kPumpIntervalMs), askRealtimeKit) {
    w_.pump->setInterval(kPumpIntervalMs);
    w_.pump->setTimerType(Qt::PreciseTimer);
    connect(w_.pump, &QTimer::timeout, this, &AmplifierControl::pump);
    connect(w_.gainBar, &QScrollBar::valueChanged, this, &AmplifierControl::gainUpdate);
    connect(w_.gainBar, &QScrollBar::sliderMoved, this, &AmplifierControl::gainUpdate);
    connect(w_.captureList, &QComboBox::activated, this, &AmplifierControl::captureListClicked);
    connect(w_.outputList, &QComboBox::activated, this, &AmplifierControl::outputListClicked);
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchIntervalMs);
    connect(watch_, &QTimer::timeout, this, &AmplifierControl::watchDevices);
}

AmplifierControl::~AmplifierControl() = default;

DelayKeeper AmplifierControl::keeperFor(const SoundProfile& profile) {
    DelayKeeper keeper(profile.leadUnknownFrames, profile.toleranceFrames,
                       profile.jitterFlowThreshold / (kBytesPerSample * kChannels), profile.trimFrames,
                       profile.settleFrames, profile.keeperBlockScale);
    keeper.lumpTolerance(profile.lumpToleranceFrames);
    keeper.shortTrim(profile.shortTrimFrames);
    keeper.shortTolerance(profile.shortToleranceFrames);
    return keeper;
}

std::int32_t AmplifierControl::scopeValueCount() const {
    return capture_ && capture_->SamplesPerBuffer() > 0 ? SoundProfile::kScopeFrames : 0;
}

clsWaveIn& AmplifierControl::capture() {
    if (!capture_) capture_ = std::make_unique<clsWaveIn>();
    return *capture_;
}

clsWaveOut& AmplifierControl::playback() {
    if (!playback_) playback_ = std::make_unique<clsWaveOut>();
    return *playback_;
}

IWaveOut_Opus& AmplifierControl::jitter() {
    if (!jitter_) jitter_ = std::make_shared<IWaveOut_Opus>();
    return *jitter_;
}

OutDevices& AmplifierControl::outputs() {
    if (!outputs_) outputs_ = std::make_unique<OutDevices>();
    return *outputs_;
}

void AmplifierControl::setListIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    if (list == w_.captureList) captureListClicked();
    if (list == w_.outputList) outputListClicked();
}

void AmplifierControl::setRun(RunState state) {
    run_ = state;
    w_.setCaption(state == RunState::Idle ? kStart : kStop);
}

void AmplifierControl::load() {
    // Changes from here on are news; the lists below already have the rest.
    seenChanges_ = kadrelo::audio::deviceChanges();
    gain_.store(1.0f);
    listDevices(w_.captureList, captureBox_, captureDevices());
    listDevices(w_.outputList, outputBox_, outputDevices());
    gainUpdate();
    watch_->start();
}

// Fills a list at load and chooses its entry 0 as a user's choice would. With
// no device there is no entry to choose; a start then asks for the default.
void AmplifierControl::listDevices(QComboBox* list, DeviceListBox& box, const std::vector<DeviceEntry>& devices) {
    box.fill(devices);
    if (!devices.empty()) setListIndex(list, 0);
}

std::vector<DeviceEntry> AmplifierControl::captureDevices() {
    std::vector<DeviceEntry> devices;
    capture().RefreshDevices();
    const std::int32_t n = capture().DeviceCount();
    for (std::int32_t i = 0; i < n; ++i) {
        devices.push_back({capture().DeviceId(i), QString::fromStdString(capture().DeviceName(i)),
                           QString::fromStdString(capture().DeviceDescription(i))});
    }
    return devices;
}

std::vector<DeviceEntry> AmplifierControl::outputDevices() {
    std::vector<DeviceEntry> devices;
    const std::int32_t m = outputs().initOutDevice();
    for (std::int32_t i = 0; i < m; ++i) {
        devices.push_back({outputs().GetId(i), QString::fromStdString(outputs().GetName(i)),
                           QString::fromStdString(outputs().GetDescription(i))});
    }
    return devices;
}

void AmplifierControl::startSound() {
    if (byHand_ || !w_.pump->isActive()) return;
    sound_.start([this] { pumpSteps(); }, profile_->wakeOnCapture && captureDone_.valid() ? &captureDone_ : nullptr);
}

void AmplifierControl::setLatency(LatencyMode mode) {
    if (mode == latency_) return;
    const SoundPause pause(*this);
    latency_ = mode;
    profile_ = &soundProfile(mode);
    keeper_ = keeperFor(*profile_);
    w_.pump->setInterval(profile_->viewTickMs);
    if (run_ != RunState::Idle) reopenInMode();
}

// What the run has open is opened again with the mode's blocks; what it
// waits for stays waited for, and resume() opens it in the new mode.
void AmplifierControl::reopenInMode() {
    const bool captureWasOpen = !runCapture_.waiting;
    const bool outputWasOpen = !runOutput_.waiting;
    capture().CloseDevice();
    playback().CloseDevice();
    if (!captureWasOpen) {
        runOutput_.waiting = true;  // opened with the capture device, when it is back
        return;
    }
    const int in = deviceNumber(runCapture_, captureBox_);
    if (in < -1 || !openCapture(in)) {
        // Gone meanwhile: waited for as a lost device is.
        waitForCapture();
        runOutput_.waiting = true;
        setRun(RunState::Waiting);
        return;
    }
    const int out = deviceNumber(runOutput_, outputBox_);
    if (!outputWasOpen || out < -1) {
        runOutput_.waiting = true;
        setRun(RunState::Waiting);
        return;
    }
    openPlayback(out);  // as at a start, an output that does not open goes unnoticed
}

void AmplifierControl::startStop() {
    const SoundPause pause(*this);
    if (run_ != RunState::Idle) {
        stopRun();
        return;
    }
    setRun(RunState::Amplifying);
    const int in = listIndex(*w_.captureList);
    const int out = listIndex(*w_.outputList);
    runCapture_ = {captureBox_.idAt(in), w_.captureList->itemText(in), false};
    runOutput_ = {outputBox_.idAt(out), w_.outputList->itemText(out), false};
    if (std::pair(runCapture_.id, runOutput_.id) != guardDevices_) {
        guard_.clear();  // another room
        guardDevices_ = {runCapture_.id, runOutput_.id};
    }
    if (!openCapture(in)) {
        // Nothing runs, so the button offers to start again.
        setRun(RunState::Idle);
        return;
    }
    openPlayback(out);
}

// The first steps of a start: the capture device in the mode's blocks, a
// new, silent sample block, recording, the pump.
bool AmplifierControl::openCapture(int device) {
    capture().SmallBuffers(profile_->smallBuffers);
    capture().FinishedSignal(profile_->wakeOnCapture ? captureDone_.fd() : -1);
    if (!capture().OpenDevice(device, kFramesPerSecond, kBytesPerSample, kChannels, profile_->framesPerBuffer,
                              profile_->captureBuffers)) {
        return false;
    }
    latest_.reset(static_cast<std::size_t>(SoundProfile::kScopeFrames * kChannels));
    scopeFill_ = 0;
    silence_.assign(static_cast<std::size_t>(capture().BufferBytes() / kBytesPerSample), 0);
    capture().StartRecording();
    w_.pump->start();
    return true;
}

// The rest of a start: an empty jitter buffer, the output playing from it.
void AmplifierControl::openPlayback(int device) {
    jitter().Limits(profile_->jitterMaxFill, profile_->jitterFlowThreshold);
    jitter().ResetBuffer();
    rate_.reset();
    drift_ = kadrelo::audio::dsp::DriftControl(profile_->framesPerBuffer, kFramesPerSecond);
    rated_.assign(
        static_cast<std::size_t>(kadrelo::audio::dsp::RateAdjuster::outCapacity(profile_->framesPerBuffer) * kChannels),
        0);
    // Live sound: a block that comes late plays in its own place, its late
    // part dropped, so that the delay stays as the start set it.
    playback().KeepTime(true);
    playback().SmallBuffers(profile_->smallBuffers);
    playback().OpenDevice(kFramesPerSecond, kBytesPerSample, kChannels, profile_->framesPerBuffer,
                          profile_->playbackBuffers, device);
    playback().Source(jitter_);
    playback().Play();
}

// A press while running stops for good: the pump halts (the devices stay
// open until the next start), and nothing is waited for any more. The lists
// are read afresh: a device that the run waited for may be back already,
// and then stays chosen, by its identity, for the next start.
void AmplifierControl::stopRun() {
    const bool wasRunning = run_ != RunState::Idle;
    setRun(RunState::Idle);
    sound_.stop();
    w_.pump->stop();
    runCapture_ = {};
    runOutput_ = {};
    if (wasRunning) {
        seenChanges_ = kadrelo::audio::deviceChanges();
        refreshLists();
    }
}

void AmplifierControl::pump() {
    if (byHand_) pumpSteps();
    latest_.take();
    if (redraw_) redraw_();
}

void AmplifierControl::pumpSteps() {
    std::chrono::microseconds spacing{0};
    if (const int hold = pumpHoldMs_.exchange(0); hold > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        spacing = std::chrono::microseconds(holdSpacingUs_.load());
        ++pumpHoldsDone_;
    }
    const std::size_t samples = silence_.size();
    const auto bytes = static_cast<std::int32_t>(samples * kBytesPerSample);
    constexpr auto scopeSamples = static_cast<std::size_t>(SoundProfile::kScopeFrames * kChannels);
    // A closed device is not read at all; -1 from an open one (the block was
    // copied but not queued again) counts as a block, and is the last.
    for (std::int32_t r = 1; r > 0 && capture().Handle() != 0;) {
        // Read straight into the scope's block, at its place in it.
        std::int16_t* p = latest_.back() + scopeFill_;
        r = capture().ReadBuffers(p, kBlocksPerRead);
        if (r == 0) break;
        kadrelo::audio::trace::note(kadrelo::audio::trace::Event::PumpBlock, r);
        applyGain(p, samples, gain_.load(std::memory_order_relaxed));
        guard_.process(p, bytes / (kBytesPerSample * kChannels));
        if (profile_->followDrift && !rated_.empty()) {
            const std::int32_t frames = rate_.process(p, bytes / (kBytesPerSample * kChannels), rated_.data());
            writeBlock(rated_.data(), frames * kBytesPerSample * kChannels);
        } else {
            writeBlock(p, bytes);
        }
        playback().FeedBuffers();
        scopeFill_ += samples;
        if (scopeFill_ + samples > scopeSamples) {
            latest_.publish();
            scopeFill_ = 0;
        }
        if (spacing.count() > 0) std::this_thread::sleep_for(spacing);
    }
}

// Appends a block to the jitter buffer where the delay keeper places it:
// after some silence, without its start, or not at all.
void AmplifierControl::writeBlock(const std::int16_t* block, std::int32_t bytes) {
    constexpr std::int32_t kFrameBytes = kBytesPerSample * kChannels;
    const std::int32_t frames = bytes / kFrameBytes;
    const bool started = !playback().Drained();
    const std::int32_t ahead = started ? playback().QueuedFrames() + jitter().QueuedBytes() / kFrameBytes : 0;
    const std::int32_t behind = capture().FramesBehind();
    const auto delivery = capture().Delivery();
    const auto step = static_cast<std::int32_t>(delivery.step);
    const auto lump = static_cast<std::int32_t>(delivery.lump);
    const auto reads = playback().Reads();
    const auto read = static_cast<std::int32_t>(reads.step);
    const auto cycle = static_cast<std::int32_t>(reads.cycle);
    const std::int32_t lead = profile_->leadFor(step, lump, read, cycle);
    keeper_.wantLead(lead);
    keeper_.readStep(read);
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::Lead, lead, step);
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::ReadStep, read);
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::Lump, lump);
    const BlockPlacement place = keeper_.place(started, ahead, behind, frames);
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::Placement, place.silenceFrames - place.skipFrames,
                                ahead + behind);
    if (profile_->followDrift) {
        if (!started) drift_.rebase();
        followDrift(place, ahead + behind + rate_.latency());
    }
    // Silence beyond what the jitter buffer holds goes out a block at a time.
    for (std::int32_t left = place.silenceFrames; left > 0;) {
        const std::int32_t n = std::min(left, frames);
        jitter().WriteBytes(silence_.data(), n * kFrameBytes);
        left -= n;
        if (left > 0) playback().FeedBuffers();
    }
    if (place.skipFrames == frames) return;
    jitter().WriteBytes(block + place.skipFrames * kChannels, (frames - place.skipFrames) * kFrameBytes);
}

// The queue ahead of the block, once the start has settled, tells the drift
// control how the clocks go; a queue that the delay keeper has just put back
// is a new reference.
void AmplifierControl::followDrift(const BlockPlacement& place, std::int32_t queueFrames) {
    if (!keeper_.settled()) return;
    if (place.silenceFrames > 0 || place.skipFrames > 0) {
        drift_.rebase();
        return;
    }
    drift_.observe(queueFrames - keeper_.lead());
    kadrelo::audio::trace::note(kadrelo::audio::trace::Event::Drift, std::lround(drift_.offsetFrames() * 10),
                                drift_.speedPpm());
    if (!drift_.engaged()) return;
    rate_.engage();
    rate_.speed(drift_.speedPpm());
    rateAdjusted_.store(true, std::memory_order_relaxed);
}

std::vector<kadrelo::audio::dsp::NotchState> AmplifierControl::notches() const {
    std::array<kadrelo::audio::dsp::NotchState, kadrelo::audio::dsp::HowlGuard::kMaxNotches> list{};
    const std::int32_t n = guard_.notches(list);
    return {list.begin(), list.begin() + n};
}

void AmplifierControl::gainUpdate() {
    const float gain = gainForScroll(static_cast<std::int16_t>(w_.gainBar->value()));
    gain_.store(gain, std::memory_order_relaxed);
    w_.readout->setText(gainReadout(gain));
}

void AmplifierControl::captureListClicked() {
    if (listIndex(*w_.captureList) >= 0) audioShutdown();
}

void AmplifierControl::outputListClicked() { audioShutdown(); }

void AmplifierControl::audioShutdown() {
    const SoundPause pause(*this);
    capture().CloseDevice();
    playback().CloseDevice();
    jitter().ReleaseBuffer();
    // Stops the pump, and nothing runs afterwards, so the button offers to
    // start again.
    stopRun();
}

void AmplifierControl::unload() {
    watch_->stop();
    audioShutdown();
}

void AmplifierControl::watchDevices() {
    if (run_ != RunState::Idle) noticeLostDevices();
    const std::uint64_t changes = kadrelo::audio::deviceChanges();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        refreshLists();
        nextResume_ = {};  // what failed to open may open now
    }
    if (run_ == RunState::Waiting) resume();
}

// Read off the GUI thread by the device layer, and handed over finished: the
// lists are taken as they are, without a click and without touching the run.
void AmplifierControl::refreshLists() {
    captureBox_.fill(captureDevices(), runCapture_.id, runCapture_.name);
    outputBox_.fill(outputDevices(), runOutput_.id, runOutput_.name);
    emit listsRead();
}

void AmplifierControl::noticeLostDevices() {
    const bool captureLost = !runCapture_.waiting && capture().DeviceLost();
    const bool outputLost = !runOutput_.waiting && playback().DeviceLost();
    if (!captureLost && !outputLost) return;
    const SoundPause pause(*this);
    if (captureLost) {
        capture().CloseDevice();
        waitForCapture();
    }
    if (outputLost) {
        playback().CloseDevice();
        runOutput_.waiting = true;
    }
    if (runCapture_.waiting || runOutput_.waiting) setRun(RunState::Waiting);
}

// The run's capture device is closed and waited for: no pump, and, as no
// sound comes in, the scope shows the zero line, not the last trace.
void AmplifierControl::waitForCapture() {
    runCapture_.waiting = true;
    w_.pump->stop();
    latest_.reset(sampleBlock().size());
    scopeFill_ = 0;
    if (redraw_) redraw_();
}

int AmplifierControl::deviceNumber(const RunDevice& device, const DeviceListBox& list) {
    constexpr int kNotListed = -2;
    if (device.id.empty()) return list.listedCount() > 0 ? -1 : kNotListed;
    const int at = list.indexOf(device.id);
    return at >= 0 ? at : kNotListed;
}

// The start steps again for what was lost, on the same devices by identity.
// Without the capture device nothing resumes; without the output, capture
// and the scope go on and the output follows when it is back.
void AmplifierControl::resume() {
    if (std::chrono::steady_clock::now() < nextResume_) return;
    const int in = deviceNumber(runCapture_, captureBox_);
    const int out = deviceNumber(runOutput_, outputBox_);
    // Nothing to open yet: the sound (if any) goes on undisturbed.
    if (runCapture_.waiting ? in < -1 : !(runOutput_.waiting && out >= -1)) return;
    const SoundPause pause(*this);
    if (runCapture_.waiting) {
        if (in < -1) return;
        if (!openCapture(in)) {
            nextResume_ = std::chrono::steady_clock::now() + kRetryPause;
            return;
        }
        runCapture_.waiting = false;
        runOutput_.waiting = true;  // reopened below with a fresh jitter buffer
    }
    if (runOutput_.waiting && out >= -1) {
        openPlayback(out);
        runOutput_.waiting = playback().Handle() == 0;
        if (runOutput_.waiting) nextResume_ = std::chrono::steady_clock::now() + kRetryPause;
    }
    if (!runCapture_.waiting && !runOutput_.waiting) setRun(RunState::Amplifying);
}

}  // namespace kadrelo::app
