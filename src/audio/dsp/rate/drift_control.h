// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the rate adjuster how fast to play, from the queue between the
// microphone and the loudspeaker.
//
// Nine seconds into a run, once the queue's measure has settled, it takes
// the queue's mean over two seconds as its reference. While the queue,
// smoothed over a second, stays within a dead band of 1.25 ms around it,
// the clocks agree and the sound is left alone. Beyond it, the adjuster engages and a
// proportional-integral control plays a little faster or slower until the
// queue is back at its reference; its integral then holds the clocks'
// difference, and the queue stays there.
//
// The queue's measure is noisy (servers tell their positions in steps of a
// few milliseconds); the smoothing takes that out, and the reference is
// taken again whenever the queue was put back by other means.
#pragma once

#include <cstdint>

namespace kadrelo::audio::dsp {

class DriftControl {
public:
    // `blockFrames`: the frames between two observations.
    DriftControl(std::int32_t blockFrames, std::int32_t frameRate);

    // The whole run starts again: nothing known, nothing engaged.
    void reset();
    // The queue was moved on purpose (silence put in, sound dropped): a new
    // reference is taken at once (after the first wait); the speed found
    // so far is kept.
    void rebase();
    // The queue as measured when a block was placed, in frames.
    void observe(std::int32_t queueFrames);

    bool engaged() const { return engaged_; }
    // How much faster to play, in parts per million (0 while not engaged).
    std::int32_t speedPpm() const { return speedPpm_; }
    // The clocks' difference as found so far, in parts per million: the
    // speed the control settles on.
    double differencePpm() const { return integral_ * 1e6; }
    // How far the smoothed queue lies from its reference, in frames.
    double offsetFrames() const { return smoothed_; }

private:
    double dt_;  // seconds per observation
    double frameRate_;
    std::int32_t waitBlocks_;
    std::int32_t referenceBlocks_;
    double deadBand_;  // frames
    double alpha_;     // the smoothing's weight of one observation
    bool engaged_ = false;
    std::int32_t waited_ = 0;   // observations of the first wait so far
    std::int32_t counted_ = 0;  // observations in the reference so far
    double sum_ = 0;
    double reference_ = 0;
    double smoothed_ = 0;
    double integral_ = 0;  // the clocks' difference, found so far
    std::int32_t speedPpm_ = 0;
};

}  // namespace kadrelo::audio::dsp
