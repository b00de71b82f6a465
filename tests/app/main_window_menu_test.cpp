// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu: where a right-click opens it, the Menu key, and
// its item "低延迟", which switches the mode and is stored for the next run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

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

class MainWindowMenu : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Kadrelo主页>();
        window->control().pumpByHand();
    }
    // A right-click as the window system sends it: to the widget under the
    // pointer, which may pass it on to the window.
    bool rightClickOpens(QWidget* target, QPoint at) {
        window->menu()->hide();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (QWidget* focus : {static_cast<QWidget*>(window->playButton()), static_cast<QWidget*>(window->gainBar())}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Menu);
        EXPECT_TRUE(window->menu()->isVisible()) << focus->objectName().toStdString();
        window->menu()->hide();
    }
}

TEST_F(MainWindowMenu, LowLatencyIsCheckedByTheUserStoredAndApplied) {
    const QList<QAction*> items = window->menu()->actions();
    ASSERT_EQ(items.size(), 1);
    QAction* low = window->lowLatencyItem();
    EXPECT_EQ(low->text(), QStringLiteral("低延迟"));
    EXPECT_TRUE(low->isCheckable());
    EXPECT_FALSE(low->isChecked());
    EXPECT_EQ(window->control().latency(), LatencyMode::Standard);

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
    EXPECT_EQ(kadrelo::app::readStoredLatency().mode, LatencyMode::Standard);
}

}  // namespace
