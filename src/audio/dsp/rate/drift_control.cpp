// SPDX-License-Identifier: GPL-3.0-or-later
#include "drift_control.h"

#include <algorithm>
#include <cmath>

#include "rate_adjuster.h"

namespace kadrelo::audio::dsp {
namespace {
// The measured queue settles only some seconds into a run (seen on both
// servers: up to a millisecond in the first ten seconds, a few tenths after),
// so a run's first reference is taken after this long.
constexpr double kWaitSeconds = 9.0;
constexpr double kReferenceSeconds = 2.0;
constexpr double kDeadBandSeconds = 0.00125;
constexpr double kSmoothingSeconds = 1.0;
// A second-order loop with a natural frequency of 0.25 rad/s, damped at
// 0.8: a step of clock difference is taken up in some 5 s, and the queue
// leaves its reference by a fraction of a millisecond beyond the dead band.
constexpr double kNatural = 0.25;
constexpr double kDamping = 0.8;
constexpr double kProportional = 2 * kDamping * kNatural;  // per second
constexpr double kIntegral = kNatural * kNatural;          // per second squared
}  // namespace

DriftControl::DriftControl(std::int32_t blockFrames, std::int32_t frameRate)
    : dt_(static_cast<double>(blockFrames) / frameRate),
      frameRate_(frameRate),
      waitBlocks_(static_cast<std::int32_t>(std::lround(kWaitSeconds / dt_))),
      referenceBlocks_(std::max(1, static_cast<std::int32_t>(std::lround(kReferenceSeconds / dt_)))),
      deadBand_(kDeadBandSeconds * frameRate),
      alpha_(std::min(1.0, dt_ / kSmoothingSeconds)) {}

void DriftControl::reset() {
    engaged_ = false;
    integral_ = 0;
    speedPpm_ = 0;
    rebase();
    waited_ = 0;
}

void DriftControl::rebase() {
    counted_ = 0;
    sum_ = 0;
    smoothed_ = 0;
}

void DriftControl::observe(std::int32_t queueFrames) {
    if (waited_ < waitBlocks_) {
        ++waited_;
        return;
    }
    if (counted_ < referenceBlocks_) {
        sum_ += queueFrames;
        if (++counted_ == referenceBlocks_) reference_ = sum_ / counted_;
        return;
    }
    smoothed_ += (queueFrames - reference_ - smoothed_) * alpha_;
    if (!engaged_ && std::abs(smoothed_) <= deadBand_) return;
    engaged_ = true;
    // A queue that grows wants the sound played faster.
    const double offset = smoothed_ / frameRate_;  // seconds
    const double limit = RateAdjuster::kMaxPpm * 1e-6;
    integral_ = std::clamp(integral_ + kIntegral * offset * dt_, -limit, limit);
    const double speed = std::clamp(kProportional * offset + integral_, -limit, limit);
    speedPpm_ = static_cast<std::int32_t>(std::lround(speed * 1e6));
}

}  // namespace kadrelo::audio::dsp
