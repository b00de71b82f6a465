// SPDX-License-Identifier: GPL-3.0-or-later
// The howl guard's notches belong to the room: a stop and a start on the
// same devices keep them, a start on another microphone or loudspeaker
// clears them.
#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/kadrelo_main.h"
#include "audio/device/simulated/simulated_backend.h"
#include "controls/button/cmd.h"
#include "support/scoped_backend.h"

namespace {

// A tone that grows 20 dB a second from -60 dBFS, as a howl does, until it clips.
void howling(std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        const double t = static_cast<double>(at / 4) / 44000;
        const double v = std::pow(10.0, (-60 + 20 * t) / 20) * std::sin(2 * 3.14159265358979 * 900 * t) * 32767;
        const auto u =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0))));
        bytes[i] = static_cast<std::uint8_t>(at % 2 == 0 ? u & 0xFF : u >> 8);
    }
}

TEST(HowlGuardRoom, NotchesStayOnTheSameDevicesAndGoWithOthers) {
    auto sim = std::make_shared<kadrelo::audio::SimulatedBackend>();
    sim->setInputNames({"Mic A", "Mic B"});
    sim->setOutputNames({"Speaker"});
    sim->setCaptureSignal(howling);
    kadrelo::test::ScopedBackend backend(sim);
    Kadrelo主页 window;
    window.control().pumpByHand();
    window.applyHowlGuard(true);
    window.playButton()->Click();
    for (int ms = 0; ms < 2000 && window.control().notches().empty(); ++ms) {
        sim->advance(1000);
        window.control().pump();
    }
    ASSERT_FALSE(window.control().notches().empty());

    window.playButton()->Click();  // stop
    window.playButton()->Click();  // and start on the same devices
    EXPECT_FALSE(window.control().notches().empty()) << "the same room";

    window.playButton()->Click();
    window.control().setListIndex(window.captureList(), 1);
    window.playButton()->Click();
    EXPECT_TRUE(window.control().notches().empty()) << "another microphone, another room";
    window.playButton()->Click();
}

}  // namespace
