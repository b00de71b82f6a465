// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier's control logic behind the main window: loading the device
// lists, start and stop, the pump that carries each captured block through
// the gain and the jitter buffer into playback, the gain read-out, and the
// audio shutdown. It drives the window's widgets and knows nothing of their
// looks.
//
// The pump's steps (read the captured blocks, gain, jitter buffer, feed the
// output) run every millisecond on a sound thread of their own, at
// real-time priority where allowed (sound_thread.h), not on the GUI thread:
// a window that paints or a busy desktop no longer holds a block up. The
// 1 ms timer (10 ms in the low-latency mode) stays on the GUI thread and
// does the rest of a tick: it takes the newest block for the scope and
// redraws. The GUI thread touches the devices, the jitter buffer and the
// delay keeper only while the sound thread is stopped (starting, stopping,
// a device lost or back, the mode switched), so the two share nothing but
// the gain, the hold hook and the newest block, each
// handed over without a lock. A test that drives simulated devices buffer
// by buffer asks for the steps by hand instead (pumpByHand).
//
// The output starts with the first captured block, not with queued silence,
// and keeps time from then on; the delay keeper (delay_keeper.h) says where
// each block goes, so that every start sets the same delay and a late block
// leaves none behind.
//
// In the low-latency mode the blocks are 4 ms long (sound_profile.h), the
// sound thread sleeps until the capture device signals a finished block,
// and the scope is handed a 40 ms block made of the latest small ones, so
// that it draws as in the standard mode, 25 times a second at most.
//
// It also follows a desktop that changes: the lists are read again when the
// server's devices change, and a run whose device (or the whole server) went
// away waits for it, armed, and goes on by itself when it is back.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/capture/cls_wave_in.h"
#include "audio/capture/out_devices.h"
#include "audio/device/done_signal.h"
#include "audio/dsp/howl/howl_guard.h"
#include "audio/dsp/rate/drift_control.h"
#include "audio/dsp/rate/rate_adjuster.h"
#include "audio/playback/cls_wave_out.h"
#include "audio/playback/i_wave_out_opus.h"
#include "delay_keeper.h"
#include "device_list_box.h"
#include "latency_mode.h"
#include "latest_block.h"
#include "sound_profile.h"
#include "sound_thread.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QTimer;

namespace kadrelo::app {

struct AmplifierWidgets {
    QComboBox* captureList = nullptr;  // 声卡选择
    QComboBox* outputList = nullptr;   // 输出声卡选择
    QScrollBar* gainBar = nullptr;     // HScroll1
    QLabel* readout = nullptr;         // Label3
    QTimer* pump = nullptr;            // Timer1
    // The start/stop button's caption, which shows the run state.
    std::function<void(const QString&)> setCaption;
};

enum class RunState {
    Idle,        // "开始": the next press starts
    Amplifying,  // "停止": sound flows
    Waiting,     // "停止": armed; a device or the server went away and is waited for
};

class AmplifierControl : public QObject {
    Q_OBJECT

public:
    AmplifierControl(AmplifierWidgets widgets, QObject* parent = nullptr);
    ~AmplifierControl() override;

    // Called at the end of every pump tick to redraw the waveform views.
    void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    void load();
    void startStop();  // the start/stop button was clicked
    // The latency mode from the next start on; a run under way goes on in
    // it at once, its devices opened again (a run that waits for a device
    // keeps waiting, and opens it in the new mode).
    void setLatency(LatencyMode mode);
    LatencyMode latency() const { return latency_; }
    // The howl guard (howl_guard.h), after the gain, in both modes. Its
    // notches belong to the room: kept from run to run on the same devices,
    // cleared when a run starts on others, on request, and when it is
    // turned off.
    void setHowlGuard(bool on) { guard_.enable(on); }
    bool howlGuard() const { return guard_.enabled(); }
    void clearNotches() { guard_.requestClear(); }
    std::vector<kadrelo::audio::dsp::NotchState> notches() const;
    // One tick of the pump timer: the newest captured block to the scope
    // and a redraw; with the steps by hand, the pump's steps first.
    void pump();
    // For a test that drives simulated devices buffer by buffer: from now on
    // no sound thread runs, and each pump() runs the steps itself, on the
    // calling thread. Called before a start.
    void pumpByHand() { byHand_ = true; }
    // A test hook: the pump's next step is held up this long before it
    // reads, as when the thread it runs on is kept busy; and, if `spacing`
    // is given, still slowed down after, each block it then catches up on
    // followed by that long a pause (the server may read in between).
    void holdPump(std::chrono::milliseconds hold, std::chrono::microseconds spacing = {}) {
        holdSpacingUs_.store(static_cast<int>(spacing.count()));
        pumpHoldMs_.store(static_cast<int>(hold.count()));
    }
    // How many such holds have ended.
    unsigned pumpHoldsDone() const { return pumpHoldsDone_.load(); }
    // One look at the sound server (a timer does this a few times a second):
    // reads the lists again when its devices changed, notices a device of
    // the run that went away, and resumes a waiting run whose devices are back.
    void watchDevices();
    void gainUpdate();
    void audioShutdown();
    void unload();
    // Sets a list's index as a user's choice would, raising its click.
    void setListIndex(QComboBox* list, int index);

