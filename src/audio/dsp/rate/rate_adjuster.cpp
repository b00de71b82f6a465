// SPDX-License-Identifier: GPL-3.0-or-later
#include "rate_adjuster.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kadrelo::audio::dsp {
namespace {
// The library's "VoIP" quality: a 48-tap filter, 24 frames (0.55 ms at
// 44000 Hz) of look-ahead, passing up to about 0.88 of the top frequency.
constexpr int kQuality = SPEEX_RESAMPLER_QUALITY_VOIP;
// Speeds are ratios over a prime, so that the library never reduces one to
// another denominator, and one below 2^16: changing the ratio while it runs
// rescales the phase between frames by the denominator in 32 bits, and
// fails beyond that (the ratio is then left half set). A step of the
// speed is 1/65521, 15 ppm; the drift control dithers between steps.
// Only the input's own speed is 1/1, and the resampler starts from it.
constexpr spx_uint32_t kRatioBase = 65521;
constexpr std::int32_t kMostSteps = 2;
std::int32_t stepsFor(std::int32_t ppm) { return static_cast<std::int32_t>(std::lround(ppm * 1e-6 * kRatioBase)); }
}  // namespace

void RateAdjuster::Destroy::operator()(SpeexResamplerState_* state) const { speex_resampler_destroy(state); }

RateAdjuster::RateAdjuster(std::int32_t channels, std::int32_t frameRate)
    : channels_(std::max(channels, 1)), frameRate_(frameRate), settleFrames_(frameRate / 10) {
    int error = RESAMPLER_ERR_SUCCESS;
    state_.reset(speex_resampler_init_frac(static_cast<spx_uint32_t>(channels_), kRatioBase, kRatioBase,
                                           static_cast<spx_uint32_t>(frameRate), static_cast<spx_uint32_t>(frameRate),
                                           kQuality, &error));
    if (!state_) {
        std::fprintf(stderr, "kadrelo: no resampler: %s\n", speex_resampler_strerror(error));
        latency_ = 0;
        return;
    }
    latency_ = speex_resampler_get_input_latency(state_.get());
    history_.assign(static_cast<std::size_t>(latency_ * channels_), 0);
    // The library sizes its filter table and its memory for a ratio when it
    // first runs at it: run it once at the speeds furthest apart, so that
    // nothing is allocated later.
    constexpr std::int32_t frames = 256;
    std::vector<std::int16_t> zeros(static_cast<std::size_t>(frames * channels_), 0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(outCapacity(frames) * channels_));
    for (const std::int32_t ppm : {kMaxPpm, -kMaxPpm}) {
        apply(stepsFor(ppm));
        run(zeros.data(), frames, out.data(), outCapacity(frames));
    }
    reset();
}

RateAdjuster::~RateAdjuster() = default;

void RateAdjuster::reset() {
    engaged_ = false;
    primePending_ = false;
    wantedPpm_ = 0;
    sinceApplied_ = 0;
    std::fill(history_.begin(), history_.end(), std::int16_t{0});
    if (state_) apply(0);
}

void RateAdjuster::engage() {
    if (engaged_ || !state_) return;
    engaged_ = true;
    primePending_ = true;
}

void RateAdjuster::speed(std::int32_t ppm) { wantedPpm_ = std::clamp(ppm, -kMaxPpm, kMaxPpm); }

std::int32_t RateAdjuster::latency() const { return engaged_ ? latency_ : 0; }

void RateAdjuster::apply(std::int32_t steps) {
    const int error = speex_resampler_set_rate_frac(
        state_.get(), static_cast<spx_uint32_t>(static_cast<std::int32_t>(kRatioBase) + steps), kRatioBase,
        static_cast<spx_uint32_t>(frameRate_), static_cast<spx_uint32_t>(frameRate_));
    if (error != RESAMPLER_ERR_SUCCESS && !complained_) {
        std::fprintf(stderr, "kadrelo: the resampler kept its speed: %s\n", speex_resampler_strerror(error));
        complained_ = true;
    }
    appliedSteps_ = steps;
    sinceApplied_ = 0;
}

std::int32_t RateAdjuster::currentPpm() const {
    return static_cast<std::int32_t>(std::lround(appliedSteps_ * 1e6 / kRatioBase));
}

// The resampler starts from nothing at exactly the input's speed, fed the
// frames that just passed: its outputs lie on the frames fed, and those up
// to the new block's first frame are dropped.
std::int32_t RateAdjuster::prime(std::int16_t* out, std::int32_t capacity) {
    speex_resampler_reset_mem(state_.get());
    speex_resampler_skip_zeros(state_.get());
    apply(0);
    primePending_ = false;
    return run(history_.data(), latency_, out, capacity);
}

std::int32_t RateAdjuster::run(const std::int16_t* in, std::int32_t frames, std::int16_t* out, std::int32_t capacity) {
    auto inLength = static_cast<spx_uint32_t>(frames);
    auto outLength = static_cast<spx_uint32_t>(capacity);
    speex_resampler_process_interleaved_int(state_.get(), in, &inLength, out, &outLength);
    return static_cast<std::int32_t>(outLength);
}

std::int32_t RateAdjuster::process(const std::int16_t* in, std::int32_t frames, std::int16_t* out) {
    if (frames <= 0) return 0;
    const auto samples = [this](std::int32_t n) { return static_cast<std::size_t>(n * channels_); };
    if (!engaged_) {
        std::memcpy(out, in, samples(frames) * sizeof(std::int16_t));
        // Keep the last frames passed, for a prime.
        const std::int32_t kept = std::min(frames, latency_);
        std::memmove(history_.data(), history_.data() + samples(kept), samples(latency_ - kept) * sizeof(std::int16_t));
        std::memcpy(history_.data() + samples(latency_ - kept), in + samples(frames - kept),
                    samples(kept) * sizeof(std::int16_t));
        return frames;
    }
    const std::int32_t capacity = outCapacity(frames);
    std::int32_t made = 0;
    std::int32_t drop = 0;
    if (primePending_) {
        made = prime(out, capacity);
        drop = latency_;
    } else {
        // Running, never back to exactly 1/1: the library would drop the
        // phase between frames on the way there.
        // Two steps (30 ppm) at a time at most: the pitch glides, and a tone
        // stays even from one tenth of a second to the next.
        std::int32_t next = std::clamp(stepsFor(wantedPpm_), appliedSteps_ - kMostSteps, appliedSteps_ + kMostSteps);
        if (next == 0 && appliedSteps_ != 0) next = appliedSteps_ > 0 ? 1 : -1;
        if (next != appliedSteps_ && sinceApplied_ >= settleFrames_) apply(next);
    }
    sinceApplied_ += frames;
    made += run(in, frames, out + samples(made), capacity - made);
    drop = std::min(drop, made);
    std::memmove(out, out + samples(drop), samples(made - drop) * sizeof(std::int16_t));
    return made - drop;
}

}  // namespace kadrelo::audio::dsp
