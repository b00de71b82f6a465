// SPDX-License-Identifier: GPL-3.0-or-later
// A playback engine on a simulated output device that the test plays buffer
// by buffer, with two output devices listed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/device/simulated/simulated_backend.h"
#include "audio/playback/cls_wave_out.h"
#include "counting_source.h"
#include "recording_backend.h"
#include "support/scoped_backend.h"

class PlaybackFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kDeviceVolume = 0x40002000u;  // what a device plays at before we open it

    void SetUp() override { simulated->setOutputNames({"Speakers", "Headphones"}); }
    void TearDown() override { out.CloseDevice(); }

    kadrelo::audio::SimulatedPlayback& device() {
        auto* playback = simulated->playback();
        if (playback == nullptr) throw std::logic_error("no output device open");
        return *playback;
    }

    // Plays the next queued buffer; the source frames it held (-1: silence).
    std::vector<std::int64_t> playNext() {
        auto bytes = device().finishNext();
        if (!bytes) throw std::logic_error("nothing queued");
        return countedFrames(*bytes, device().format().nBlockAlign);
    }

    // Plays the next `count` queued buffers, without refilling.
    std::vector<std::int64_t> playBuffers(int count) {
        std::vector<std::int64_t> frames;
        for (int i = 0; i < count; ++i) {
            auto next = playNext();
            frames.insert(frames.end(), next.begin(), next.end());
        }
        return frames;
    }

    // Plays every buffer as it is queued, refilling after each, until the
    // engine stops or `limit` buffers have played; the frames they held.
    std::vector<std::int64_t> playToEnd(int limit) {
        std::vector<std::int64_t> frames;
        for (int i = 0; i < limit && out.State() == clsWaveOut::kPlaying && device().queued() > 0; ++i) {
            auto next = playNext();
            frames.insert(frames.end(), next.begin(), next.end());
            out.FeedBuffers();
        }
        return frames;
    }

    std::shared_ptr<kadrelo::audio::SimulatedBackend> simulated = std::make_shared<kadrelo::audio::SimulatedBackend>();
    std::shared_ptr<RecordingBackend> recording = std::make_shared<RecordingBackend>(simulated, kDeviceVolume);
    kadrelo::test::ScopedBackend backend{recording};
    clsWaveOut out;
};
