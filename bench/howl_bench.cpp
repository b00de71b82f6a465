// SPDX-License-Identifier: GPL-3.0-or-later
// A room in a program: the howl guard and the gain stage in a closed loop
// with a simulated room, to measure how much more gain the guard allows
// before the room howls (the added stable gain, ASG).
//
//   howl_bench [--speech FILE.wav ...] [--quick] [--verbose]
//
// The microphone hears the talker plus the loudspeaker through the room; the
// loudspeaker plays the microphone after Kadrelo's latency (76 ms standard,
// 12 ms low), multiplied by the gain (applyGain: rounded, clipped) and
// passed through the guard in the mode's blocks. Each room is an impulse
// response at 44000 Hz, decaying noise after a direct path, heard through a
// loudspeaker and a microphone, scaled so that the loop's largest gain where
// its phase comes round is 1: its maximum stable gain without the guard (MSG)
// is then 0 dB.
//
// The talker: speech (mono 16-bit WAV files, such as espeak-ng's voices,
// resampled to 44000 Hz; see howl_bench.sh), a held sung vowel (a harmonic tone
// with vibrato), a steady 1 kHz sine and a three-note chord, at a level where
// the output peaks at -6 dBFS at 0 dB gain.
//
// After 20 s of the talker (8 s with --quick), a gain is stable when the
// output falls 60 dB within the room's RT60 + 1 s once the talker stops, and
// without a howl when that tail at least dies away (6 dB down). By each
// measure the MSG is found without the guard, with it and with the ideal
// reference (8 notches of the guard's depth and width at the loop's 8 worst
// frequencies, placed from the start): the highest gain that holds, stepped
// by 0.5 dB until four steps in a row fail, each step with a fresh guard;
// the added stable gain (ASG) is the difference. For each room and mode it
// prints the ASG, the lowest and the median over the materials, beside the
// ideal's, the ideal's ASG by the frequency response, the output's level when
// a howl at +3 dB is caught (the first notch), and the notches that were
// false (placed where the loop's gain is 6 dB or more below 1) in the runs
// with the guard up to its MSG, by the first measure; then the medians. First
// come the check without a feedback path (no notch, and the output
// bit-exact) and the guard's cost per second of sound.
//
// HOWL_BENCH_ONE="mode room material gain treatment" (treatment 0 none, 1 the
// guard, 2 the ideal notches) makes one run instead, and HOWL_BENCH_DUMP=FILE
// writes its loudspeaker's sound there as a WAV file, to look into it.
#include <fftw3.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/gain_stage.h"
#include "audio/dsp/howl/howl_guard.h"
#include "audio/dsp/howl/notch.h"

