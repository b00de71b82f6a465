// SPDX-License-Identifier: GPL-3.0-or-later
// The amplifier on a desktop that changes under it, over the simulated sound
// devices: lists that follow the server, a run that waits for its device or
// the server and goes on by itself when they are back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStandardItemModel>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/kadrelo_main.h"
#include "audio/device/backend.h"
#include "audio/device/simulated/simulated_backend.h"
#include "captured_block.h"
#include "controls/button/cmd.h"
#include "support/scoped_backend.h"

using kadrelo::app::RunState;
using kadrelo::audio::DeviceDescription;
using kadrelo::audio::SimulatedBackend;
using kadrelo::test::block;

namespace {

// Returns the shown texts in list order, so one comparison checks the names, their order and the
// length of a list, including an entry that cannot be chosen.
std::vector<QString> entries(const QComboBox& box) {
    std::vector<QString> out;
    for (int i = 0; i < box.count(); ++i) out.push_back(box.itemText(i));
    return out;
}

// A box whose model is not a QStandardItemModel counts as disabled. The index must name an
// existing row, because the item is dereferenced without a check.
bool enabled(const QComboBox& box, int index) {
    auto* model = qobject_cast<QStandardItemModel*>(box.model());
    return model != nullptr && model->item(index)->isEnabled();
}

// The first string is the identity that deviceId() reports once the device is open, the second the
// text shown in the list. The tests vary them separately, to tell a renamed or moved device from
// another one.
const DeviceDescription kMicA{"mic-a", "Mic A", 2};
const DeviceDescription kMicB{"mic-b", "Mic B", 2};
const DeviceDescription kOutA{"out-a", "Out A", 2};
const DeviceDescription kOutB{"out-b", "Out B", 2};
const DeviceDescription kOutC{"out-c", "Out C", 2};

// Each test changes the simulated devices and then drives the window by hand. The event loop never
// runs here, so no timer fires: device changes are looked for through watchDevices() or the user's
// own actions, and sound moves through pump().
class ChangingDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The devices must be there before the window is built, since its lists are filled on load
        // and begin at entry 0.
        sim->setInputDevices({kMicA, kMicB});
        sim->setOutputDevices({kOutA, kOutB, kOutC});
        window = std::make_unique<Kadrelo主页>();
        window->control().pumpByHand();
        window->control().setRedraw([this] { ++redraws; });
    }
    kadrelo::app::AmplifierControl& control() { return window->control(); }
    // One button does both: it starts an idle run, and stops one that is amplifying or waiting.
    void press() { window->playButton()->Click(); }
    QString caption() const { return window->playButton()->Caption(); }
    // Starts on Mic B and Out C, and lets one block through to the output.
    void amplify() {
        // Neither choice is entry 0, so a run that fell back to the first device or to the default
        // would show up in the deviceId() checks.
        control().setListIndex(window->captureList(), 1);
        control().setListIndex(window->outputList(), 2);
        press();
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_EQ(control().runState(), RunState::Amplifying);
    }
    // The first block captured in a run is played as it is, after the lead.
    void expectBlockFlows(std::int16_t value) {
        // Fetched anew on each call, because a run that lost its output has a different playback
        // device afterwards.
        auto* playback = sim->playback();
        ASSERT_NE(playback, nullptr);
        // Done before the new block is captured, so that the comparison below concerns only the
        // lead and that block. The gain is still one, so 1234 in is 1234 out.
        kadrelo::test::playAll(*playback);
        ASSERT_TRUE(sim->capture()->finishNext(block(value)));
        control().pump();
        EXPECT_TRUE(kadrelo::test::playsAfterLead(*playback, block(value), true));
    }

    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};
    // Members are destroyed in reverse order: the window goes first, while the backend and the
    // simulated devices it uses still exist.
    std::unique_ptr<Kadrelo主页> window;
    int redraws = 0;
};

TEST_F(ChangingDesktop, ListsFollowTheServerAndKeepTheChoiceByIdentity) {
    control().setListIndex(window->outputList(), 2);  // Out C
    const DeviceDescription renamed{"out-c", "Out C (USB)", 2};
    // Out C moves from entry 2 to entry 1 and entry 2 now names Out D, so keeping the number would
    // choose the wrong device.
    sim->setOutputDevices({kOutB, renamed, {"out-d", "Out D", 2}});
    // Swapping the two moves the untouched choice, Mic A, from entry 0 to entry 1.
    sim->setInputDevices({kMicB, kMicA});
    control().watchDevices();
    EXPECT_EQ(entries(*window->outputList()), (std::vector<QString>{"Out B", "Out C (USB)", "Out D"}));
    EXPECT_EQ(window->outputList()->currentIndex(), 1) << "the choice follows the device, not its number";
    EXPECT_EQ(window->captureList()->currentText(), "Mic A");

    // An idle choice whose device vanished falls back to entry 0, and an
    // empty list chooses its first device when one appears.
    sim->setOutputDevices({kOutB});
    sim->setInputDevices({});
    control().watchDevices();
    EXPECT_EQ(window->outputList()->currentIndex(), 0);
    EXPECT_EQ(window->captureList()->currentIndex(), -1);
    sim->setInputDevices({kMicB});
    control().watchDevices();
    EXPECT_EQ(window->captureList()->currentIndex(), 0);
    EXPECT_EQ(sim->openCaptureCount() + sim->openPlaybackCount(), 0) << "a refresh opens nothing";
}

