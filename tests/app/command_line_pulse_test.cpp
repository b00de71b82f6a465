// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started with a command line, on the test sound server:
// it amplifies from the devices it was told through the gain it was told, a
// device that the server does not have is refused, and a server that comes
// only after the program is waited for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amplified_signal.h"
#include "event_loop.h"
#include "program_run.h"
#include "support/pulse_control.h"
#include "support/pulse_env.h"

using kadrelo::test::countOurs;
using kadrelo::test::ProgramRun;
using kadrelo::test::runEventLoop;

namespace {

// The mic feed comes first in the server's list of outputs: a program that
// ignored --output would play into its own microphone, not the loudspeaker.
std::vector<std::string> publicAddress(int gainStep) {
    return {"--input",     "test-MICROPHONE",        "--output", "Test-loudspeaker",
            "--gain-step", std::to_string(gainStep), "--start"};
}

class CommandLinePulse : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(kadrelo::test::requirePulseServer()); }
    void TearDown() override {
        // Leave a whole server behind, with none of our streams, for whatever runs next.
        kadrelo::test::serverScript("start");
        ours(0, 5000);
    }
    // Waits until the server has `n` of our capture and of our playback
    // streams; whether it came to that within `ms`.
    static bool ours(int n, int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (countOurs("source-outputs") == n && countOurs("sink-inputs") == n) return true;
            runEventLoop(100);
        }
        return false;
    }
};

TEST_F(CommandLinePulse, AmplifiesFromTheStartThroughTheDevicesAndGainItWasGiven) {
    ProgramRun program(publicAddress(8));
    ASSERT_TRUE(ours(1, 10000)) << "the program did not start amplifying; it said:\n" << program.err();
    EXPECT_TRUE(kadrelo::test::amplifiesExactly(71, 8));
    EXPECT_FALSE(program.exitStatus(0).has_value()) << program.err();
}

TEST_F(CommandLinePulse, ADeviceTheServerDoesNotHaveIsRefused) {
    ProgramRun program({"--input", "Test-microphone", "--output", "No-such-speaker", "--start"});
    const auto status = program.exitStatus(15000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 2);
    const std::string said = program.err();
    EXPECT_NE(said.find("--output \"No-such-speaker\""), std::string::npos) << said;
    EXPECT_NE(said.find("Test-loudspeaker (kadrelo_speaker)"), std::string::npos) << said;
    EXPECT_EQ(countOurs("source-outputs") + countOurs("sink-inputs"), 0);
}

TEST_F(CommandLinePulse, AServerThatComesLaterIsWaitedFor) {
    ASSERT_TRUE(kadrelo::test::serverScript("kill"));
    ProgramRun program(publicAddress(-8));
    runEventLoop(1500);
    ASSERT_FALSE(program.exitStatus(0).has_value()) << "no server is no mistake; the program said:\n" << program.err();

    ASSERT_TRUE(kadrelo::test::serverScript("start"));
    ASSERT_TRUE(ours(1, 10000)) << "the program did not start once the server came; it said:\n" << program.err();
    EXPECT_TRUE(kadrelo::test::amplifiesExactly(72, -8));
    EXPECT_FALSE(program.exitStatus(0).has_value()) << program.err();
}

}  // namespace