namespace {

using kadrelo::audio::dsp::HowlGuard;
using kadrelo::audio::dsp::NotchState;
constexpr double kRate = 44000;
constexpr std::int32_t kPart = 176;  // the loop's step, and the convolution's partition
constexpr int kFailsInARow = 4;      // a gain sweep's end

// FFTW's planner is not thread-safe: plans are made and destroyed under this lock.
std::mutex planner;

struct Room {
    const char* name;
    double rt60;
    std::vector<double> response;
};

// A biquad (RBJ's cookbook) run over a response in place.
void filter(std::vector<double>& h, double b0, double b1, double b2, double a0, double a1, double a2) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : h) {
        const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

void peaking(std::vector<double>& h, double hz, double q, double db) {
    const double a = std::pow(10.0, db / 40), w = 2 * std::numbers::pi * hz / kRate, alpha = std::sin(w) / (2 * q);
    filter(h, 1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a);
}

void highPass(std::vector<double>& h, double hz) {
    const double w = 2 * std::numbers::pi * hz / kRate, alpha = std::sin(w) / std::numbers::sqrt2, c = std::cos(w);
    filter(h, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void lowPass(std::vector<double>& h, double hz) {
    const double w = 2 * std::numbers::pi * hz / kRate, alpha = std::sin(w) / std::numbers::sqrt2, c = std::cos(w);
    filter(h, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// Decaying noise after a direct path and a few early reflections, heard
// through a loudspeaker and a microphone: a small loudspeaker's band (150 Hz
// to 9 kHz) with a resonance, and a microphone's presence peak, as measured
// loops have; they make a few frequencies the loop's worst.
Room makeRoom(const char* name, double rt60, double directMs, unsigned seed, double resonanceHz, double presenceHz) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    const auto length = static_cast<std::size_t>(rt60 * kRate);
    std::vector<double> h(length, 0.0);
    const auto direct = static_cast<std::size_t>(directMs * kRate / 1000);
    h[direct] = 1;
    for (int r = 1; r <= 6; ++r)
        h[direct + static_cast<std::size_t>(r * 97 + 13 * r * r)] += 0.6 * std::pow(0.8, r) * (r % 2 ? 1 : -1);
    const double tail = 0.2;
    for (std::size_t i = direct + 40; i < length; ++i) {
        const double t = static_cast<double>(i - direct) / kRate;
        h[i] += tail * noise(random) * std::exp(-6.9 * t / rt60) / std::sqrt(rt60 * 100);
    }
    highPass(h, 150);
    lowPass(h, 9000);
    peaking(h, resonanceHz, 2.5, 6);
    peaking(h, presenceHz, 1.5, 4);
    return {name, rt60, std::move(h)};
}

// |H(f)| on a fine grid: the response's spectrum with FFTW.
std::vector<std::complex<double>> spectrum(const std::vector<double>& h, std::size_t size) {
    std::vector<double> in(size, 0.0);
    std::copy(h.begin(), h.end(), in.begin());
    std::vector<std::complex<double>> out(size / 2 + 1);
    const std::lock_guard lock(planner);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), in.data(),
                                          reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

constexpr std::size_t kSpectrumSize = 1 << 18;

// The loop's worst gain: the largest |L| where the loop's phase comes round
// to 0 (where a howl can start), L = H(f) e^(-j 2 pi f D) with the loop's
// delay D, in 80 Hz .. 12 kHz.
double worstLoopGain(const std::vector<std::complex<double>>& loop, std::size_t* where = nullptr) {
    double most = 0;
    for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
        const double hz = k * kRate / kSpectrumSize;
        if (hz < 80 || hz > 12000) continue;
        const bool crosses = (loop[k].imag() <= 0) != (loop[k + 1].imag() <= 0);
        if (!crosses || loop[k].real() <= 0) continue;
        const double g = std::max(std::abs(loop[k]), std::abs(loop[k + 1]));
        if (g > most) {
            most = g;
            if (where) *where = k;
        }
    }
    return most;
}

std::vector<std::complex<double>> loopResponse(const Room& room, std::int32_t delayFrames) {
    auto s = spectrum(room.response, kSpectrumSize);
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] *= std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) * delayFrames / kSpectrumSize);
    return s;
}

// Scales a room so that its loop's MSG, with the mode's delay, is 0 dB.
void normalise(Room& room, std::int32_t delayFrames) {
    const double most = worstLoopGain(loopResponse(room, delayFrames));
    for (double& v : room.response) v /= most;
}

// The ideal reference: 8 notches of the guard's depth and width, placed one
// by one at the loop's worst frequency. Returns their frequencies, and the
// ASG the frequency response gives them.
struct Ideal {
    std::vector<double> hz;
    double responseAsgDb = 0;
};

Ideal idealNotches(const Room& room, std::int32_t delayFrames) {
    auto loop = loopResponse(room, delayFrames);
    const double gain = std::pow(10.0, HowlGuard::kFloorDb / 20);
    Ideal ideal;
    for (int n = 0; n < HowlGuard::kMaxNotches; ++n) {
        std::size_t at = 0;
        worstLoopGain(loop, &at);
        const double f0 = at * kRate / kSpectrumSize;
        ideal.hz.push_back(f0);
        // The notch's response: 1 - (1 - g) * bandpass, the same filter as the guard's.
        const double w0 = 2 * std::numbers::pi * f0 / kRate;
        const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2 *
                                                      kadrelo::audio::dsp::Notch::kWidthOctaves * w0 / std::sin(w0));
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const double w = 2 * std::numbers::pi * k / kSpectrumSize;
            const std::complex<double> z = std::polar(1.0, -w);
            const std::complex<double> band =
                (alpha - alpha * z * z) / ((1 + alpha) - 2 * std::cos(w0) * z + (1 - alpha) * z * z);
            loop[k] *= 1.0 - (1 - gain) * band;
        }
    }
    ideal.responseAsgDb = -20 * std::log10(worstLoopGain(loop));
    return ideal;
}

