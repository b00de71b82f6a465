// SPDX-License-Identifier: GPL-3.0-or-later
// A caller that refills on its own clock, one 40 ms buffer every 40 ms at
// whatever phase against the server's reads, as the amplifier does: at each
// of its writes a buffer must be back, or its block waits for the next write
// and a whole buffer more stays in flight from then on. Real time on the test
// sound server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/device/wave_api.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"
#include "support/wave_format.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kBufferBytes = 1760 * 4;  // 40 ms at 44000 frames a second

class PacedWriter : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer());
        const WAVEFORMATEX f = kadrelo::test::amplifierFormat();
        ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].lpData = memory.data() + i * kBufferBytes;
            headers[i].dwBufferLength = kBufferBytes;
            ASSERT_EQ(waveOutPrepareHeader(out, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
        }
    }
    void TearDown() override {
        if (out != 0) waveOutClose(out);
    }

    kadrelo::test::ScopedBackend backend{nullptr};
    HWAVEOUT out = 0;
    std::vector<char> memory = std::vector<char>(2 * kBufferBytes, 0);
    std::array<WAVEHDR, 2> headers{};
};

TEST_P(PacedWriter, FindsABufferBackAtEveryWrite) {
    // Both buffers at the start, then one a block, the first block this far
    // after the start; one block comes 30 ms late, as when the caller is held
    // up, and the next ones on its clock again.
    for (auto& h : headers) ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetParam());
    std::size_t index = 0;
    int waited = 0;
    for (int block = 0; block < 20; ++block) {
        std::this_thread::sleep_until(block == 10 ? next + 30ms : next);
        WAVEHDR& h = headers[index];
        if (!h.done()) {
            ++waited;
            const auto until = std::chrono::steady_clock::now() + 1s;
            while (!h.done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(h.done()) << "the buffer never came back";
        }
        ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
        index = 1 - index;
        next += 40ms;
    }
    EXPECT_EQ(waited, 0) << "blocks found no buffer back and waited";
}

INSTANTIATE_TEST_SUITE_P(Phases, PacedWriter, ::testing::Values(40, 53, 67));

}  // namespace
