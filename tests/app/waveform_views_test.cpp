// SPDX-License-Identifier: GPL-3.0-or-later
// The scope BX and the detached window 波形S: what they show, when they
// repaint, and the window's life from double-click to double-click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "app/waveform_points.h"
#include "app/waveform_views.h"
#include "app/waveform_window.h"
#include "audio/device/simulated/simulated_backend.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::app::ScopeBox;
using kadrelo::app::WaveformViews;
using kadrelo::app::WaveformWindow;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

int waveformWindowCount() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("波形S")) ++count;
    }
    return count;
}

// A main window stand-in with an icon, BX in it, and the views over a block
// that the test controls.
class Views : public ::testing::Test {
protected:
    Views() {
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        main.setWindowIcon(QIcon(icon));
        main.resize(359, 300);
        scope = new ScopeBox(&main);
        views = new WaveformViews(&main, scope, [this] { return std::span<const std::int16_t>(block).first(1760); });
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QWidget main;
    ScopeBox* scope;
    WaveformViews* views;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(3520, 0);
};

TEST_F(Views, TheScopeDrawsAGreenTraceOnBlackInsideItsBorder) {
    // A step: 16000 for the first half of the drawn values, -16000 after.
    for (std::size_t i = 0; i < 880; ++i) block[i] = 16000;
    for (std::size_t i = 880; i < 3520; ++i) block[i] = -16000;
    views->DrawWaveform();
    EXPECT_EQ(scope->geometry(), QRect(96, 72, 257, 217));
    const QRect client = scope->contentsRect();
    ASSERT_EQ(client, QRect(2, 2, 253, 213)) << "a two-pixel sunken border";

    const QImage picture = scope->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(257, 217));
    // KADRELO_SCOPE_PNG=file keeps the picture for a look.
    if (qEnvironmentVariableIsSet("KADRELO_SCOPE_PNG")) picture.save(qEnvironmentVariable("KADRELO_SCOPE_PNG"));
    // The mapping uses the outer 257 x 217; the points land in the client
    // area, so row 56 of the mapping is row 58 of the box.
    const QPolygon points = kadrelo::app::WaveformPoints(block, 1760, 257, 217);
    ASSERT_EQ(points.front(), QPoint(0, 56));
    ASSERT_EQ(points.back(), QPoint(256, 161));
    const auto at = [&](int x, int y) { return picture.pixel(client.left() + x, client.top() + y); };
    for (int x = 0; x <= 127; ++x) ASSERT_EQ(at(x, 56), kGreen) << "upper line at x " << x;
    for (int x = 129; x < client.width(); ++x) ASSERT_EQ(at(x, 161), kGreen) << "lower line at x " << x;
    for (int y = 57; y < 161; ++y) ASSERT_EQ(at(128, y), kGreen) << "the step at y " << y;
    for (QPoint blackSpot : {QPoint(0, 0), QPoint(10, 108), QPoint(200, 56), QPoint(20, 161), QPoint(252, 212),
                             QPoint(127, 100), QPoint(129, 100)}) {
        EXPECT_EQ(at(blackSpot.x(), blackSpot.y()), kBlack) << blackSpot.x() << ", " << blackSpot.y();
    }
    // Nothing green on the border.
    for (int x = 0; x < 257; ++x) {
        ASSERT_NE(picture.pixel(x, 0), kGreen);
        ASSERT_NE(picture.pixel(x, 216), kGreen);
    }
}

TEST_F(Views, TheDetachedWindowIsMadeHiddenWithItsDesignedSettingsOnTheFirstDraw) {
    EXPECT_EQ(views->window(), nullptr);
    views->Redraw();
    WaveformWindow* window = views->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->objectName(), QStringLiteral("波形S"));
    EXPECT_TRUE(window->windowTitle().isEmpty());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr) << "no owner window";
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_EQ(window->size(), QSize(456, 232));
    EXPECT_EQ(window->palette().color(window->backgroundRole()), QColor(kBlack));
    EXPECT_EQ(window->palette().color(window->foregroundRole()), QColor(kGreen));
    EXPECT_EQ(window->windowIcon().pixmap(16, 16).toImage(), main.windowIcon().pixmap(16, 16).toImage());
    EXPECT_TRUE(window->findChildren<QWidget*>().isEmpty()) << "no controls";

    // A zero block draws the middle line, at 116 of 232, from x 0 to 455; as
    // with any line, the final end point itself is left unpainted.
    const QImage picture = window->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(456, 232));
    for (int x = 0; x < 455; ++x) ASSERT_EQ(picture.pixel(x, 116), kGreen) << x;
    EXPECT_EQ(picture.pixel(100, 115), kBlack);
    EXPECT_EQ(picture.pixel(100, 117), kBlack);
}

