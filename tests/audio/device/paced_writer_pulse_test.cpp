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
#include "support/machine_stall_watch.h"
#include "support/machine_stop_replay.h"
#include "support/pulse_env.h"
#include "support/scoped_backend.h"
#include "support/wave_format.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kBufferBytes = 1760 * 4;  // 40 ms at 44000 frames a second

// An output with its two buffers prepared, closed however a try ends.
class PreparedOutput {
public:
    PreparedOutput() {
        const WAVEFORMATEX f = kadrelo::test::amplifierFormat();
        if (waveOutOpen(&out_, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            headers_[i].lpData = memory_.data() + i * kBufferBytes;
            headers_[i].dwBufferLength = kBufferBytes;
            if (waveOutPrepareHeader(out_, &headers_[i], sizeof headers_[i]) != MMSYSERR_NOERROR) return;
        }
        ready_ = true;
    }
    ~PreparedOutput() {
        if (out_ == 0) return;
        waveOutReset(out_);
        for (auto& h : headers_) waveOutUnprepareHeader(out_, &h, sizeof h);
        waveOutClose(out_);
    }
    PreparedOutput(const PreparedOutput&) = delete;
    PreparedOutput& operator=(const PreparedOutput&) = delete;

    bool ready() const { return ready_; }
    HWAVEOUT handle() const { return out_; }
    WAVEHDR& header(std::size_t i) { return headers_[i]; }

private:
    HWAVEOUT out_ = 0;
    std::vector<char> memory_ = std::vector<char>(2 * kBufferBytes, 0);
    std::array<WAVEHDR, 2> headers_{};
    bool ready_ = false;
};

// Both buffers at the start, then one a block, the first block `phase`
// after the start; one block comes 30 ms late, as when the caller is held
// up, and the next ones on its clock again.
::testing::AssertionResult findsABufferBackAtEveryWrite(std::chrono::milliseconds phase) {
    PreparedOutput output;
    if (!output.ready()) return ::testing::AssertionFailure() << "the output did not open";
    for (std::size_t i = 0; i < 2; ++i) {
        if (waveOutWrite(output.handle(), &output.header(i), sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            return ::testing::AssertionFailure() << "the first writes failed";
        }
    }
    auto next = std::chrono::steady_clock::now() + phase;
    std::size_t index = 0;
    int waited = 0;
    for (int block = 0; block < 20; ++block) {
        std::this_thread::sleep_until(block == 10 ? next + 30ms : next);
        WAVEHDR& h = output.header(index);
        if (!h.done()) {
            ++waited;
            const auto until = std::chrono::steady_clock::now() + 1s;
            while (!h.done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            if (!h.done()) return ::testing::AssertionFailure() << "the buffer never came back";
        }
        if (waveOutWrite(output.handle(), &h, sizeof h) != MMSYSERR_NOERROR) {
            return ::testing::AssertionFailure() << "a write failed";
        }
        index = 1 - index;
        next += 40ms;
    }
    if (waited > 0) return ::testing::AssertionFailure() << waited << " blocks found no buffer back and waited";
    return ::testing::AssertionSuccess();
}

class PacedWriter : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer()); }

    kadrelo::test::ScopedBackend backend{nullptr};
};

TEST_P(PacedWriter, FindsABufferBackAtEveryWrite) {
    EXPECT_TRUE(kadrelo::test::unlessMachineStopped([&] {
        const kadrelo::test::MachineStallWatch machine;
        auto result = findsABufferBackAtEveryWrite(std::chrono::milliseconds(GetParam()));
        return kadrelo::test::MachineTry{result, machine.mostStoppedMs()};
    }));
}

INSTANTIATE_TEST_SUITE_P(Phases, PacedWriter, ::testing::Values(40, 53, 67));

}  // namespace
