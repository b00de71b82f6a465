// SPDX-License-Identifier: GPL-3.0-or-later
// The howl guard: a stage after the gain that watches what goes to the
// loudspeaker for howls (howl_detector.h) and puts a narrow notch (notch.h)
// on each one it finds, up to 8 at once.
//
// A notch starts 6 dB deep and deepens 3 dB at a time while its howl goes
// on, or its peak persists (the loop still rings there), down to 24 dB; a
// ninth howl takes the place of the shallowest notch.
// A notch whose frequency has been quiet for a minute is lifted, 3 dB a
// second, and goes once it is out of the sound; a howl that comes back
// meanwhile deepens it again. Every change of depth is spread over 20 ms,
// so that none clicks.
//
// While it holds no notch, every sample passes bit for bit, as with the
// guard off; it acts through its notches only (no limiter, no gain).
//
// process() runs on the sound thread and never allocates. The switch, the
// clearing and the notches' list cross to and from other threads by atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "howl_detector.h"
#include "notch.h"

namespace kadrelo::audio::dsp {

struct NotchState {
    float hz = 0;
    float depthDb = 0;  // below 0
};

class HowlGuard {
public:
    static constexpr std::int32_t kMaxNotches = 8;
    static constexpr double kFirstDepthDb = -6;
    static constexpr double kDepthStepDb = -3;
    static constexpr double kFloorDb = -24;
    static constexpr double kQuietSeconds = 60;  // before a notch is lifted
    static constexpr double kRampSeconds = 0.020;

    HowlGuard(double frameRate, std::int32_t channels);

    // The sound thread: one block of interleaved samples, in place.
    void process(std::int16_t* samples, std::int32_t frames);

    // Any thread. Turned off, the guard lets its notches go.
    void enable(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    // The notches go at the next block (their depth spread over 20 ms).
    void requestClear() { clearWanted_.store(true, std::memory_order_relaxed); }
    // While no sound thread runs: the notches go at once, and what was heard
    // is forgotten (the devices changed).
    void clear();
    // The notches held now, deepest first; returns how many.
    std::int32_t notches(std::array<NotchState, kMaxNotches>& out) const;

private:
    struct Slot {
        Notch notch;
        bool used = false;
        double depthDb = 0;          // where it is going
        std::int64_t lastHeard = 0;  // frame
        std::int64_t lastStep = 0;   // frame of the last change
    };

    void heard(const Howl& howl);
    void age();
    void setDepth(Slot& slot, double depthDb);
    void letGo();
    void publish();

    double frameRate_;
    std::int32_t channels_;
    HowlDetector detector_;
    // One more than are held: a notch that gives way to a ninth howl still
    // fades out over its ramp.
    std::array<Slot, kMaxNotches + 1> slots_{};
    std::vector<float> mono_;
    std::int64_t frame_ = 0;  // frames processed
    std::int32_t rampFrames_;
    std::int64_t stepFrames_;  // the least time between two steps of a notch
    std::int64_t quietFrames_;
    std::int64_t liftFrames_;  // between steps of a lift
    std::int64_t clipMemoryFrames_;
    std::int64_t lastClipped_ = -(std::int64_t{1} << 40);  // the frame the sound last clipped
    std::atomic<bool> enabled_{false};
    std::atomic<bool> clearWanted_{false};
    bool wasEnabled_ = false;
    // The list for other threads.
    std::atomic<std::int32_t> listed_{0};
    std::array<std::atomic<float>, kMaxNotches> listedHz_{};
    std::array<std::atomic<float>, kMaxNotches> listedDepth_{};
};

}  // namespace kadrelo::audio::dsp