TEST_F(ChangingDesktop, DevicesTheRunDoesNotUseComeAndGoWithoutTouchingIt) {
    amplify();
    auto* capture = sim->capture();
    auto* playback = sim->playback();
    for (int i = 0; i < 20; ++i) {
        // Each round moves the device in use: Out C is entry 2 with this list and entry 1 with the
        // next, where Out A is missing too.
        sim->setOutputDevices({kOutA, kOutB, kOutC, {"hotplug", "Headset", 2}});
        control().watchDevices();
        sim->setOutputDevices({kOutB, kOutC});
        control().watchDevices();
    }
    // The same pointers and no reset mean that the streams were kept, not closed and quickly
    // reopened.
    EXPECT_EQ(sim->capture(), capture);
    EXPECT_EQ(sim->playback(), playback);
    EXPECT_EQ(playback->resetCalls(), 0);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_TRUE(window->pumpTimer()->isActive());
    EXPECT_EQ(window->outputList()->currentText(), "Out C");
    expectBlockFlows(1234);
}

TEST_F(ChangingDesktop, ARunWaitsForItsMicrophoneAndGoesOnWhenItIsBack) {
    amplify();
    // A block that is not silent goes through first, so that the zeros expected in the scope later
    // prove it was cleared.
    ASSERT_TRUE(sim->capture()->finishNext(block(77)));
    control().pump();
    ASSERT_EQ(control().sampleBlock()[0], 77);

    sim->setInputDevices({kMicA});
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Waiting);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_FALSE(window->pumpTimer()->isActive()) << "nothing to pump while no sound comes in";
    EXPECT_EQ(sim->openCaptureCount(), 0) << "the lost device is closed";
    EXPECT_EQ(control().sampleBlock(), std::vector<std::int16_t>(3520, 0)) << "the scope shows silence";
    // The list shows what the run waits for, as a last entry that cannot be chosen.
    QComboBox& list = *window->captureList();
    EXPECT_EQ(entries(list), (std::vector<QString>{"Mic A", "Mic B"}));
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_FALSE(enabled(list, 1));

    control().watchDevices();
    EXPECT_EQ(sim->openCaptureCount(), 0) << "nothing opens before the device is back";

    // The USB microphone takes entry 1, where Mic B was. Reopening by number would open the wrong
    // device.
    sim->setInputDevices({kMicA, {"usb", "USB mic", 2}, kMicB});
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Amplifying);
    ASSERT_NE(sim->capture(), nullptr);
    EXPECT_EQ(sim->capture()->deviceId(), "mic-b") << "the same device, by identity";
    EXPECT_TRUE(sim->capture()->running());
    EXPECT_EQ(sim->playback()->deviceId(), "out-c");
    EXPECT_TRUE(window->pumpTimer()->isActive());
    EXPECT_EQ(entries(list), (std::vector<QString>{"Mic A", "USB mic", "Mic B"}));
    EXPECT_EQ(list.currentIndex(), 2);
    EXPECT_TRUE(enabled(list, 2));
    // The return counts as a new start for the output, so the lead comes before this block again.
    expectBlockFlows(-555);
}

TEST_F(ChangingDesktop, WithOnlyTheOutputGoneCaptureAndTheScopeGoOn) {
    amplify();
    auto* capture = sim->capture();
    ASSERT_TRUE(sim->capture()->finishNext(block(11)));
    control().pump();
    sim->setOutputDevices({kOutA, kOutB});
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Waiting);
    EXPECT_EQ(sim->openPlaybackCount(), 0);
    EXPECT_EQ(window->outputList()->currentText(), "Out C");
    // Unlike a lost microphone, a lost output leaves blocks coming in, so the pump has to go on.
    EXPECT_TRUE(window->pumpTimer()->isActive());
    ASSERT_TRUE(sim->capture()->finishNext(block(22)));
    control().pump();  // with no output, it waits in the jitter buffer
    EXPECT_EQ(control().sampleBlock()[0], 22) << "the scope follows the microphone";

    sim->setOutputDevices({kOutA, kOutB, kOutC});
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(sim->capture(), capture) << "capture went on all along";
    ASSERT_NE(sim->playback(), nullptr);
    EXPECT_EQ(sim->playback()->deviceId(), "out-c");
    // The jitter buffer was emptied: the new output starts with the next
    // block, not with the stale ones of before.
    EXPECT_EQ(sim->playback()->queued(), 0u);
    // Had the waiting block of 22 been kept, it would play before 33 and this check would fail.
    expectBlockFlows(33);
}

