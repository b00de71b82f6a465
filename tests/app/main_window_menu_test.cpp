// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu: where a right-click opens it, the Menu key, its
// item "低延迟", which switches the mode and is stored for the next run, and
// "防啸叫", with the notches it holds and the item that clears them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <memory>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "app/stored_settings.h"
#include "audio/device/simulated/simulated_backend.h"
#include "config_folder.h"
#include "controls/button/cmd.h"
#include "support/scoped_backend.h"

using kadrelo::app::LatencyMode;

namespace {

// The fixture builds a fresh window over simulated devices for each test, so the menu can be
// opened, triggered and read back without real sound hardware. Each check goes through the menu's
// own actions, then compares the item's check mark, the control's state and the stored setting.
// The window is declared last because members are destroyed in reverse: it goes before the backend
// and the config folder it was built over.
class MainWindowMenu : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Kadrelo主页>();
        // From here blocks are handled only when a test calls pump(), so the results don't depend
        // on thread timing.
        window->control().pumpByHand();
    }
    // A right-click as the window system sends it: to the widget under the
    // pointer, which may pass it on to the window.
    bool rightClickOpens(QWidget* target, QPoint at) {
        // A menu left open by an earlier call would otherwise count as opened by this click.
        window->menu()->hide();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        // sendEvent delivers at once, and a context menu event the target ignores goes on to its
        // parent. The visibility can therefore be read on the next line.
        QApplication::sendEvent(target, &event);
        const bool open = window->menu()->isVisible();
        window->menu()->hide();
        return open;
    }

    kadrelo::test::ConfigFolder config;
    kadrelo::test::ScopedBackend backend{std::make_shared<kadrelo::audio::SimulatedBackend>()};
    std::unique_ptr<Kadrelo主页> window;
};

TEST_F(MainWindowMenu, OpensOnTheBackgroundAndTheScopeOnly) {
    window->show();
    const QPoint background(40, 250);
    ASSERT_EQ(window->childAt(background), nullptr) << "a point of the bare background";
    EXPECT_TRUE(rightClickOpens(window.get(), background));
    EXPECT_TRUE(rightClickOpens(window->scope(), window->scope()->rect().center()));
    EXPECT_FALSE(rightClickOpens(window->playButton(), window->playButton()->rect().center()));
    EXPECT_FALSE(rightClickOpens(window->readout(), {2, 2})) << "a label is not the background";
}

TEST_F(MainWindowMenu, TheMenuKeyOpensItWhereverTheFocusIs) {
    window->show();
    window->activateWindow();
    // Keyboard focus takes effect only in the active window, so the setFocus() calls below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (QWidget* focus : {static_cast<QWidget*>(window->playButton()), static_cast<QWidget*>(window->gainBar())}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Menu);
        EXPECT_TRUE(window->menu()->isVisible()) << focus->objectName().toStdString();
        // Closed again so that the second widget has to open the menu itself.
        window->menu()->hide();
    }
}

TEST_F(MainWindowMenu, LowLatencyIsCheckedByTheUserStoredAndApplied) {
    const QList<QAction*> items = window->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    QAction* low = window->lowLatencyItem();
    EXPECT_EQ(low->text(), QStringLiteral("低延迟"));
    EXPECT_TRUE(low->isCheckable());
    EXPECT_FALSE(low->isChecked());
    EXPECT_EQ(window->control().latency(), LatencyMode::Standard);

    // trigger() flips a checkable action and emits its signal, as a user's click does.
    low->trigger();
    EXPECT_TRUE(low->isChecked());
    EXPECT_EQ(window->control().latency(), LatencyMode::Low);
    EXPECT_EQ(kadrelo::app::readStoredLatency().mode, LatencyMode::Low);
    low->trigger();
    EXPECT_EQ(window->control().latency(), LatencyMode::Standard);
    EXPECT_EQ(kadrelo::app::readStoredLatency().mode, LatencyMode::Standard);

    // The mode of a run given from outside shows in the menu and is not stored.
    window->applyLatency(LatencyMode::Low);
    EXPECT_TRUE(low->isChecked());
    EXPECT_EQ(window->control().latency(), LatencyMode::Low);
    // The second trigger left Standard in the store, so a Low written by applyLatency would show
    // here.
    EXPECT_EQ(kadrelo::app::readStoredLatency().mode, LatencyMode::Standard);
}