TEST_F(Views, DoubleClicksOnTheScopeShowOneWindowAndADoubleClickOnItClosesIt) {
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseDClick(scope, Qt::LeftButton);
    WaveformWindow* window = views->window();
    ASSERT_NE(window, nullptr) << "a double-click before the first draw makes the window";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseDClick(scope, Qt::LeftButton);
    EXPECT_EQ(views->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(waveformWindowCount(), 1);

    window->resize(600, 300);
    QPointer<WaveformWindow> closing(window);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_EQ(views->window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull()) << "closing discards the window";
    EXPECT_EQ(waveformWindowCount(), 0);

    // The next draw makes it anew, hidden, as designed and with the current
    // trace; the next double-click on the scope shows that one.
    block.assign(3520, 1234);
    views->Redraw();
    WaveformWindow* again = views->window();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(again->size(), QSize(456, 232));
    EXPECT_TRUE(std::ranges::equal(again->trace().Values(), std::span(block).first(1760)));
    QTest::mouseDClick(scope, Qt::LeftButton);
    EXPECT_EQ(views->window(), again);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(waveformWindowCount(), 1);
}

TEST(Scope, APressOnTheScopeNeverReachesTheMainWindow) {
    // The main window drags itself on a press on its background.
    class Recording : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } main;
    main.resize(359, 300);
    auto* scope = new ScopeBox(&main);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mousePress(scope, Qt::LeftButton);
    QTest::mouseRelease(scope, Qt::LeftButton);
    QTest::mousePress(scope, Qt::RightButton);
    EXPECT_EQ(main.presses, 0);
    QTest::mousePress(&main, Qt::LeftButton, {}, QPoint(20, 200));
    EXPECT_EQ(main.presses, 1) << "the recording window sees presses on itself";
}

TEST_F(Views, OnlyAChangedPictureIsRepainted) {
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    views->Redraw();
    WaveformWindow* window = views->window();
    ASSERT_NE(window, nullptr);
    PaintCounter scopePaints(scope);
    PaintCounter windowPaints(window);
    settle();
    const int scopeBefore = scopePaints.paints;

    // Ticks without a new block: nothing to paint.
    for (int tick = 0; tick < 20; ++tick) {
        views->Redraw();
        settle();
    }
    EXPECT_EQ(scopePaints.paints, scopeBefore);
    EXPECT_EQ(windowPaints.paints, 0) << "the hidden window paints nothing";

    // A new block: the scope repaints once, the hidden window still not, but
    // it holds the block for when it is shown.
    block[0] = 500;
    views->Redraw();
    settle();
    EXPECT_EQ(scopePaints.paints, scopeBefore + 1);
    EXPECT_EQ(windowPaints.paints, 0);
    EXPECT_EQ(window->trace().Values()[0], 500);

    // Shown, and later resized: painted each time without a new block.
    // (Showing it may repaint the scope too, as the main window loses the
    // activation.)
    views->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    const int shownPaints = windowPaints.paints;
    EXPECT_GE(shownPaints, 1);
    window->resize(500, 300);
    settle();
    EXPECT_GT(windowPaints.paints, shownPaints);
    const int resizedPaints = windowPaints.paints;
    views->Redraw();
    settle();
    EXPECT_EQ(windowPaints.paints, resizedPaints);
    const int scopeShown = scopePaints.paints;
    block[1] = -500;
    views->Redraw();
    settle();
    EXPECT_EQ(windowPaints.paints, resizedPaints + 1);
    EXPECT_EQ(scopePaints.paints, scopeShown + 1);
}

// Through the real main window: every pump tick hands the views the first
// SamplesPerBuffer values of the sample block, the zero block of a start
// included.
TEST(ViewsInTheMainWindow, ThePumpDrawsTheSampleBlock) {
    auto sim = std::make_shared<kadrelo::audio::SimulatedBackend>();
    sim->setInputNames({"Mic"});
    sim->setOutputNames({"Out"});
    kadrelo::test::ScopedBackend backend(sim);
    {
        Kadrelo主页 window;
        window.control().pumpByHand();
        auto* scope = window.findChild<ScopeBox*>(QStringLiteral("BX"));
        ASSERT_NE(scope, nullptr);
        auto* views = window.findChild<WaveformViews*>();
        ASSERT_NE(views, nullptr);
        window.control().startStop();
        window.control().pump();
        EXPECT_EQ(std::vector<std::int16_t>(scope->trace().Values().begin(), scope->trace().Values().end()),
                  std::vector<std::int16_t>(1760, 0));
        ASSERT_NE(views->window(), nullptr) << "the first tick makes 波形S";
        EXPECT_FALSE(views->window()->isVisible());

        std::vector<std::int16_t> samples(3520);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 9);
        ASSERT_TRUE(
            sim->capture()->finishNext({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2}));
        window.control().pump();
        const std::span<const std::int16_t> expected = std::span(samples).first(1760);
        EXPECT_TRUE(std::ranges::equal(scope->trace().Values(), expected));
        EXPECT_TRUE(std::ranges::equal(views->window()->trace().Values(), expected));
        window.control().startStop();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
