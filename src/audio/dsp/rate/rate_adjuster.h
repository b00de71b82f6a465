// SPDX-License-Identifier: GPL-3.0-or-later
// Plays captured sound a little faster or slower than it came in, so that a
// microphone and a loudspeaker on clocks of their own keep the same queue
// between them. The resampling is libspeexdsp's.
//
// Until it is engaged every frame passes as it is, bit for bit. Engaging
// primes the resampler with the frames just passed, so that the sound goes
// on without a seam: no frame is dropped or repeated, and the queue loses
// only the resampler's look-ahead (latency(), well under a millisecond),
// once. It stays engaged until reset(): the clocks that made it engage go
// on differing.
//
// All memory is taken at construction: process() and speed() may run on a
// sound thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SpeexResamplerState_;

namespace kadrelo::audio::dsp {

class RateAdjuster {
public:
    // The most that a speed may differ from the input's: beyond clocks that
    // merely drift apart.
    static constexpr std::int32_t kMaxPpm = 2000;

    RateAdjuster(std::int32_t channels, std::int32_t frameRate);
    ~RateAdjuster();
    RateAdjuster(const RateAdjuster&) = delete;
    RateAdjuster& operator=(const RateAdjuster&) = delete;

    // Back to passing frames as they are, as at construction.
    void reset();
    // From the next block on, resampled at the speed set.
    void engage();
    bool engaged() const { return engaged_; }
    // Parts per million faster (> 0: fewer frames out than in) or slower,
    // within kMaxPpm, in steps of about 15 ppm. A new speed takes effect at
    // most every 100 ms of input, by 30 ppm at most: each change makes the
    // library compute its filter again, and the pitch glides.
    void speed(std::int32_t ppm);
    // The speed the resampler runs at, in ppm.
    std::int32_t currentPpm() const;
    // The frames the resampler holds back while engaged.
    std::int32_t latency() const;

    // One block of interleaved frames through; `out` holds outCapacity(frames).
    // Returns the frames written to it.
    std::int32_t process(const std::int16_t* in, std::int32_t frames, std::int16_t* out);
    static std::int32_t outCapacity(std::int32_t frames) { return frames + frames / 64 + 8; }

private:
    struct Destroy {
        void operator()(SpeexResamplerState_* state) const;
    };
    std::int32_t prime(std::int16_t* out, std::int32_t capacity);
    std::int32_t run(const std::int16_t* in, std::int32_t frames, std::int16_t* out, std::int32_t capacity);
    void apply(std::int32_t steps);

    std::unique_ptr<SpeexResamplerState_, Destroy> state_;
    std::int32_t channels_;
    std::int32_t frameRate_;
    std::int32_t latency_;
    std::vector<std::int16_t> history_;  // the last latency_ frames passed while not engaged
    bool engaged_ = false;
    bool primePending_ = false;
    std::int32_t wantedPpm_ = 0;
    std::int32_t appliedSteps_ = 0;
    std::int32_t sinceApplied_ = 0;  // input frames since the speed last changed
    std::int32_t settleFrames_;
    bool complained_ = false;
};

}  // namespace kadrelo::audio::dsp
