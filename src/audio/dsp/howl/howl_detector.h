// SPDX-License-Identifier: GPL-3.0-or-later
// Finds howls in the sound that goes to the loudspeaker: every 10 ms, the
// spectrum of the last 4096 samples (FFTW, single precision, a Hann
// window), from 80 Hz to 12 kHz. A peak is a howl when it
//   - stands far above the frame's average power (peak to average),
//   - is narrow: far above the bins a few away on either side (peak to
//     neighbour),
//   - has no harmonics, as voice and instruments have (peak to harmonic,
//     at twice, three times and half its frequency),
//   - stays at its frequency, in 3 of the last 5 frames (persistence),
//   - keeps its frequency to a quarter of a bin over the last 100 ms, where
//     a voice's pitch wanders,
//   - and grows: its level in dB rises along a line over the last 200 ms,
//     where a syllable's start rises late and steep; or fast along a line
//     over the last 100 ms, as a howl well past the room's limit does; or
//     slowly along a line over 320 ms, just past it; or, smoothed over
//     300 ms, along a line over 320 ms, as the modes of a long loop do that
//     grow side by side and beat (growth);
//   - or rings: in a pause, stays and falls slowly along a line, as the
//     loop does just below its limit;
//   - or the sound clips, when a howl has grown as far as it can, and
//     clipping gave it harmonics.
// A peak that passes every test but growth is reported too, as persisting:
// where a notch already is, it tells that the loop still rings there.
// Its frequency is interpolated between the bins (a parabola through the
// log powers of the peak and its neighbours).
//
// All memory, and the FFT's plan, are made at construction: push() may run
// on a sound thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kadrelo::audio::dsp {

struct Howl {
    double hz;
    double levelDb;  // the peak's level, dB below a full-scale sine
    // False for a peak that passes every test but growth: no howl by itself,
    // but at a notch's frequency it tells that the loop still rings there.
    bool growing = true;
};

class HowlDetector {
public:
    static constexpr std::int32_t kFftSize = 4096;
    static constexpr std::int32_t kMaxHowls = 8;

    explicit HowlDetector(double frameRate);
    ~HowlDetector();
    HowlDetector(const HowlDetector&) = delete;
    HowlDetector& operator=(const HowlDetector&) = delete;

    // Forgets what it heard.
    void reset();
    // Mono samples as played (full scale 1.0), and whether any of them clipped.
    // Returns true when an analysis ran; its howls are then in howls().
    bool push(const float* samples, std::int32_t count, bool clipped);
    std::span<const Howl> howls() const { return {howls_.data(), static_cast<std::size_t>(howlCount_)}; }

private:
    // A peak followed from frame to frame.
    struct Track {
        double hz = 0;
        std::int32_t bin = -1;           // -1: free
        std::uint32_t hits = 0;          // one bit per frame, newest lowest
        std::array<float, 32> levels{};  // dB, the newest at levels[frames_ % 32]
        std::array<float, 32> hzs{};     // its frequency, frame by frame, the same way
        // The power of its bin and the two beside it, smoothed over 300 ms
        // (a loop's period or so), and that in dB frame by frame: several
        // modes of a long loop grow side by side and beat.
        double smoothed = 0;
        std::array<float, 32> smoothedDbs{};
        std::int32_t seen = 0;       // frames since the track began
        std::int32_t lastFrame = 0;  // the frame it was last found in
    };
    struct Fftw;

    void analyse(bool clipped);
    enum class Verdict { none, persisting, howl };
    Verdict judge(const Track& track, bool clipped) const;
    struct Fit {
        double slope;       // dB a frame
        double residualDb;  // rms, about the line
    };
    Fit fit(const std::array<float, 32>& series, std::int32_t seen, std::int32_t frames) const;
    Fit fit(const Track& track, std::int32_t frames) const { return fit(track.levels, track.seen, frames); }

    double frameRate_;
    std::int32_t hop_;
    std::int32_t lowBin_, highBin_;
    std::unique_ptr<Fftw> fft_;
    std::vector<float> window_;
    std::vector<float> ring_;  // the last kFftSize samples
    std::int32_t ringAt_ = 0;
    std::int32_t sinceHop_ = 0;
    bool clippedSinceHop_ = false;
    std::vector<float> power_;
    std::int32_t frames_ = 0;
    std::array<Track, 16> tracks_{};
    std::array<Howl, kMaxHowls> howls_{};
    std::int32_t howlCount_ = 0;
    // The current frame's tests, per bin (computed for candidate peaks only).
    double meanPower_ = 0;
    std::array<float, 32> meanDbs_;  // the frames' average power, dB, as the tracks' levels
    double loudestDb_ = -300;        // the frames' loudest average lately, falling slowly
};

}  // namespace kadrelo::audio::dsp
