// SPDX-License-Identifier: GPL-3.0-or-later
#include "howl_detector.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace kadrelo::audio::dsp {
namespace {
constexpr double kLowHz = 80;
constexpr double kHighHz = 12000;
constexpr double kHopSeconds = 0.010;
// The tests' thresholds, in dB (powers), and how far the neighbours and
// harmonics lie.
constexpr double kPeakToAverageDb = 12;
constexpr double kPeakToNeighbourDb = 10;
constexpr double kPeakToNearNeighbourDb = 6;  // the other side
constexpr std::int32_t kNeighbourBins = 4;
constexpr double kPeakToHarmonicDb = 12;
constexpr double kLeastLevelDb = -70;  // quieter peaks are not looked at
// Persistence: in 3 of the last 5 frames, and in 15 of the last 20, so that
// what a sound's start or end spreads over the spectrum for the window's
// length (9 frames) is not taken for a howl.
constexpr std::uint32_t kPersistence = 3;
constexpr std::uint32_t kLongPersistence = 15;
// Growth: the slope of the level over the last frames, dB a frame. A howl
// 0.5 dB past the room's limit, with a loop of 80 ms, rises 0.06 dB a 10 ms
// frame; a steady tone's level stays within a few hundredths.
constexpr double kGrowthDbPerFrame = 0.03;
// Over the last 10 frames, once the track is 20 frames old: by then the
// window has been full of the sound for 10 frames, and a tone that merely
// started no longer seems to grow.
// It must also have grown over the last 20 frames: a syllable's start rises
// fast for a few frames, a howl goes on rising.
constexpr std::int32_t kGrowthFrames = 10;
constexpr std::int32_t kLongGrowthFrames = 20;
constexpr std::int32_t kMinimumFrames = 20;
constexpr std::int32_t kHistory = 32;
// Steadiness: a howl's frequency stays put to well within a bin, while a
// voice's pitch glides by a hertz or more a frame.
constexpr double kSteadyBins = 0.25;
// The growth's line: the last 10 frames' slope at most twice the last 20's,
// and the level within 1 dB (rms) of the line over those 20.
constexpr double kSlopeAgreement = 2;
// Fast growth: 0.3 dB a frame or more (30 dB a second) over the last 10
// frames, within 0.5 dB of a line, the peak in 8 of them.
constexpr double kFastGrowthDbPerFrame = 0.3;
constexpr double kFastResidualDb = 0.5;
constexpr std::uint32_t kFastPersistence = 8;
// Slow growth: 0.01 dB a frame (1 dB a second) or more over all 32 frames of
// the history, within 0.3 dB of a line, the peak in 30 of them: a howl just
// past the limit, with a long loop, which would take half a minute to grow
// loud.
constexpr double kSlowGrowthDbPerFrame = 0.01;
constexpr double kSlowResidualDb = 0.3;
constexpr std::uint32_t kSlowPersistence = 30;
// The smoothed growth: 0.05 dB a frame (5 dB a second) or more over the 32
// frames, the band's power smoothed with a time constant of 300 ms, within
// 1 dB of a line and rising by three times that, once the track is 640 ms
// old.
constexpr double kTrendDbPerFrame = 0.05;
constexpr double kTrendResidualDb = 1;
constexpr double kTrendRiseToResidual = 3;
constexpr double kSmoothing = 0.033;  // 1 - e^(-10 ms / 300 ms)
constexpr std::int32_t kTrendLeastFrames = 64;
// Over so long, two resonances a bin or so apart beat, and the peak's
// frequency wanders between them: it need hold to a bin and a half.
constexpr double kSlowSteadyBins = 1.5;
// Ringing: falling by 0.005 to 0.3 dB a frame (a loop that falls slower
// than 30 dB a second rings on for two seconds), within 4 dB of a line (two
// resonances side by side beat),
// while the frame's average lies 20 dB or more below the loudest lately
// (which falls by 5 dB a second) and the peak stands 20 dB above it.
constexpr double kRingLeastFallDbPerFrame = 0.005;
constexpr double kRingMostFallDbPerFrame = 0.3;
constexpr double kRingResidualDb = 4;
constexpr double kRingPauseDb = 20;
constexpr double kRingAboveAverageDb = 20;
constexpr double kLoudestFallDbPerFrame = 0.05;
constexpr double kResidualDb = 1;
constexpr std::int32_t kCandidates = 8;

double db(double power) { return 10 * std::log10(std::max(power, 1e-30)); }
}  // namespace

