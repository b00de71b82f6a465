// SPDX-License-Identifier: GPL-3.0-or-later
#include "long_run_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kadrelo::bench {
namespace {

constexpr double kLoud = 1000.0;          // the tone is far above this
constexpr std::size_t kEdge = 4400;       // frames left out at the tone's start and end
constexpr std::size_t kWindow = 4400;     // frames per phase estimate
constexpr std::size_t kSameEvent = 8800;  // findings closer than this are one break

// Two ways to see a break, each blind where the other sees:
//  - Sample by sample: a sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2], so the
//    rest of that equation stays within rounding. A gap, a jump or a block
//    of other sound leaves a large rest where it starts and where it ends.
//  - Window by window: a least-squares fit of a sin(w n) + b cos(w n) gives
//    the tone's phase; while the tone runs on it moves evenly: not at all,
//    or by the same step each window where the sound was resampled to
//    follow clocks that drift apart (a few hundred ppm). A slip of a few
//    frames at a crest hardly shows in the samples but changes that step.
struct Window {
    std::size_t start;
    double amplitude;
    double phase;
};

Window fitWindow(const std::vector<std::int16_t>& s, int channels, std::size_t start, double w) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t n = start; n < start + kWindow; ++n) {
        const double x = s[n * static_cast<std::size_t>(channels)];
        const double sn = std::sin(w * static_cast<double>(n));
        const double cn = std::cos(w * static_cast<double>(n));
        ss += sn * sn;
        cc += cn * cn;
        sc += sn * cn;
        xs += x * sn;
        xc += x * cn;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return {start, std::hypot(a, b), std::atan2(b, a)};
}

void add(ToneBreaks& r, std::size_t frame) {
    if (!r.breaks.empty() && frame < r.breaks.back() + kSameEvent && frame + kSameEvent > r.breaks.back()) return;
    r.breaks.push_back(frame);
}

}  // namespace

ToneBreaks findToneBreaks(const std::vector<std::int16_t>& samples, int channels, double frequency, double rate) {
    ToneBreaks r;
    const auto c = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / c;
    auto value = [&](std::size_t f) { return static_cast<double>(samples[f * c]); };
    std::size_t first = 0;
    while (first < frames && std::abs(value(first)) < kLoud) ++first;
    std::size_t last = frames;
    while (last > first && std::abs(value(last - 1)) < kLoud) --last;
    if (last <= first + 2 * kEdge + kWindow) return r;
    r.firstFrame = first;
    r.lastFrame = last - 1;
    const std::size_t from = first + kEdge;
    const std::size_t to = last - kEdge;

    const double w = 2.0 * std::numbers::pi * frequency / rate;
    // The fitted amplitude tells how loud the tone is; rounding leaves a
    // rest of a few units at most.
    const Window reference = fitWindow(samples, channels, from, w);
    const double limit = std::max(16.0, 0.01 * reference.amplitude);
    const double twoCos = 2.0 * std::cos(w);

    std::vector<std::size_t> found;
    for (std::size_t n = from + 2; n < to; ++n) {
        if (std::abs(value(n) - twoCos * value(n - 1) + value(n - 2)) > limit) found.push_back(n);
    }
    const Window* previous = nullptr;
    double previousStep = 0;  // the even step, once two windows agree on it
    double lastStep = 0;
    bool stepKnown = false;
    std::vector<Window> windows;
    for (std::size_t start = from; start + kWindow <= to; start += kWindow)
        windows.push_back(fitWindow(samples, channels, start, w));
    for (const Window& win : windows) {
        // A window that a gap cuts into is no measure of the phase; the
        // sample test has seen that gap.
        if (std::abs(win.amplitude - reference.amplitude) > 0.05 * reference.amplitude) {
            previous = nullptr;
            stepKnown = false;
            continue;
        }
        if (previous != nullptr) {
            const double step = std::remainder(win.phase - previous->phase, 2.0 * std::numbers::pi);
            const bool off = stepKnown && std::abs(step - previousStep) > 0.01;
            if (off) found.push_back(win.start);
            // A slip changes one or two steps; a new even step is taken once
            // two in a row agree on it.
            if (!off || std::abs(step - lastStep) < 0.002) previousStep = step;
            lastStep = step;
            stepKnown = true;
        }
        previous = &win;
    }
    std::sort(found.begin(), found.end());
    for (std::size_t f : found) add(r, f);
    return r;
}

}  // namespace kadrelo::bench
