// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's own commands: the caption drag on its background, the two
// panel toggles, minimise, start/stop, the waveform window from the scope, and
// "X", which ends the program at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "app/waveform_window.h"
#include "audio/device/simulated/simulated_backend.h"
#include "controls/button/cmd.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::audio::SimulatedBackend;

class MainWindowCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sim->setInputNames({"Mic"});
        sim->setOutputNames({"Speakers"});
        window = std::make_unique<Kadrelo主页>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    kadrelo::Cmd* button(const char* name) const { return window->findChild<kadrelo::Cmd*>(QString::fromUtf8(name)); }
    void click(const char* name) {
        kadrelo::Cmd* target = button(name);
        const QPoint centre = target->mapTo(window.get(), target->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    }
    // Presses at a point of the window, moves the pointer by an offset and
    // releases; returns how far the window moved.
    QPoint drag(QPoint from, QPoint by, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint before = window->pos();
        QWindow* handle = window->windowHandle();
        QTest::mousePress(handle, button, {}, from);
        QTest::mouseMove(handle, from + by);
        QTest::mouseRelease(handle, button, {}, from + by - (window->pos() - before));
        return window->pos() - before;
    }

    std::shared_ptr<SimulatedBackend> sim = std::make_shared<SimulatedBackend>();
    kadrelo::test::ScopedBackend backend{sim};
    std::unique_ptr<Kadrelo主页> window;
};

TEST_F(MainWindowCommands, LeftDragOnTheBackgroundAloneMovesTheWindow) {
    EXPECT_EQ(drag({200, 10}, {30, 40}), QPoint(30, 40));
    EXPECT_EQ(drag({40, 200}, {-5, 7}), QPoint(-5, 7));
    EXPECT_EQ(drag({200, 10}, {30, 40}, Qt::RightButton), QPoint(0, 0));
    // Labels, the scope and the controls keep their presses.
    EXPECT_EQ(drag({20, 12}, {30, 40}), QPoint(0, 0));    // title label
    EXPECT_EQ(drag({150, 30}, {30, 40}), QPoint(0, 0));   // gain read-out
    EXPECT_EQ(drag({150, 150}, {30, 40}), QPoint(0, 0));  // scope
    EXPECT_EQ(drag({100, 55}, {30, 40}), QPoint(0, 0));   // gain bar
    window->settingsPanel()->show();
    EXPECT_EQ(drag({82, 140}, {30, 40}), QPoint(0, 0));  // the panel's own red
    EXPECT_EQ(drag({82, 80}, {30, 40}), QPoint(0, 0));   // a label on the panel
}

TEST_F(MainWindowCommands, QuestionMarkAndSettingsToggleTheirPanelsIndependently) {
    QWidget* usage = window->usageBox();
    QWidget* settings = window->settingsPanel();
    click("Command1");
    EXPECT_TRUE(usage->isVisible());
    EXPECT_FALSE(settings->isVisible());
    click("CmdSet");
    EXPECT_TRUE(usage->isVisible());
    EXPECT_TRUE(settings->isVisible());
    click("Command1");
    EXPECT_FALSE(usage->isVisible());
    EXPECT_TRUE(settings->isVisible());
    click("CmdSet");
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(window->scope()->isVisible());
}

TEST_F(MainWindowCommands, MinusMinimisesAndPlayStartsTheAmplifier) {
    click("CmdPlay");
    EXPECT_EQ(button("CmdPlay")->Caption(), QStringLiteral("停止"));
    EXPECT_TRUE(window->pumpTimer()->isActive());
    click("Cmd1");
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
}

TEST_F(MainWindowCommands, DoubleClickOnTheScopeShowsTheOneWaveformWindow) {
    const auto waveformWindows = [] {
        QList<QWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("波形S")) found << widget;
        return found;
    };
    const QPoint onScope = window->scope()->geometry().center();
    const QPoint before = window->pos();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, onScope);
    ASSERT_EQ(waveformWindows().size(), 1);
    auto* shown = qobject_cast<kadrelo::app::WaveformWindow*>(waveformWindows().first());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(window->pos(), before) << "the presses of a double-click on the scope drag nothing";
    // It shows the program's icon, the main window's.
    EXPECT_EQ(shown->windowIcon().pixmap(16, 16).toImage(), window->windowIcon().pixmap(16, 16).toImage());

    window->activateWindow();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, onScope);
    EXPECT_EQ(waveformWindows(), QList<QWidget*>{shown});
    EXPECT_TRUE(shown->isVisible());
}

// "X" leaves the event loop without closing the window: the devices are still
// open when the loop returns, as the unload never ran. Run in a child process,
// since leaving the application's loop ends it.
TEST_F(MainWindowCommands, CloseButtonEndsTheProgramWithoutTheUnload) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            click("CmdPlay");
            QTimer::singleShot(0, [&] { click("Command2"); });
            const int code = QApplication::exec();
            const bool stillCapturing = sim->capture() && sim->capture()->running();
            std::_Exit(code == 0 && stillCapturing && window->isVisible() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