// Uniformly partitioned convolution with FFTW (overlap-save, partitions of kPart).
class Convolver {
public:
    explicit Convolver(const std::vector<double>& h) : parts_((h.size() + kPart - 1) / kPart) {
        const std::lock_guard lock(planner);
        in_ = fftw_alloc_real(2 * kPart);
        out_ = fftw_alloc_complex(kPart + 1);
        forward_ = fftw_plan_dft_r2c_1d(2 * kPart, in_, out_, FFTW_ESTIMATE);
        backward_ = fftw_plan_dft_c2r_1d(2 * kPart, out_, in_, FFTW_ESTIMATE);
        filters_.resize(parts_ * (kPart + 1));
        history_.assign(parts_ * (kPart + 1), {0, 0});
        for (std::size_t p = 0; p < parts_; ++p) {
            std::fill(in_, in_ + 2 * kPart, 0.0);
            for (std::size_t i = 0; i < kPart && p * kPart + i < h.size(); ++i) in_[i] = h[p * kPart + i];
            fftw_execute(forward_);
            for (std::size_t k = 0; k <= kPart; ++k) filters_[p * (kPart + 1) + k] = {out_[k][0], out_[k][1]};
        }
        last_.assign(kPart, 0.0);
    }
    ~Convolver() {
        const std::lock_guard lock(planner);
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(backward_);
        fftw_free(in_);
        fftw_free(out_);
    }
    // One block of kPart in, the room's output for it.
    void run(const double* x, double* y) {
        std::copy(last_.begin(), last_.end(), in_);
        std::copy(x, x + kPart, in_ + kPart);
        std::copy(x, x + kPart, last_.begin());
        fftw_execute(forward_);
        at_ = (at_ + parts_ - 1) % parts_;
        for (std::size_t k = 0; k <= kPart; ++k) history_[at_ * (kPart + 1) + k] = {out_[k][0], out_[k][1]};
        std::vector<std::complex<double>>& sum = sum_;
        sum.assign(kPart + 1, {0, 0});
        for (std::size_t p = 0; p < parts_; ++p) {
            const std::size_t h = ((at_ + p) % parts_) * (kPart + 1);
            const std::size_t f = p * (kPart + 1);
            for (std::size_t k = 0; k <= kPart; ++k) sum[k] += history_[h + k] * filters_[f + k];
        }
        for (std::size_t k = 0; k <= kPart; ++k) {
            out_[k][0] = sum[k].real();
            out_[k][1] = sum[k].imag();
        }
        fftw_execute(backward_);
        for (std::int32_t i = 0; i < kPart; ++i) y[i] = in_[kPart + i] / (2 * kPart);
    }

private:
    std::size_t parts_;
    double* in_;
    fftw_complex* out_;
    fftw_plan forward_, backward_;
    std::vector<std::complex<double>> filters_, history_, sum_;
    std::vector<double> last_;
    std::size_t at_ = 0;
};

struct Material {
    std::string name;
    std::vector<double> samples;  // full scale 1
};

std::vector<double> synthetic(const std::string& kind, double seconds) {
    std::vector<double> v(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = i / kRate;
        if (kind == "sine") {
            v[i] = std::sin(2 * std::numbers::pi * 1000 * t);
        } else if (kind == "chord") {
            v[i] = (std::sin(2 * std::numbers::pi * 261.63 * t) + std::sin(2 * std::numbers::pi * 329.63 * t) +
                    std::sin(2 * std::numbers::pi * 392.0 * t)) /
                   3;
        } else {  // a sung "a": 220 Hz with 5.5 Hz vibrato, harmonics falling off
            const double phase =
                2 * std::numbers::pi *
                (220 * t + 220 * 0.02 / (2 * std::numbers::pi * 5.5) * std::sin(2 * std::numbers::pi * 5.5 * t));
            double s = 0;
            for (int h = 1; h <= 15; ++h) s += std::sin(h * phase) * (h == 3 || h == 4 ? 1.0 : 0.6) / h;
            v[i] = s;
        }
    }
    return v;
}

// What acts after the gain: nothing, the guard, or the ideal notches.
enum class Treatment { none, guard, ideal };

// One run of the loop: returns whether it was stable; notes the notches.
struct Outcome {
    bool stable = false;
    bool dying = false;   // no howl: the tail falls 6 dB or more, ringing as it may
    double caughtDb = 0;  // the output's peak in the 50 ms before the first notch (0 when none came)
    int notches = 0, falseNotches = 0;
};

