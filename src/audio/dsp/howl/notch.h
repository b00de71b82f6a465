// SPDX-License-Identifier: GPL-3.0-or-later
// One notch of the howl guard: a second-order band-pass at the howl's
// frequency, a tenth of an octave wide, whose output is taken off the sound
// in part: y = x - (1 - g) * bandpass(x), so that the dip at the centre is
// g (the depth) and the sound away from it passes at its own level.
//
// The band-pass's coefficients stay as they are for the notch's life; only
// the share g moves, a little every sample, so that a notch that appears,
// deepens or lifts never clicks. At g = 1 the notch is out of the sound.
#pragma once

#include <array>
#include <cstdint>

namespace kadrelo::audio::dsp {

class Notch {
public:
    // A tenth of an octave between the points where the dip is half its
    // depth (in power).
    static constexpr double kWidthOctaves = 0.1;

    Notch() = default;
    Notch(double hz, double frameRate, std::int32_t channels);

    double hz() const { return hz_; }
    // The depth the notch moves to, as a gain (1: none; 0.063: -24 dB), over
    // `rampFrames` frames.
    void moveTo(double gain, std::int32_t rampFrames);
    double target() const { return target_; }
    double gain() const { return gain_; }
    // Moving no more, and out of the sound.
    bool idle() const { return gain_ == 1.0 && target_ == 1.0; }

    // Takes the notch's share off the frame's samples, in place (channels
    // interleaved).
    void apply(float* frame);

private:
    double hz_ = 0;
    std::int32_t channels_ = 0;
    // The band-pass, of peak gain 1 (transposed direct form II).
    double b0_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::array<double, 2> s1_{}, s2_{};  // per channel
    double gain_ = 1, target_ = 1, step_ = 0;
};

}  // namespace kadrelo::audio::dsp