    // The devices that the lists hold for the server now.
    const std::vector<DeviceEntry>& listedCaptures() const { return captureBox_.listed(); }
    const std::vector<DeviceEntry>& listedOutputs() const { return outputBox_.listed(); }

    RunState runState() const { return run_; }
    float gain() const { return gain_.load(std::memory_order_relaxed); }
    // The newest captured 40 ms block, as the scope shows it, and how many
    // of its values the scope draws (0 before the first start).
    const std::vector<std::int16_t>& sampleBlock() const { return latest_.front(); }
    std::int32_t scopeValueCount() const;
    // Whether the sound was ever resampled to follow clocks that drift
    // apart (the low-latency mode's drift control engaged).
    bool rateAdjusted() const { return rateAdjusted_.load(std::memory_order_relaxed); }
    clsWaveIn& capture();
    clsWaveOut& playback();
    IWaveOut_Opus& jitter();

signals:
    // The lists were read again from the server, after load.
    void listsRead();

private:
    // A device of the run: the server's name (empty: the system's default),
    // its name as listed, and whether the run waits for it.
    struct RunDevice {
        std::string id;
        QString name;
        bool waiting = false;
    };

    // Stops the sound thread for as long as it lives, and starts it again
    // after, if the pump should run then.
    class SoundPause {
    public:
        explicit SoundPause(AmplifierControl& control) : control_(control) { control_.sound_.stop(); }
        ~SoundPause() { control_.startSound(); }
        SoundPause(const SoundPause&) = delete;
        SoundPause& operator=(const SoundPause&) = delete;

    private:
        AmplifierControl& control_;
    };

    void startSound();
    // The pump's steps: every captured block through the gain into the
    // jitter buffer and on to the output. Sound thread (or by hand).
    void pumpSteps();
    void captureListClicked();
    void outputListClicked();
    OutDevices& outputs();
    void setRun(RunState state);
    void stopRun();
    bool openCapture(int device);
    void openPlayback(int device);
    void reopenInMode();
    static DelayKeeper keeperFor(const SoundProfile& profile);
    void writeBlock(const std::int16_t* block, std::int32_t bytes);
    void followDrift(const BlockPlacement& place, std::int32_t queueFrames);
    void listDevices(QComboBox* list, DeviceListBox& box, const std::vector<DeviceEntry>& devices);
    // The server's devices as it lists them now.
    std::vector<DeviceEntry> captureDevices();
    std::vector<DeviceEntry> outputDevices();
    void refreshLists();
    void noticeLostDevices();
    void waitForCapture();
    void resume();
    // The number to open a run's device by: -1 for the default device; below
    // -1 when the server does not list it now.
    static int deviceNumber(const RunDevice& device, const DeviceListBox& list);

    AmplifierWidgets w_;
    RunState run_ = RunState::Idle;
    RunDevice runCapture_;
    RunDevice runOutput_;
    DeviceListBox captureBox_;
    DeviceListBox outputBox_;
    QTimer* watch_ = nullptr;
    std::uint64_t seenChanges_ = 0;
    std::chrono::steady_clock::time_point nextResume_{};
    std::unique_ptr<clsWaveIn> capture_;
    std::unique_ptr<clsWaveOut> playback_;
    std::shared_ptr<IWaveOut_Opus> jitter_;
    LatencyMode latency_ = LatencyMode::Standard;
    const SoundProfile* profile_ = &kStandardProfile;
    kadrelo::audio::DoneSignal captureDone_ = kadrelo::audio::DoneSignal::make();  // low latency: wakes the sound
    LatestBlock latest_;                 // the captured 40 ms blocks, sound thread to scope
    std::size_t scopeFill_ = 0;          // samples of latest_.back() filled (sound thread)
    std::vector<std::int16_t> silence_;  // a block of it, for the silence the delay keeper asks for
    DelayKeeper keeper_;
    // Low latency: the clocks' drift followed by resampling after the gain.
    kadrelo::audio::dsp::HowlGuard guard_{kFramesPerSecond, kChannels};
    std::pair<std::string, std::string> guardDevices_;  // the room the notches belong to
    kadrelo::audio::dsp::RateAdjuster rate_{kChannels, kFramesPerSecond};
    kadrelo::audio::dsp::DriftControl drift_{kSmallBlockFrames, kFramesPerSecond};
    std::vector<std::int16_t> rated_;  // a block as resampled
    std::atomic<bool> rateAdjusted_{false};
    std::unique_ptr<OutDevices> outputs_;
    std::atomic<float> gain_{1.0f};
    std::function<void()> redraw_;
    std::atomic<int> pumpHoldMs_{0};
    std::atomic<int> holdSpacingUs_{0};
    std::atomic<unsigned> pumpHoldsDone_{0};
    bool byHand_ = false;
    SoundThread sound_;  // last: stopped before anything it uses goes
};

}  // namespace kadrelo::app
