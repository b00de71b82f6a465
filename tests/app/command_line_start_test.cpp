// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's devices, gain and start applied to the main window, over
// the simulated sound devices: chosen at once from a server that answers, a
// text that matches nothing refused, and a server that is not there yet
// waited for with the lists.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

#include "app/command_line_start.h"
#include "app/device_match.h"
#include "app/kadrelo_main.h"
#include "audio/device/backend.h"
#include "audio/device/simulated/simulated_backend.h"
#include "captured_block.h"
#include "controls/button/cmd.h"
#include "event_loop.h"
#include "support/scoped_backend.h"

using kadrelo::app::CommandLineStart;
using kadrelo::app::DeviceEntry;
using kadrelo::app::RunState;
using kadrelo::app::StartOptions;
using kadrelo::audio::DeviceDescription;
using kadrelo::audio::SimulatedBackend;
using kadrelo::test::block;
using kadrelo::test::runEventLoop;

namespace {

// Matching is plain containment, one way: the typed text must lie inside a device's name or server
// name. So "usb-headset-x" matches nothing, although "alsa_input.usb-Headset" holds all of it but
// the end.
TEST(DeviceMatch, FirstDeviceWhoseNameOrServerNameContainsTheTextIgnoringCase) {
    const std::vector<DeviceEntry> devices{
        {"kadrelo_mic", QStringLiteral("Test-microphone")},
        {"alsa_input.usb-Headset", QStringLiteral("USB Headset Microphone")},
        {"alsa_input.usb-Webcam", QStringLiteral("Webcam")},
        {"bluez_input.phone", QStringLiteral("Микрофон телефона")},
        // A list shows 31 bytes of a long name; the match reads it whole.
        {"alsa_input.pci-0000_00_1f.3", QStringLiteral("Built-in Audio Front Microphon"),
         QStringLiteral("Built-in Audio Front Microphone Analog Stereo")},
    };
    // index is the place in devices, or -1 for no match. Where several devices match, the earliest
    // wins: "usb" is in both the headset's and the webcam's server names and gives 1. The empty
    // text is contained in any name, so it gives 0. "front microphone analog" is found only in the
    // last entry's third string, since its second one breaks off at "Microphon".
    const struct {
        const char* text;
        int index;
    } cases[] = {
        {"test-MICRO", 0},
        {"KADRELO_MIC", 0},  // by name, by server name
        {"usb", 1},
        {"webcam", 2},  // the first of several
        {"микрофон ТЕЛЕФОНА", 3},
        {"bluez", 3},  // not only ASCII folds
        {"microphone", 0},
        {"", 0},  //
        {"front microphone analog", 4},
        {"Speaker", -1},
        {"usb-headset-x", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kadrelo::app::firstMatch(devices, QString::fromUtf8(c.text)), c.index) << c.text;
    }
}

// Server name first, then the name a list shows. The devices that the tests ask for, kMicB and
// kSpeaker, stand behind others in their lists, so a choice that was made can be told from the
// first entry, which is current when nothing was chosen.
const DeviceDescription kMicA{"mic-a", "Mic A", 2};
const DeviceDescription kMicB{"alsa_input.usb-yeti", "Yeti Stereo Microphone", 2};
const DeviceDescription kOutA{"out-a", "Out A", 2};
const DeviceDescription kOutB{"out-b", "Out B", 2};
const DeviceDescription kSpeaker{"alsa_output.usb-speaker", "Desk Speaker", 2};

// Each test sets the state of sim first (server lost, devices missing) and calls open() after it,
// because the window and the command line meet the server as it is at that moment. From then on a
// test changes sim and calls watch() to have the change noticed.
class CommandLineStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim->setInputDevices({kMicA, kMicB});
        sim->setOutputDevices({kOutA, kOutB, kSpeaker});
    }
    // The window as main() makes it, with the command line applied; what
    // apply() refused with.
    std::optional<QString> open(StartOptions options) {
        // A second open() in one test builds the new window before the assignment destroys the old
        // one. The old CommandLineStart goes with its window, so start must not be used between
        // here and its own assignment.
        window = std::make_unique<Kadrelo主页>();
        window->control().pumpByHand();
        start = new CommandLineStart(*window, std::move(options));
        // No value means only that nothing was refused. The devices may have been chosen, or the
        // command line may still be waiting for a server; start->waiting() tells which.
        return start->apply();
    }
    kadrelo::app::AmplifierControl& control() { return window->control(); }
    // The lists are looked at again, as their timer does, and what that
    // queued runs.
    void watch() {
        control().watchDevices();
        runEventLoop(20);
    }
    // The first block captured in a run comes out of the output through the
    // gain, after the lead.
    void expectBlockPlayed(std::int16_t in, std::int16_t out) {
        // Call this only once the run is amplifying: the capture device is used below without a
        // check. A failed ASSERT here leaves this helper but not the test that called it.
        auto* playback = sim->playback();
        ASSERT_NE(playback, nullptr);
        // Whatever the output already has queued is played out first. Otherwise it would be
        // counted with the lead, and the exact count of silent frames would not hold.
        kadrelo::test::playAll(*playback);
        ASSERT_TRUE(sim->capture()->finishNext(block(in)));
        // The window pumps by hand, so the captured block reaches the output through this call.
        // out must not be 0, or the block could not be told from the silence ahead of it.
        control().pump();
        EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(out), true));
    }

    // Declared before backend, which is built from it: members are initialized in the order of
    // declaration and destroyed in reverse.
    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};  // before the window, which closes first
    std::unique_ptr<Kadrelo主页> window;
    // Valid from open() for as long as that window lives; nothing here deletes it.
    CommandLineStart* start = nullptr;  // owned by the window
};