Outcome runLoop(const Room& room, const std::vector<std::complex<double>>& roomSpectrum, const Material& talker,
                double gainDb, std::int32_t delayFrames, std::int32_t block, Treatment treatment,
                const std::vector<double>& idealHz, double talkSeconds) {
    Convolver convolver(room.response);
    std::unique_lock lock(planner);
    auto owned = std::make_unique<HowlGuard>(kRate, 1);
    lock.unlock();
    // The guard's plan goes under the planner's lock too.
    const auto release = [&] {
        const std::lock_guard relock(planner);
        owned.reset();
    };
    HowlGuard& guard = *owned;
    guard.enable(treatment == Treatment::guard);
    std::vector<kadrelo::audio::dsp::Notch> ideal;
    if (treatment == Treatment::ideal) {
        for (const double hz : idealHz) {
            ideal.emplace_back(hz, kRate, 1);
            ideal.back().moveTo(std::pow(10.0, HowlGuard::kFloorDb / 20), 1);
        }
    }
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    const auto total = static_cast<std::size_t>((talkSeconds + room.rt60 + 1) * kRate) / kPart * kPart;
    const auto talkFrames = std::min(static_cast<std::size_t>(talkSeconds * kRate), talker.samples.size() * 100);
    std::vector<double> mic(total + kPart, 0.0);
    std::vector<double> out(total + static_cast<std::size_t>(block), 0.0);
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(block));
    std::vector<double> spk(kPart), heard(kPart);
    Outcome o;
    std::vector<float> held;  // the notches' frequencies at the last look
    for (std::size_t t = 0; t < total; t += kPart) {
        // At a block's start, the loudspeaker's whole block: the microphone
        // `delay` ago (all of it heard by now, the delay being a block or
        // more), gained and guarded.
        if (t % static_cast<std::size_t>(block) == 0) {
            for (std::int32_t i = 0; i < block; ++i) {
                const std::int64_t from = static_cast<std::int64_t>(t) + i - delayFrames;
                const double m = from >= 0 ? mic[static_cast<std::size_t>(from)] : 0.0;
                chunk[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>(std::lrint(std::clamp(m * 32768, -32768.0, 32767.0)));
            }
            kadrelo::app::applyGain(chunk.data(), chunk.size(), gain);
            guard.process(chunk.data(), block);
            for (auto& notch : ideal) {
                for (std::int16_t& v : chunk) {
                    float f = v;
                    notch.apply(&f);
                    v = static_cast<std::int16_t>(std::clamp(std::lrint(f), -32768L, 32767L));
                }
            }
            for (std::int32_t i = 0; i < block && t + static_cast<std::size_t>(i) < total; ++i)
                out[t + static_cast<std::size_t>(i)] = chunk[static_cast<std::size_t>(i)] / 32768.0;
            std::array<NotchState, HowlGuard::kMaxNotches> list{};
            const auto n = static_cast<std::size_t>(guard.notches(list));
            for (std::size_t j = 0; j < n; ++j) {
                // A new notch (none held before within a hundredth of an octave).
                const bool known = std::any_of(held.begin(), held.end(),
                                               [&](float hz) { return std::abs(std::log2(hz / list[j].hz)) < 0.01; });
                if (known) continue;
                if (o.notches == 0) {
                    double peak = 1e-9;
                    const std::size_t from = t > 2200 ? t - 2200 : 0;
                    for (std::size_t i = from; i < t + static_cast<std::size_t>(block) && i < total; ++i)
                        peak = std::max(peak, std::abs(out[i]));
                    o.caughtDb = 20 * std::log10(peak);
                }
                ++o.notches;
                // A false notch: where the loop's gain is 6 dB or more below 1.
                const auto k = static_cast<std::size_t>(std::lround(list[j].hz * kSpectrumSize / kRate));
                if (std::abs(roomSpectrum[k]) * gain < 0.5) ++o.falseNotches;
            }
            held.clear();
            for (std::size_t j = 0; j < n; ++j) held.push_back(list[j].hz);
        }
        for (std::int32_t i = 0; i < kPart; ++i)
            spk[static_cast<std::size_t>(i)] = out[t + static_cast<std::size_t>(i)];
        convolver.run(spk.data(), heard.data());
        for (std::int32_t i = 0; i < kPart; ++i) {
            const std::size_t at = t + static_cast<std::size_t>(i);
            mic[at] = heard[static_cast<std::size_t>(i)] +
                      (at < talkFrames ? talker.samples[at % talker.samples.size()] : 0.0);
        }
    }
    // Stable: 60 dB down within RT60 + 1 s of the talker's end.
    const auto level = [&](std::size_t from, std::size_t to) {
        double s = 0;
        for (std::size_t i = from; i < to; ++i) s += out[i] * out[i];
        return 10 * std::log10(std::max(s / static_cast<double>(to - from), 1e-20));
    };
    // Against the talk's level over its whole length: speech has its pauses.
    const double during = level(0, talkFrames);
    const double after = level(total - static_cast<std::size_t>(0.1 * kRate), total);
    o.stable = after <= during - 60 || after < -100;
    const double tailStart = level(talkFrames, talkFrames + static_cast<std::size_t>(0.25 * kRate));
    const double tailEnd = level(total - static_cast<std::size_t>(0.25 * kRate), total);
    o.dying = tailEnd <= tailStart - 6 || tailEnd < -100;
    if (const char* path = std::getenv("HOWL_BENCH_DUMP")) {
        // The loudspeaker's sound, as a mono 16-bit WAV file, to look into one run.
        std::ofstream file(path, std::ios::binary);
        const auto put = [&](std::uint32_t v, int bytes) { file.write(reinterpret_cast<const char*>(&v), bytes); };
        file.write("RIFF", 4);
        put(static_cast<std::uint32_t>(36 + 2 * total), 4);
        file.write("WAVEfmt ", 8);
        put(16, 4), put(1, 2), put(1, 2), put(44000, 4), put(88000, 4), put(2, 2), put(16, 2);
        file.write("data", 4);
        put(static_cast<std::uint32_t>(2 * total), 4);
        for (std::size_t i = 0; i < total; ++i)
            put(static_cast<std::uint16_t>(std::lrint(std::clamp(out[i] * 32768, -32768.0, 32767.0))), 2);
        std::fprintf(stderr, "dumped: during %.1f dB, after %.1f dB, stable %d, notches %d\n", during, after, o.stable,
                     o.notches);
    }
    release();
    return o;
}