TEST_F(MainWindowMenu, HowlGuardIsCheckedByTheUserStoredAndApplied) {
    QAction* guard = window->howlGuardItem();
    EXPECT_EQ(guard->text(), QStringLiteral("防啸叫"));
    EXPECT_TRUE(guard->isCheckable());
    EXPECT_FALSE(guard->isChecked());
    EXPECT_FALSE(window->control().howlGuard());

    guard->trigger();
    EXPECT_TRUE(window->control().howlGuard());
    EXPECT_TRUE(kadrelo::app::readStoredHowlGuard().on);
    guard->trigger();
    EXPECT_FALSE(window->control().howlGuard());
    EXPECT_FALSE(kadrelo::app::readStoredHowlGuard().on);

    window->applyHowlGuard(true);
    EXPECT_TRUE(guard->isChecked());
    EXPECT_TRUE(window->control().howlGuard());
    EXPECT_FALSE(kadrelo::app::readStoredHowlGuard().on) << "a run's own choice is not stored";
}

// A howl through the amplifier: the menu lists its notch as it opens, and
// its last item clears it.
TEST_F(MainWindowMenu, ListsTheNotchesHeldAndClearsThem) {
    auto sim = std::make_shared<kadrelo::audio::SimulatedBackend>();
    sim->setInputNames({"Mic"});
    sim->setOutputNames({"Speaker"});
    // A tone that grows 20 dB a second from -60 dBFS, as a howl does.
    sim->setCaptureSignal([](std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + i;
            const double t = static_cast<double>(at / 4) / 44000;
            // The peak is about 33 at the start and about 3277 (-20 dBFS) after 2 s. Full scale
            // would come only at 3 s, beyond the 2.05 s that the loops below simulate at most.
            const double v = std::pow(10.0, (-60 + 20 * t) / 20) * std::sin(2 * 3.14159265358979 * 1234 * t) * 32767;
            // The unsigned copy keeps the bit pattern of negative samples: -2 becomes 0xFFFE, sent
            // as 0xFE and then 0xFF.
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(v)));
            bytes[i] = static_cast<std::uint8_t>(at % 2 == 0 ? u & 0xFF : u >> 8);
        }
    });
    kadrelo::test::ScopedBackend howling(sim);
    // Built after the howling backend is in place, to replace the window that SetUp made over the
    // other one.
    window = std::make_unique<Kadrelo主页>();
    window->control().pumpByHand();
    window->applyHowlGuard(true);
    window->playButton()->Click();
    // Stops at the first notch, or after 2 simulated seconds if none comes.
    for (int ms = 0; ms < 2000 && window->control().notches().empty(); ++ms) {
        sim->advance(1000);
        window->control().pump();
    }
    ASSERT_EQ(window->control().notches().size(), 1u);
    const int hz = static_cast<int>(std::lround(window->control().notches()[0].hz));
    // Emitting the signal refreshes the notch lines without showing the menu, so the actions must
    // be read after it.
    emit window->menu()->aboutToShow();
    QList<QAction*> items = window->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    // The escape takes exactly four hex digits, so this is a minus sign (U+2212) followed by the
    // digit 6.
    EXPECT_EQ(items[2]->text(), QStringLiteral("陷波 %1 Hz \u22126 dB").arg(hz));
    EXPECT_FALSE(items[2]->isEnabled());
    // 1/50 octave is a factor of about 1.014, here some 17 Hz either way.
    EXPECT_NEAR(hz, 1234, 1234 * 0.014) << "within 1/50 octave";
    EXPECT_EQ(items[3]->text(), QStringLiteral("清除陷波"));

    items[3]->trigger();
    // 50 ms is longer than one 40 ms block of the standard mode.
    for (int ms = 0; ms < 50; ++ms) {  // the next block
        sim->advance(1000);
        window->control().pump();
    }
    EXPECT_TRUE(window->control().notches().empty());
    emit window->menu()->aboutToShow();
    EXPECT_EQ(window->menu()->actions().size(), 2) << "no notch, no lines";
}

}  // namespace
