// SPDX-License-Identifier: GPL-3.0-or-later
#include "howl_guard.h"

#include <algorithm>
#include <cmath>

namespace kadrelo::audio::dsp {
namespace {
// The most frames looked at in one go: a 40 ms block.
constexpr std::int32_t kChunkFrames = 1760;
// Howls a notch takes as its own: within half its width of its frequency.
constexpr double kSameOctaves = 1.0 / 20;
constexpr double kStepSeconds = 0.05;  // the least time between two deepenings
constexpr double kLiftStepSeconds = 1.0;
constexpr double kHarmonicOctaves = 1.0 / 100;
constexpr double kClipMemorySeconds = 1.0;  // harmonics of a clipped howl are ignored so long after
double gainOf(double db) { return std::pow(10.0, db / 20); }
}  // namespace

HowlGuard::HowlGuard(double frameRate, std::int32_t channels)
    : frameRate_(frameRate),
      channels_(std::clamp(channels, 1, 2)),
      detector_(frameRate),
      mono_(kChunkFrames),
      rampFrames_(static_cast<std::int32_t>(std::lround(kRampSeconds * frameRate))),
      stepFrames_(std::llround(kStepSeconds * frameRate)),
      quietFrames_(std::llround(kQuietSeconds * frameRate)),
      liftFrames_(std::llround(kLiftStepSeconds * frameRate)),
      clipMemoryFrames_(std::llround(kClipMemorySeconds * frameRate)) {}

void HowlGuard::process(std::int16_t* samples, std::int32_t frames) {
    const bool on = enabled_.load(std::memory_order_relaxed);
    if (clearWanted_.exchange(false, std::memory_order_relaxed) || (!on && wasEnabled_)) letGo();
    wasEnabled_ = on;
    const bool anyUsed = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.used; });
    if (!on && !anyUsed) return;
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(frames - done, kChunkFrames);
        std::int16_t* block = samples + static_cast<std::ptrdiff_t>(done) * channels_;
        const bool active = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.used; });
        bool clipped = false, cameClipped = false;
        for (std::int32_t i = 0; i < n; ++i) {
            std::int16_t* frame = block + static_cast<std::ptrdiff_t>(i) * channels_;
            for (std::int32_t c = 0; c < channels_; ++c)
                cameClipped = cameClipped || frame[c] == 32767 || frame[c] == -32768;
            if (active) {
                std::array<float, 2> f{};
                for (std::int32_t c = 0; c < channels_; ++c) f[static_cast<std::size_t>(c)] = frame[c];
                for (Slot& s : slots_) {
                    if (s.used) s.notch.apply(f.data());
                }
                // Rounded half to even, as the gain rounds, and clipped.
                for (std::int32_t c = 0; c < channels_; ++c) {
                    const long v = std::lrint(f[static_cast<std::size_t>(c)]);
                    frame[c] = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
                }
            }
            float sum = 0;
            for (std::int32_t c = 0; c < channels_; ++c) {
                clipped = clipped || frame[c] == 32767 || frame[c] == -32768;
                sum += frame[c];
            }
            mono_[static_cast<std::size_t>(i)] = sum / (32768.0f * static_cast<float>(channels_));
        }
        frame_ += n;
        // Clipped as it came (the gain, or the microphone itself) or as it
        // goes: either way the sound holds harmonics that clipping made.
        if (clipped || cameClipped) lastClipped_ = frame_;
        if (on && detector_.push(mono_.data(), n, clipped)) {
            for (const Howl& howl : detector_.howls()) heard(howl);
            age();
        }
        // A notch out of the sound is let go.
        bool changed = false;
        for (Slot& s : slots_) {
            if (s.used && s.depthDb >= 0 && s.notch.idle()) {
                s = Slot{};
                changed = true;
            }
        }
        if (changed) publish();
        done += n;
    }
}