struct HowlDetector::Fftw {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    Fftw() {
        in = fftwf_alloc_real(kFftSize);
        out = fftwf_alloc_complex(kFftSize / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
    }
    ~Fftw() {
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
};

HowlDetector::HowlDetector(double frameRate)
    : frameRate_(frameRate),
      hop_(static_cast<std::int32_t>(std::lround(frameRate * kHopSeconds))),
      lowBin_(static_cast<std::int32_t>(std::ceil(kLowHz * kFftSize / frameRate))),
      highBin_(std::min(kFftSize / 2 - 1, static_cast<std::int32_t>(std::floor(kHighHz * kFftSize / frameRate)))),
      fft_(std::make_unique<Fftw>()),
      window_(kFftSize),
      ring_(kFftSize, 0.0f),
      power_(kFftSize / 2 + 1, 0.0f) {
    meanDbs_.fill(-300.0f);
    // A Hann window, scaled so that a full-scale sine's peak reads 0 dB.
    double sum = 0;
    for (std::int32_t i = 0; i < kFftSize; ++i) {
        window_[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
        sum += window_[static_cast<std::size_t>(i)];
    }
    for (float& w : window_) w = static_cast<float>(w * 2 / sum);
}

HowlDetector::~HowlDetector() = default;

void HowlDetector::reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    ringAt_ = 0;
    sinceHop_ = 0;
    clippedSinceHop_ = false;
    frames_ = 0;
    tracks_.fill(Track{});
    meanDbs_.fill(-300.0f);
    loudestDb_ = -300;
    howlCount_ = 0;
}

bool HowlDetector::push(const float* samples, std::int32_t count, bool clipped) {
    bool ran = false;
    clippedSinceHop_ = clippedSinceHop_ || clipped;
    for (std::int32_t i = 0; i < count; ++i) {
        ring_[static_cast<std::size_t>(ringAt_)] = samples[i];
        ringAt_ = (ringAt_ + 1) % kFftSize;
        if (++sinceHop_ < hop_) continue;
        sinceHop_ = 0;
        analyse(clippedSinceHop_);
        clippedSinceHop_ = false;
        ran = true;
    }
    return ran;
}

void HowlDetector::analyse(bool clipped) {
    ++frames_;
    for (std::int32_t i = 0; i < kFftSize; ++i) {
        fft_->in[i] = ring_[static_cast<std::size_t>((ringAt_ + i) % kFftSize)] * window_[static_cast<std::size_t>(i)];
    }
    fftwf_execute(fft_->plan);
    double sum = 0;
    for (std::int32_t k = 0; k <= kFftSize / 2; ++k) {
        const float re = fft_->out[k][0], im = fft_->out[k][1];
        power_[static_cast<std::size_t>(k)] = re * re + im * im;
        if (k >= lowBin_ && k <= highBin_) sum += power_[static_cast<std::size_t>(k)];
    }
    meanPower_ = sum / (highBin_ - lowBin_ + 1);
    meanDbs_[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(db(meanPower_));
    loudestDb_ = std::max(db(meanPower_), loudestDb_ - kLoudestFallDbPerFrame);
    const auto p = [this](std::int32_t k) {
        return static_cast<double>(power_[static_cast<std::size_t>(std::clamp(k, 0, kFftSize / 2))]);
    };

    // The strongest local peaks that stand above the average.
    std::array<std::int32_t, kCandidates> peaks{};
    std::int32_t peakCount = 0;
    const double least =
        std::max(meanPower_ * std::pow(10.0, kPeakToAverageDb / 10), std::pow(10.0, kLeastLevelDb / 10));
    for (std::int32_t k = lowBin_; k <= highBin_; ++k) {
        const double v = p(k);
        if (v < least || v <= p(k - 1) || v < p(k + 1)) continue;
        if (peakCount < kCandidates) {
            peaks[static_cast<std::size_t>(peakCount++)] = k;
        } else {
            auto weakest = std::min_element(peaks.begin(), peaks.end(),
                                            [&](std::int32_t a, std::int32_t b) { return p(a) < p(b); });
            if (v > p(*weakest)) *weakest = k;
        }
    }

    // Every track moves on a frame; its level is what its bin holds now.
    for (Track& t : tracks_) {
        if (t.bin < 0) continue;
        t.hits <<= 1;
        ++t.seen;
        t.levels[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(db(p(t.bin)));
        t.hzs[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(t.hz);
    }
    for (std::int32_t i = 0; i < peakCount; ++i) {
        const std::int32_t k = peaks[static_cast<std::size_t>(i)];
        // Peak to neighbour, on both sides, and to harmonic.
        const double v = p(k);
        // On one side at least by the full margin; on the other a second
        // resonance close by may be growing too.
        const double below = p(k - kNeighbourBins), above = p(k + kNeighbourBins);
        if (std::min(below, above) > v / std::pow(10.0, kPeakToNeighbourDb / 10) ||
            std::max(below, above) > v / std::pow(10.0, kPeakToNearNeighbourDb / 10)) {
            continue;
        }
        bool harmonic = false;
        if (!clipped) {
            const double harmonicLimit = v / std::pow(10.0, kPeakToHarmonicDb / 10);
            for (const double n : {0.5, 2.0, 3.0}) {
                const auto h = static_cast<std::int32_t>(std::lround(k * n));
                if (h < lowBin_ / 2 || h > kFftSize / 2 - 1) continue;
                if (std::max({p(h - 1), p(h), p(h + 1)}) > harmonicLimit) harmonic = true;
            }
        }
        if (harmonic) continue;
        // The frequency, between the bins.
        const double a = std::log(std::max(p(k - 1), 1e-30)), b = std::log(std::max(v, 1e-30)),
                     c = std::log(std::max(p(k + 1), 1e-30));
        const double denominator = a - 2 * b + c;
        const double offset = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        const double hz = (k + offset) * frameRate_ / kFftSize;
        // Its track, or a new one in place of the free or least held one.
        Track* track = nullptr;
        for (Track& t : tracks_) {
            if (t.bin >= 0 && std::abs(t.bin - k) <= 2) track = &t;
        }
        if (track == nullptr) {
            track = &*std::min_element(tracks_.begin(), tracks_.end(), [](const Track& x, const Track& y) {
                const auto held = [](const Track& t) { return t.bin < 0 ? -1 : std::popcount(t.hits & 0x1Fu); };
                return held(x) < held(y);
            });
            *track = Track{};
            track->levels.fill(static_cast<float>(db(v)));
            track->hzs.fill(static_cast<float>(hz));
        }
        track->bin = k;
        track->hz = hz;
        track->hits |= 1;
        track->lastFrame = frames_;
        track->levels[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(db(v));
        track->hzs[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(hz);
    }

    for (Track& t : tracks_) {
        if (t.bin < 0) continue;
        const double band = p(t.bin - 1) + p(t.bin) + p(t.bin + 1);
        t.smoothed = t.seen == 0 ? band : t.smoothed + kSmoothing * (band - t.smoothed);
        if (t.seen == 0) t.smoothedDbs.fill(static_cast<float>(db(band)));
        t.smoothedDbs[static_cast<std::size_t>(frames_ % kHistory)] = static_cast<float>(db(t.smoothed));
    }

    std::int32_t strongest = -1;
    for (std::int32_t i = 0; i < peakCount; ++i) {
        if (strongest < 0 || p(peaks[static_cast<std::size_t>(i)]) > p(strongest))
            strongest = peaks[static_cast<std::size_t>(i)];
    }
    howlCount_ = 0;
    for (Track& t : tracks_) {
        if (t.bin < 0) continue;
        if (t.hits == 0) {
            t = Track{};
            continue;
        }
        // Clipped, only the strongest peak: the others may be its harmonics.
        if (clipped && t.bin != strongest) continue;
        if (t.lastFrame != frames_) continue;
        const Verdict verdict = judge(t, clipped);
        if (verdict == Verdict::none) continue;
        const Howl found{t.hz, t.levels[static_cast<std::size_t>(frames_ % kHistory)], verdict == Verdict::howl};
        if (howlCount_ < kMaxHowls) {
            howls_[static_cast<std::size_t>(howlCount_++)] = found;
        } else if (found.growing) {
            // A howl before a peak that only persists.
            auto persisting = std::find_if(howls_.begin(), howls_.end(), [](const Howl& h) { return !h.growing; });
            if (persisting != howls_.end()) *persisting = found;
        }
    }
    // Howls first, then by level.
    std::sort(howls_.begin(), howls_.begin() + howlCount_,
              [](const Howl& x, const Howl& y) { return x.growing != y.growing ? x.growing : x.levelDb > y.levelDb; });
}

HowlDetector::Verdict HowlDetector::judge(const Track& track, bool clipped) const {
    const auto held = [&](std::uint32_t mask) { return static_cast<std::uint32_t>(std::popcount(track.hits & mask)); };
    if (held(0x1Fu) < kPersistence) return Verdict::none;
    const auto at = [&](std::int32_t back) {
        return static_cast<std::size_t>((frames_ - back + kHistory * 4) % kHistory);
    };
    const auto [low, high] = [&] {
        float lo = track.hzs[at(0)], hi = lo;
        for (std::int32_t i = 1; i < kGrowthFrames; ++i) {
            lo = std::min(lo, track.hzs[at(i)]);
            hi = std::max(hi, track.hzs[at(i)]);
        }
        return std::pair{lo, hi};
    }();
    const bool steady = high - low <= kSteadyBins * frameRate_ / kFftSize;
    // Fast growth, along a line over the last 100 ms: a howl well past the
    // room's limit, caught before it has grown loud.
    if (!clipped && steady && track.seen >= kGrowthFrames && held(0x3FFu) >= kFastPersistence) {
        const Fit recent = fit(track, kGrowthFrames);
        if (recent.slope >= kFastGrowthDbPerFrame && recent.residualDb <= kFastResidualDb) return Verdict::howl;
    }
    if (held(0xFFFFFu) < kLongPersistence || track.seen < kMinimumFrames) return Verdict::none;
    if (clipped) return Verdict::howl;
    // A howl grows at a steady rate in dB, so the last 10 frames and the last
    // 20 agree, along a line; a swell from a pause rises late and steep.
    const Fit recent = fit(track, kGrowthFrames), longer = fit(track, kLongGrowthFrames);
    const bool grows = recent.slope >= kGrowthDbPerFrame && longer.slope >= kGrowthDbPerFrame &&
                       recent.slope <= kSlopeAgreement * longer.slope && longer.residualDb <= kResidualDb;
    if (steady && grows) return Verdict::howl;
    // Over the whole history, at about the same frequency all along: slow growth,
    // just past the limit; or ringing, just below it: in a pause or after the
    // talk, a peak that stays, falling slowly along a line, as nothing but
    // the loop's resonance does (a room's own tail falls faster and
    // unevenly, a steady tone does not fall).
    if (track.seen >= kHistory && held(0xFFFFFFFFu) >= kSlowPersistence) {
        float lo = track.hzs[0], hi = lo;
        for (const float hz : track.hzs) {
            lo = std::min(lo, hz);
            hi = std::max(hi, hz);
        }
        const Fit whole = fit(track, kHistory);
        if ((hi - lo) * kFftSize / frameRate_ <= kSlowSteadyBins) {
            if (whole.slope >= kSlowGrowthDbPerFrame && whole.residualDb <= kSlowResidualDb && recent.slope > 0)
                return Verdict::howl;
            // Once the smoothing has forgotten the track's start: a tone that
            // merely starts rises there too.
            const Fit trend = fit(track.smoothedDbs, track.seen, kHistory);
            if (track.seen >= kTrendLeastFrames && trend.slope >= kTrendDbPerFrame &&
                trend.residualDb <= kTrendResidualDb &&
                trend.slope * kHistory >= kTrendRiseToResidual * trend.residualDb) {
                return Verdict::howl;
            }
            const double meanDb = meanDbs_[at(0)];
            if (whole.slope <= -kRingLeastFallDbPerFrame && whole.slope >= -kRingMostFallDbPerFrame &&
                whole.residualDb <= kRingResidualDb && meanDb <= loudestDb_ - kRingPauseDb &&
                track.levels[at(0)] - meanDb >= kRingAboveAverageDb) {
                return Verdict::howl;
            }
        }
    }
    // Persisting: it only deepens a notch already there, so the beat of a
    // long loop's modes may move it by a bin and a half.
    return high - low <= kSlowSteadyBins * frameRate_ / kFftSize ? Verdict::persisting : Verdict::none;
}

// The least-squares line through a track's series (its level, or its
// smoothed level) over its last n frames.
HowlDetector::Fit HowlDetector::fit(const std::array<float, 32>& series, std::int32_t seen, std::int32_t n) const {
    n = std::min(seen + 1, n);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const auto y = [&](std::int32_t i) {
        return static_cast<double>(series[static_cast<std::size_t>((frames_ - (n - 1) + i + kHistory * 4) % kHistory)]);
    };
    for (std::int32_t i = 0; i < n; ++i) {
        sx += i;
        sy += y(i);
        sxx += static_cast<double>(i) * i;
        sxy += i * y(i);
    }
    const double slope = (n * sxy - sx * sy) / std::max(n * sxx - sx * sx, 1e-9);
    const double intercept = (sy - slope * sx) / n;
    double squares = 0;
    for (std::int32_t i = 0; i < n; ++i) squares += std::pow(y(i) - (intercept + slope * i), 2);
    return {slope, std::sqrt(squares / n)};
}

}  // namespace kadrelo::audio::dsp
