// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about the private test sound server that scripts/pulse-test-server.sh starts.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace kadrelo::test {

inline constexpr const char* kMicFeedSink = "kadrelo_mic_feed";
inline constexpr const char* kSpeakerSink = "kadrelo_speaker";
inline constexpr const char* kMicSource = "kadrelo_mic";
inline constexpr const char* kMicName = "Test-microphone";
inline constexpr const char* kMicFeedName = "Microphone-feed";
inline constexpr const char* kSpeakerName = "Test-loudspeaker";

// Which server the test runs on: PipeWire (through pipewire-pulse) or PulseAudio.
inline bool onPipeWire() {
    const char* server = std::getenv("KADRELO_SOUND_SERVER");
    return server != nullptr && std::string(server) == "pipewire";
}

// Tests that need the server run only with it: ctest starts it and hands
// its address over; without it they fail rather than pass vacuously.
inline void requirePulseServer() {
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_TRUE(server != nullptr && *server != '\0')
        << "PULSE_SERVER is not set: run this test through ctest, which starts the test sound server";
}

}  // namespace kadrelo::test