TEST_F(CommandLineStartTest, AServerThatAnswersHasTheDevicesChosenAndTheStartPressedOnceTheWindowIsUp) {
    // The output by its server name, the microphone by its name.
    ASSERT_EQ(open({QStringLiteral("yeti"), QStringLiteral("USB-SPEAKER"), 8, true}), std::nullopt);
    // The list shows the readable name in both cases, also for the output, which was found by its
    // server name alone: "Desk Speaker" does not contain "USB-SPEAKER".
    EXPECT_EQ(window->captureList()->currentText(), "Yeti Stereo Microphone");
    EXPECT_EQ(window->outputList()->currentText(), "Desk Speaker");
    EXPECT_EQ(window->gainBar()->value(), 8);
    // Eight steps up double the sound, which is why the block of 1000 at the end comes out as
    // 2000.
    EXPECT_EQ(control().gain(), 2.0f);
    EXPECT_EQ(control().runState(), RunState::Idle) << "not before the window is up";
    EXPECT_FALSE(start->waiting());

    // The start was only queued by apply(), so it takes a turn of the event loop to happen.
    runEventLoop(20);
    ASSERT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("停止"));
    // The ids of the opened devices show that the choice reached the sound layer and not just the
    // lists.
    EXPECT_EQ(sim->capture()->deviceId(), "alsa_input.usb-yeti");
    EXPECT_EQ(sim->playback()->deviceId(), "alsa_output.usb-speaker");
    expectBlockPlayed(1000, 2000);
}

TEST_F(CommandLineStartTest, WithoutOptionsNothingChanges) {
    ASSERT_EQ(open({}), std::nullopt);
    // Gives a start that was wrongly queued the time to show itself before the checks.
    runEventLoop(20);
    EXPECT_EQ(window->captureList()->currentIndex(), 0);
    EXPECT_EQ(window->outputList()->currentIndex(), 0);
    EXPECT_EQ(window->gainBar()->value(), 0);
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(sim->openCaptureCount() + sim->openPlaybackCount(), 0);
}

TEST_F(CommandLineStartTest, ATextThatMatchesNoDeviceOfAServerThatAnswersIsRefused) {
    // In each case one text matches and the other does not. The message must name the option that
    // failed, leave out the one that matched, and offer the server's devices as name and server
    // name.
    const struct {
        StartOptions options;
        const char* named;
        const char* notNamed;
        const char* shows;  // what the server has
    } cases[] = {
        {{QStringLiteral("Blue Snowball"), QStringLiteral("speaker"), std::nullopt, true},
         "--input \"Blue Snowball\"",
         "--output",
         "Yeti Stereo Microphone (alsa_input.usb-yeti)"},
        {{QStringLiteral("yeti"), QStringLiteral("HDMI"), std::nullopt, true},
         "--output \"HDMI\"",
         "--input",
         "Desk Speaker (alsa_output.usb-speaker)"},
    };
    for (const auto& c : cases) {
        const auto refused = open(c.options);
        ASSERT_TRUE(refused.has_value()) << c.named;
        const std::string message = refused->toStdString();
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(message.find(c.notNamed), std::string::npos) << message;
        EXPECT_NE(message.find(c.shows), std::string::npos) << message;
        runEventLoop(20);
        // Refusal is all or nothing. In the first case "speaker" does match the third output, yet
        // the output list stays at its first entry; in the second "yeti" matches and the
        // microphone stays as it was.
        EXPECT_EQ(window->captureList()->currentIndex(), 0) << "nothing is chosen";
        EXPECT_EQ(window->outputList()->currentIndex(), 0);
        EXPECT_EQ(control().runState(), RunState::Idle) << "nothing is started";
        EXPECT_EQ(sim->openCaptureCount() + sim->openPlaybackCount(), 0);
    }
}