TEST_F(ChangingDesktop, ARunSurvivesTheServerGoingAwayAndComingBack) {
    amplify();
    sim->loseServer();
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Waiting);
    EXPECT_EQ(sim->openCaptureCount() + sim->openPlaybackCount(), 0) << "the lost connection's devices end with it";
    EXPECT_EQ(window->captureList()->currentText(), "Mic B");
    EXPECT_EQ(window->outputList()->currentText(), "Out C");
    // Without a server no devices are listed; the single entry is the one the run waits for.
    EXPECT_EQ(window->outputList()->count(), 1);

    sim->restoreServer();
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(sim->capture()->deviceId(), "mic-b");
    EXPECT_EQ(sim->playback()->deviceId(), "out-c");
    // The waiting entry gives way to the real Out C: three entries, not four.
    EXPECT_EQ(window->outputList()->count(), 3);
    expectBlockFlows(4321);
}

TEST_F(ChangingDesktop, TheDefaultDeviceIsWaitedForAsTheDefault) {
    sim->setInputDevices({});
    // Built again while there is no microphone, so that the capture list has no selection (-1).
    window = std::make_unique<Kadrelo主页>();
    window->control().pumpByHand();
    sim->setInputDevices({kMicA});  // not yet seen by the window
    press();
    ASSERT_EQ(control().runState(), RunState::Amplifying);
    EXPECT_EQ(sim->capture()->deviceId(), "") << "no entry chosen: the default device";
    sim->loseServer();
    control().watchDevices();
    sim->restoreServer();
    control().watchDevices();
    EXPECT_EQ(control().runState(), RunState::Amplifying);
    // Mic A is listed by now, but the run repeats its original request for the default and does
    // not settle on a named device.
    EXPECT_EQ(sim->capture()->deviceId(), "");
}

TEST_F(ChangingDesktop, APressWhileWaitingStopsForGood) {
    amplify();
    sim->setInputDevices({kMicA});
    control().watchDevices();
    ASSERT_EQ(control().runState(), RunState::Waiting);
    press();
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    // The stop itself removes the waiting entry and moves the selection to entry 0, with no
    // watchDevices() in between.
    EXPECT_EQ(entries(*window->captureList()), (std::vector<QString>{"Mic A"}));
    EXPECT_EQ(window->captureList()->currentIndex(), 0);

    sim->setInputDevices({kMicA, kMicB});
    control().watchDevices();
    EXPECT_EQ(sim->openCaptureCount(), 0) << "nothing reopens after a stop";
    EXPECT_EQ(control().runState(), RunState::Idle);
}

// The device came back, but the program has not looked yet when the user
// stops and starts again: the start must take that device, not whatever
// entry its place in an old list now names.
TEST_F(ChangingDesktop, AStopJustAfterTheDeviceCameBackKeepsItChosen) {
    amplify();
    sim->setOutputDevices({kOutA, kOutB});
    control().watchDevices();
    ASSERT_EQ(control().runState(), RunState::Waiting);
    sim->setOutputDevices({kOutA, kOutB, kOutC});
    // The first press ends the wait, the second starts a new run. With no watchDevices() between
    // them, these presses alone must match the choice to the present devices.
    press();
    press();
    ASSERT_NE(sim->playback(), nullptr);
    EXPECT_EQ(sim->playback()->deviceId(), "out-c");
    EXPECT_EQ(window->outputList()->currentText(), "Out C");
}

TEST_F(ChangingDesktop, ChoosingADeviceWhileWaitingIsAUsersChoice) {
    amplify();
    sim->setInputDevices({kMicA});
    control().watchDevices();
    // While waiting the list is Mic A and the unavailable Mic B. Choosing entry 0 ends the run,
    // and closes the output too although it was never lost.
    control().setListIndex(window->captureList(), 0);
    EXPECT_EQ(control().runState(), RunState::Idle);
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_EQ(sim->openPlaybackCount(), 0);
    EXPECT_EQ(window->captureList()->count(), 1);
    press();
    EXPECT_EQ(sim->capture()->deviceId(), "mic-a");
}

TEST_F(ChangingDesktop, APumpTickNeverReadsAClosedDeviceAndEndsOnAFailedRequeue) {
    amplify();
    // Closes the device behind the control's back, so the run still counts as amplifying when the
    // pump ticks.
    control().capture().CloseDevice();
    control().pump();  // once looped for ever on the closed device's -1
    EXPECT_EQ(redraws, 1);

    // The first press stops the run, the second opens fresh devices.
    press();
    press();
    for (std::int16_t v : {5, 6}) ASSERT_TRUE(sim->capture()->finishNext(block(v)));
    // Set only after the start, which queues buffers itself and would use up the failure. It hits
    // the requeue after block 5, so the tick ends there; without it the same tick would go on to
    // 6.
    sim->failNext(SimulatedBackend::Failure::AddBuffer);
    control().pump();
    EXPECT_EQ(control().sampleBlock()[0], 5) << "-1 counts as a block, and is the last of the tick";
}

}  // namespace