// A mono 16-bit WAV file (espeak-ng's), resampled to 44000 Hz by libspeexdsp.
std::vector<double> readSpeech(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return {};
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::size_t at = 12;
    std::vector<std::int16_t> samples;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            break;
        }
        at += 8 + size;
    }
    if (samples.empty() || rate == 0) return {};
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(1, rate, static_cast<spx_uint32_t>(kRate), 5, &error);
    std::vector<std::int16_t> resampled(samples.size() * static_cast<std::size_t>(kRate) / rate + 64);
    auto inLength = static_cast<spx_uint32_t>(samples.size());
    auto outLength = static_cast<spx_uint32_t>(resampled.size());
    speex_resampler_process_int(state, 0, samples.data(), &inLength, resampled.data(), &outLength);
    speex_resampler_destroy(state);
    std::vector<double> out(outLength);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = resampled[i] / 32768.0;
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, verbose = false;
    struct {
        unsigned mode, room, material;
        double gain;
        unsigned treatment;
    } oneRun{99, 0, 0, 0, 0};
    std::vector<Material> talkers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--speech" && i + 1 < argc) {
            Material m{std::string("speech ") + argv[i + 1], readSpeech(argv[i + 1])};
            ++i;
            if (m.samples.empty()) {
                std::fprintf(stderr, "howl_bench: no sound in %s\n", argv[i]);
                return 2;
            }
            talkers.push_back(std::move(m));
        } else {
            std::fprintf(stderr, "usage: howl_bench [--speech FILE.wav ...] [--quick] [--verbose]\n");
            return 2;
        }
    }
    const double talkSeconds = quick ? 8 : 20;
    if (const char* one = std::getenv("HOWL_BENCH_ONE")) {
        // "mode room material gain treatment": one run, dumped (HOWL_BENCH_DUMP).
        unsigned mo = 0, r = 0, m = 0, t = 0;
        double g = 0;
        std::sscanf(one, "%u %u %u %lf %u", &mo, &r, &m, &g, &t);
        oneRun = {mo, r, m, g, t};
    }
    for (const char* kind : {"sung vowel", "sine", "chord"}) talkers.push_back({kind, synthetic(kind, talkSeconds)});
    // The level: the output peaks at -6 dBFS at 0 dB gain, without the room.
    for (Material& m : talkers) {
        double peak = 0;
        for (double v : m.samples) peak = std::max(peak, std::abs(v));
        for (double& v : m.samples) v *= 0.5 / peak;
    }
    std::vector<Room> rooms = {
        makeRoom("dry office", 0.3, 2, 1, 2600, 4500), makeRoom("classroom", 0.5, 3, 2, 1800, 3500),
        makeRoom("meeting room", 0.7, 3, 3, 3200, 5000), makeRoom("lecture hall", 0.9, 5, 4, 1200, 3000),
        makeRoom("reverberant hall", 1.2, 8, 5, 2200, 4000)};
    if (quick) rooms.resize(3);
    struct Mode {
        const char* name;
        std::int32_t block, delay;
    };
    const Mode modes[] = {{"standard", 1760, 3344}, {"low latency", 176, 528}};

    std::printf("Without a feedback path (the guard on, each material at 0 dB gain):\n");
    for (const Material& m : talkers) {
        HowlGuard guard(kRate, 1);
        guard.enable(true);
        std::vector<std::int16_t> samples(176);
        bool exact = true;
        for (std::size_t t = 0; t + 176 <= m.samples.size(); t += 176) {
            for (std::size_t i = 0; i < 176; ++i)
                samples[i] = static_cast<std::int16_t>(std::lrint(m.samples[t + i] * 32768));
            const std::vector<std::int16_t> before = samples;
            guard.process(samples.data(), 176);
            exact = exact && before == samples;
        }
        std::array<NotchState, HowlGuard::kMaxNotches> list{};
        std::printf("  %-40s notches %d, output %s\n", m.name.c_str(), guard.notches(list),
                    exact ? "bit-exact" : "CHANGED");
    }

    // Each mode's rooms, scaled to an MSG of 0 dB with its loop's delay.
    std::vector<std::vector<Room>> modeRooms;
    std::vector<std::vector<std::vector<std::complex<double>>>> roomSpectra;
    std::vector<std::vector<Ideal>> ideals;
    // The guard's cost: the processor time it takes per second of sound,
    // with no notch and with eight, in each mode's blocks (one thread, before
    // the sweeps take every core).
    if (oneRun.mode >= std::size(modes)) {
        const Material& speech = talkers.front();
        const auto cost = [&](std::int32_t block, bool eightNotches) {
            HowlGuard guard(kRate, 2);
            guard.enable(true);
            std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * block));
            const auto play = [&](const std::function<double(std::size_t)>& signal, std::size_t frames) {
                for (std::size_t t = 0; t + static_cast<std::size_t>(block) <= frames; t += block) {
                    for (std::int32_t i = 0; i < block; ++i) {
                        const auto v = static_cast<std::int16_t>(
                            std::lrint(std::clamp(signal(t + static_cast<std::size_t>(i)) * 32768, -32768.0, 32767.0)));
                        samples[static_cast<std::size_t>(2 * i)] = samples[static_cast<std::size_t>(2 * i + 1)] = v;
                    }
                    guard.process(samples.data(), block);
                }
            };
            if (eightNotches) {
                // Eight howls, one after the other, each growing 20 dB a second from -60 dBFS.
                for (int n = 0; n < HowlGuard::kMaxNotches; ++n) {
                    const double hz = 400 * std::pow(2.0, n * 0.45);
                    play(
                        [&](std::size_t f) {
                            const double t = static_cast<double>(f) / kRate;
                            return std::pow(10.0, (-60 + 20 * t) / 20) * std::sin(2 * std::numbers::pi * hz * t);
                        },
                        static_cast<std::size_t>(2.5 * kRate));
                }
            }
            std::array<NotchState, HowlGuard::kMaxNotches> list{};
            const int held = guard.notches(list);
            timespec start{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            std::size_t frames = 0;
            // Three times over: less than the minute after which a notch is lifted.
            for (int round = 0; round < 3; ++round) {
                play([&](std::size_t f) { return speech.samples[f % speech.samples.size()]; }, speech.samples.size());
                frames += speech.samples.size();
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            const double seconds =
                static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
            return std::pair{100 * seconds / (static_cast<double>(frames) / kRate), held};
        };
        std::printf("\nThe guard's cost, %% of a core (stereo, speech):\n");
        for (const Mode& mode : modes) {
            const auto [none, heldNone] = cost(mode.block, false);
            const auto [eight, heldEight] = cost(mode.block, true);
            std::printf("  %-12s blocks of %4d frames: %.2f %% with %d notches, %.2f %% with %d held (target 1 %%)\n",
                        mode.name, mode.block, none, heldNone, eight, heldEight);
        }
    }

    for (const Mode& mode : modes) {
        modeRooms.push_back(rooms);
        roomSpectra.emplace_back();
        ideals.emplace_back();
        for (Room& room : modeRooms.back()) {
            normalise(room, mode.delay);
            roomSpectra.back().push_back(spectrum(room.response, kSpectrumSize));
            ideals.back().push_back(idealNotches(room, mode.delay));
        }
    }

    // A howl at +3 dB, started by a short burst of noise at -40 dBFS.
    Material burst{"burst", std::vector<double>(static_cast<std::size_t>(0.2 * kRate))};
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-0.01, 0.01);
        for (double& v : burst.samples) v = noise(random);
    }
    if (oneRun.mode < std::size(modes)) {
        for (const Material& m : talkers) std::fprintf(stderr, "material: %s\n", m.name.c_str());
        const Mode& mode = modes[oneRun.mode];
        // The material after the last is the burst that starts a howl.
        const bool isBurst = oneRun.material >= talkers.size();
        runLoop(modeRooms[oneRun.mode][oneRun.room], roomSpectra[oneRun.mode][oneRun.room],
                isBurst ? burst : talkers[oneRun.material], oneRun.gain, mode.delay, mode.block,
                static_cast<Treatment>(oneRun.treatment), ideals[oneRun.mode][oneRun.room].hz,
                isBurst ? 4 : talkSeconds);
        for (double hz : ideals[oneRun.mode][oneRun.room].hz) std::fprintf(stderr, "ideal notch %.1f Hz\n", hz);
        return 0;
    }

    // Every (mode, room, material) sweeps its gain on a thread of its own:
    // first without the guard (the room's MSG as the simulation finds it),
    // then with the guard and with the ideal notches from there up.
    struct Sweep {
        std::size_t mode, room, material;
        // By the two measures: stable (60 dB down within RT60 + 1 s), and
        // without a howl (the tail dies away).
        std::array<double, 2> offDb{}, guardDb{}, idealDb{};
        int falseNotches = 0;
    };
    std::vector<Sweep> sweeps;
    for (std::size_t mo = 0; mo < std::size(modes); ++mo)
        for (std::size_t r = 0; r < rooms.size(); ++r)
            for (std::size_t m = 0; m < talkers.size(); ++m) sweeps.push_back({mo, r, m});
    std::vector<Outcome> howls(std::size(modes) * rooms.size());

    std::atomic<std::size_t> next{0};
    const std::size_t jobs = sweeps.size() + howls.size();
    const auto work = [&] {
        for (std::size_t j; (j = next.fetch_add(1)) < jobs;) {
            if (j < sweeps.size()) {
                Sweep& s = sweeps[j];
                const Mode& mode = modes[s.mode];
                // False notches count up to the guard's MSG: above it the
                // loop clips, and the guard grasps at what it can.
                std::vector<std::pair<double, int>> falseAt;
                for (std::size_t measure = 0; measure < 2; ++measure) {
                    const auto holds = [&](double g, Treatment treatment) {
                        const Outcome o =
                            runLoop(modeRooms[s.mode][s.room], roomSpectra[s.mode][s.room], talkers[s.material], g,
                                    mode.delay, mode.block, treatment, ideals[s.mode][s.room].hz, talkSeconds);
                        if (measure == 0 && treatment == Treatment::guard) falseAt.push_back({g, o.falseNotches});
                        return measure == 0 ? o.stable : o.dying;
                    };
                    // The highest gain that holds, stepping up by 0.5 dB until
                    // four steps in a row fail: a guard may ring below a gain
                    // that provokes it into notching the room's worst.
                    const auto highest = [&](double from, Treatment treatment) {
                        double best = from;
                        int failed = 0;
                        for (double g = from + 0.5; g <= 20 && failed < kFailsInARow; g += 0.5) {
                            if (holds(g, treatment)) {
                                best = g;
                                failed = 0;
                            } else {
                                ++failed;
                            }
                        }
                        return best;
                    };
                    s.offDb[measure] = highest(-12, Treatment::none);
                    s.guardDb[measure] = highest(s.offDb[measure], Treatment::guard);
                    s.idealDb[measure] = highest(s.offDb[measure], Treatment::ideal);
                }
                for (const auto& [g, count] : falseAt) {
                    if (g <= s.guardDb[0]) s.falseNotches += count;
                }
            } else {
                const std::size_t h = j - sweeps.size();
                const std::size_t mo = h / rooms.size(), r = h % rooms.size();
                howls[h] = runLoop(modeRooms[mo][r], roomSpectra[mo][r], burst, 3, modes[mo].delay, modes[mo].block,
                                   Treatment::guard, {}, 4);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    std::printf(
        "\nThe MSG without the guard is 0 dB by each room's frequency response. The simulation\n"
        "finds it again, by two measures: stable, where the loop falls 60 dB within RT60 + 1 s\n"
        "of the talk's end (which asks a margin below the response's MSG), and without a howl,\n"
        "where the tail at least dies away (6 dB down over it). The ASG is the simulated MSG\n"
        "with the guard less the one without it, the lowest and the median over the materials; the ideal\n"
        "reference is found the same way, and by the frequency response (\"by response\").\n");
    const char* measures[] = {"stable", "without a howl"};
    for (std::size_t mo = 0; mo < std::size(modes); ++mo) {
        const Mode& mode = modes[mo];
        std::printf("\n%s mode (blocks of %d frames, a loop of %.0f ms):\n", mode.name, mode.block,
                    mode.delay * 1000 / kRate);
        std::printf("  %-17s %5s %-15s %8s %8s %8s %6s %8s %8s %6s %11s %11s %6s  %s\n", "", "", "", "", "lowest", "",
                    "", "median", "", "", "", "", "", "");
        std::printf("  %-17s %5s %-15s %8s %8s %8s %6s %8s %8s %6s %11s %11s %6s  %s\n", "room", "RT60", "measure",
                    "MSG off", "ASG", "ideal", "ratio", "ASG", "ideal", "ratio", "by response", "caught at", "false",
                    "lowest ASG with");
        std::array<std::vector<double>, 2> asgs, idealAsgs, typicalAsgs, typicalIdeals;
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            const Outcome& howl = howls[mo * rooms.size() + r];
            for (std::size_t measure = 0; measure < 2; ++measure) {
                double asg = 1e9, idealAsg = 1e9, off = 1e9;
                int falseNotches = 0;
                std::string worst;
                std::vector<double> byMaterial, idealByMaterial;
                for (const Sweep& s : sweeps) {
                    if (s.mode != mo || s.room != r) continue;
                    byMaterial.push_back(s.guardDb[measure] - s.offDb[measure]);
                    idealByMaterial.push_back(s.idealDb[measure] - s.offDb[measure]);
                    falseNotches += s.falseNotches;
                    off = std::min(off, s.offDb[measure]);
                    idealAsg = std::min(idealAsg, s.idealDb[measure] - s.offDb[measure]);
                    if (s.guardDb[measure] - s.offDb[measure] < asg) {
                        asg = s.guardDb[measure] - s.offDb[measure];
                        worst = talkers[s.material].name;
                    }
                }
                char caught[32];
                if (howl.notches) {
                    std::snprintf(caught, sizeof caught, "%.1f dBFS", howl.caughtDb);
                } else {
                    std::snprintf(caught, sizeof caught, "never");
                }
                const double typical = median(byMaterial), idealTypical = median(idealByMaterial);
                if (measure == 0) {
                    std::printf(
                        "  %-17s %4.1fs %-15s %5.1f dB %5.1f dB %5.1f dB %5.0f%% %5.1f dB %5.1f dB %5.0f%% %8.1f dB "
                        "%11s "
                        "%6d  %s\n",
                        rooms[r].name, rooms[r].rt60, measures[measure], off, asg, idealAsg,
                        idealAsg > 0 ? 100 * asg / idealAsg : 0.0, typical, idealTypical,
                        idealTypical > 0 ? 100 * typical / idealTypical : 0.0, ideals[mo][r].responseAsgDb, caught,
                        falseNotches, worst.c_str());
                } else {
                    std::printf(
                        "  %-17s %5s %-15s %5.1f dB %5.1f dB %5.1f dB %5.0f%% %5.1f dB %5.1f dB %5.0f%% %11s "
                        "%11s %6s  %s\n",
                        "", "", measures[measure], off, asg, idealAsg, idealAsg > 0 ? 100 * asg / idealAsg : 0.0,
                        typical, idealTypical, idealTypical > 0 ? 100 * typical / idealTypical : 0.0, "", "", "",
                        worst.c_str());
                }
                asgs[measure].push_back(asg);
                idealAsgs[measure].push_back(idealAsg);
                typicalAsgs[measure].push_back(typical);
                typicalIdeals[measure].push_back(idealTypical);
                if (verbose) {
                    for (const Sweep& s : sweeps) {
                        if (s.mode == mo && s.room == r)
                            std::printf("      %-40s off %5.1f  guard %5.1f  ideal %5.1f dB\n",
                                        talkers[s.material].name.c_str(), s.offDb[measure], s.guardDb[measure],
                                        s.idealDb[measure]);
                    }
                }
            }
        }
        for (std::size_t measure = 0; measure < 2; ++measure) {
            const double m = median(asgs[measure]), mi = median(idealAsgs[measure]);
            const double t = median(typicalAsgs[measure]), ti = median(typicalIdeals[measure]);
            std::printf(
                "  %-15s median over the rooms: of the lowest ASG %.1f dB, ideal %.1f dB, %.0f %%; of the "
                "median ASG %.1f dB, ideal %.1f dB, %.0f %% (target 70 %%)\n",
                measures[measure], m, mi, mi > 0 ? 100 * m / mi : 0.0, t, ti, ti > 0 ? 100 * t / ti : 0.0);
        }
    }
    return 0;
}