void HowlGuard::heard(const Howl& howl) {
    for (Slot& s : slots_) {
        if (!s.used || s.depthDb >= 0 || std::abs(std::log2(howl.hz / s.notch.hz())) > kSameOctaves) continue;
        // A howl, or a peak that persists where the notch is: the loop
        // still rings there, so the notch deepens.
        s.lastHeard = frame_;
        if (frame_ - s.lastStep >= stepFrames_ && s.depthDb > kFloorDb) {
            setDepth(s, std::max(s.depthDb + kDepthStepDb, kFloorDb));
            publish();
        }
        return;
    }
    // Only a howl gets a new notch: a peak that merely persists may be a
    // held note.
    if (!howl.growing) return;
    // While the sound clips, and for a second after, a peak at an odd
    // multiple of a notch's frequency is that howl's harmonic, made by the
    // clipping: once the howl is notched, its harmonics stand out, and grow
    // as it does.
    if (frame_ - lastClipped_ < clipMemoryFrames_) {
        for (const Slot& s : slots_) {
            if (!s.used || s.depthDb >= 0) continue;
            // Odd ones, as symmetric clipping makes, to a hundredth of an
            // octave: both frequencies are found to well within that.
            const double multiple = howl.hz / s.notch.hz();
            const double whole = std::round(multiple);
            if (whole >= 3 && whole <= 9 && static_cast<long>(whole) % 2 == 1 &&
                std::abs(std::log2(multiple / whole)) < kHarmonicOctaves) {
                return;
            }
        }
    }
    // A new notch: in a free place, or in that of the shallowest, which
    // fades out meanwhile in the spare place.
    const auto held = [](const Slot& s) { return s.used && s.depthDb < 0; };
    const auto count = std::count_if(slots_.begin(), slots_.end(), held);
    Slot* place = nullptr;
    if (count >= kMaxNotches) {
        Slot* shallowest = nullptr;
        for (Slot& s : slots_) {
            if (held(s) && (shallowest == nullptr || s.depthDb > shallowest->depthDb)) shallowest = &s;
        }
        setDepth(*shallowest, 0);
    }
    for (Slot& s : slots_) {
        if (!s.used) {
            place = &s;
            break;
        }
    }
    if (place == nullptr) return;  // the spare place is still fading: the howl is caught at the next look
    *place = Slot{};
    place->notch = Notch(howl.hz, frameRate_, channels_);
    place->used = true;
    place->lastHeard = frame_;
    setDepth(*place, kFirstDepthDb);
    publish();
}

// A notch quiet for long enough is lifted, a step at a time.
void HowlGuard::age() {
    for (Slot& s : slots_) {
        if (!s.used || s.depthDb >= 0) continue;
        if (frame_ - s.lastHeard < quietFrames_ || frame_ - s.lastStep < liftFrames_) continue;
        setDepth(s, std::min(s.depthDb - kDepthStepDb, 0.0));
        publish();
    }
}

void HowlGuard::setDepth(Slot& slot, double depthDb) {
    slot.depthDb = depthDb;
    slot.notch.moveTo(depthDb >= 0 ? 1.0 : gainOf(depthDb), rampFrames_);
    slot.lastStep = frame_;
}

void HowlGuard::letGo() {
    for (Slot& s : slots_) {
        if (s.used) setDepth(s, 0);
    }
    detector_.reset();
    publish();
}

void HowlGuard::clear() {
    slots_.fill(Slot{});
    detector_.reset();
    clearWanted_.store(false, std::memory_order_relaxed);
    publish();
}

void HowlGuard::publish() {
    std::array<NotchState, kMaxNotches> list{};
    std::int32_t n = 0;
    for (const Slot& s : slots_) {
        if (s.used && s.depthDb < 0 && n < kMaxNotches) {
            list[static_cast<std::size_t>(n++)] = {static_cast<float>(s.notch.hz()), static_cast<float>(s.depthDb)};
        }
    }
    // Deepest first (a few entries: an insertion sort).
    for (std::int32_t i = 1; i < n; ++i) {
        for (std::int32_t j = i;
             j > 0 && list[static_cast<std::size_t>(j)].depthDb < list[static_cast<std::size_t>(j - 1)].depthDb; --j) {
            std::swap(list[static_cast<std::size_t>(j)], list[static_cast<std::size_t>(j - 1)]);
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        listedHz_[static_cast<std::size_t>(i)].store(list[static_cast<std::size_t>(i)].hz, std::memory_order_relaxed);
        listedDepth_[static_cast<std::size_t>(i)].store(list[static_cast<std::size_t>(i)].depthDb,
                                                        std::memory_order_relaxed);
    }
    listed_.store(n, std::memory_order_release);
}

std::int32_t HowlGuard::notches(std::array<NotchState, kMaxNotches>& out) const {
    const std::int32_t n = listed_.load(std::memory_order_acquire);
    for (std::int32_t i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = {listedHz_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed),
                                            listedDepth_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)};
    }
    return n;
}

}  // namespace kadrelo::audio::dsp