TEST_F(CommandLineStartTest, NoServerAtStartIsWaitedForAndAServerWithoutTheDeviceIsToldOnce) {
    sim->loseServer();
    // With no server there is no list to hold the texts against, so a text without a match is not
    // refused here as it would be with a server that answers.
    ASSERT_EQ(open({QStringLiteral("yeti"), QStringLiteral("speaker"), -8, true}), std::nullopt);
    EXPECT_TRUE(start->waiting());
    EXPECT_EQ(control().gain(), 0.5f) << "the gain needs no server";
    runEventLoop(50);
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(sim->openCaptureCount(), 0);

    // The server comes, but without the microphone.
    sim->setInputDevices({kMicA});
    ::testing::internal::CaptureStderr();
    sim->restoreServer();
    watch();
    // Another output changes the lists while the microphone is still missing, which gives the
    // message a chance to be repeated.
    sim->setOutputDevices({kOutA, kOutB, kSpeaker, {"hdmi", "HDMI", 2}});
    watch();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("--input \"yeti\""), std::string::npos) << told;
    EXPECT_NE(told.find("waiting"), std::string::npos) << told;
    // "speaker" has a match by now, so only the microphone is reported.
    EXPECT_EQ(told.find("--output"), std::string::npos) << told;
    // The first and the last place of the prefix are the same only if it does not occur twice.
    EXPECT_EQ(told.find("kadrelo:"), told.rfind("kadrelo:")) << "told once, not on every change:\n" << told;
    EXPECT_TRUE(start->waiting());
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(sim->openCaptureCount() + sim->openPlaybackCount(), 0);

    // Gone and back again, still without it: told again.
    ::testing::internal::CaptureStderr();
    sim->loseServer();
    // This look comes while the server is away, so the window sees the loss and not just the same
    // devices as before.
    watch();
    sim->restoreServer();
    watch();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("--input \"yeti\""), std::string::npos);

    sim->setInputDevices({kMicA, kMicB});
    watch();
    // The wait ends and the run starts within one watch(), as soon as both texts have a match.
    EXPECT_FALSE(start->waiting());
    ASSERT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(window->captureList()->currentText(), "Yeti Stereo Microphone");
    EXPECT_EQ(window->outputList()->currentText(), "Desk Speaker");
    EXPECT_EQ(sim->capture()->deviceId(), "alsa_input.usb-yeti");
    EXPECT_EQ(sim->playback()->deviceId(), "alsa_output.usb-speaker");
    // Half of 1001 is 500.5, which is played as 500.
    expectBlockPlayed(1001, 500);

    // Done: later changes of the desktop are the window's own business.
    window->playButton()->Click();
    // Both devices asked for are present again after the stop, so a command line that was still
    // active would have what it needs to start a second run.
    sim->setInputDevices({kMicB, kMicA});
    watch();
    EXPECT_EQ(control().runState(), RunState::Idle);
}

TEST_F(CommandLineStartTest, AStartAloneWaitsForTheServer) {
    sim->loseServer();
    // No device is named, so the wait is for the server alone and any first entries will do.
    ASSERT_EQ(open({std::nullopt, std::nullopt, std::nullopt, true}), std::nullopt);
    runEventLoop(50);
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(window->playButton()->Caption(), QStringLiteral("开始"));
    EXPECT_TRUE(start->waiting());

    sim->restoreServer();
    watch();
    ASSERT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(sim->capture()->deviceId(), "mic-a") << "the first entry, as a press of the user's takes";
    // No gain was given, so the samples pass unchanged, negative ones too.
    expectBlockPlayed(-300, -300);
}

TEST_F(CommandLineStartTest, AUserWhoStartedWhileItWaitedIsLeftAlone) {
    sim->loseServer();
    ASSERT_EQ(open({QStringLiteral("yeti"), std::nullopt, std::nullopt, true}), std::nullopt);
    // The server will come back without the microphone asked for, which keeps the command line
    // waiting while the window can already be used.
    sim->setInputDevices({kMicA});
    ::testing::internal::CaptureStderr();
    sim->restoreServer();
    watch();
    ::testing::internal::GetCapturedStderr();
    window->playButton()->Click();
    ASSERT_EQ(control().runState(), RunState::Amplifying);

    // The awaited microphone appears. In a window left idle this would choose it and start; here
    // the user's run keeps its own device, and the wait is given up.
    sim->setInputDevices({kMicA, kMicB});
    watch();
    EXPECT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(window->captureList()->currentText(), "Mic A");
    EXPECT_EQ(sim->capture()->deviceId(), "mic-a");
    EXPECT_FALSE(start->waiting());
}

}  // namespace
