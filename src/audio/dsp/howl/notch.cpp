// SPDX-License-Identifier: GPL-3.0-or-later
#include "notch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kadrelo::audio::dsp {

Notch::Notch(double hz, double frameRate, std::int32_t channels) : hz_(hz), channels_(std::clamp(channels, 1, 2)) {
    // A band-pass of constant peak gain: b = (alpha, 0, -alpha) / a0.
    const double w0 = 2 * std::numbers::pi * hz / frameRate;
    // Needs hz strictly between 0 and half the frame rate, where sin(w0) is above 0; w0 / sin(w0)
    // offsets the bilinear transform's narrowing.
    const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2 * kWidthOctaves * w0 / std::sin(w0));
    const double a0 = 1 + alpha;
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2 * std::cos(w0) / a0;
    a2_ = (1 - alpha) / a0;
}

void Notch::moveTo(double gain, std::int32_t rampFrames) {
    target_ = std::clamp(gain, 0.0, 1.0);
    // Counted from the gain reached so far, so a move ordered mid-ramp makes no jump: 1 to 0.5
    // over 1000 frames is -0.0005 a frame.
    step_ = (target_ - gain_) / std::max(rampFrames, 1);
}

void Notch::apply(float* frame) {
    if (gain_ != target_) {
        gain_ += step_;
        // Rounded steps can miss the target; landing on it exactly ends the ramp and lets idle()
        // compare with ==.
        if ((step_ > 0 && gain_ >= target_) || (step_ < 0 && gain_ <= target_)) gain_ = target_;
    }
    const double share = 1 - gain_;
    for (std::int32_t c = 0; c < channels_; ++c) {
        const double x = frame[c];
        const double band = b0_ * x + s1_[static_cast<std::size_t>(c)];
        // Needs the previous frame's s2_, so it comes before s2_ is updated; b1 is 0 and adds no
        // term.
        s1_[static_cast<std::size_t>(c)] = -a1_ * band + s2_[static_cast<std::size_t>(c)];
        s2_[static_cast<std::size_t>(c)] = b2_ * x - a2_ * band;
        frame[c] = static_cast<float>(x - share * band);
    }
}

}  // namespace kadrelo::audio::dsp
