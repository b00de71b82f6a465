// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a real X server (run under xvfb-run): its window, as
// the screen shows it, against the reference picture in the repository.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace {

// Where the window puts itself on a screen without a window manager.
const QRect kWindow(108, 161, 359, 300);
const QColor kBackgroundRed(0xFC, 0x2E, 0x32);

QImage grabWindowArea() {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, kWindow.x(), kWindow.y(), kWindow.width(), kWindow.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

double fractionOf(const QImage& image, QColor colour) {
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += near(image.pixel(x, y), colour.rgb(), 8);
    return double(count) / (image.width() * image.height());
}

// Pixels whose colour differs from the reference's by more than the tolerance
// in some channel.
qsizetype differingPixels(const QImage& actual, const QImage& reference, int tolerance) {
    qsizetype count = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) count += !near(actual.pixel(x, y), reference.pixel(x, y), tolerance);
    return count;
}

// The window is up once the picture fills most of its place and two grabs in a
// row agree (nothing is still being painted).
QImage waitForWindow() {
    QElapsedTimer clock;
    clock.start();
    QImage last;
    while (clock.elapsed() < 30000) {
        QThread::msleep(250);
        QImage now = grabWindowArea();
        if (fractionOf(now, kBackgroundRed) > 0.3 && now == last) return now;
        last = std::move(now);
    }
    return {};
}

TEST(MainWindowScreenshot, MatchesTheReference) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
    // No sound server: the lists stay empty and the window comes up the same
    // on every machine.
    setenv("PULSE_SERVER", "unix:/nonexistent/kadrelo-test/native", 1);
    const kadrelo::test::TempDir config;  // settings of its own
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    kadrelo::test::Process program({KADRELO_BINARY});
    ASSERT_TRUE(program.started());

    const QImage actual = waitForWindow();
    ASSERT_FALSE(actual.isNull()) << "the window did not show at its place";
    actual.save(QStringLiteral("main_window_actual.png"));
    if (qEnvironmentVariableIsSet("KADRELO_UPDATE_REFERENCE")) actual.save(QStringLiteral(KADRELO_REFERENCE));

    const QImage reference = QImage(QStringLiteral(KADRELO_REFERENCE)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), actual.size());
    // Hinting and rounding may shift a few glyph pixels; a control out of
    // place, a wrong colour or a missing face changes far more.
    const qsizetype differing = differingPixels(actual, reference, 40);
    EXPECT_LE(differing, actual.width() * actual.height() / 400)
        << "see main_window_actual.png in the test's build folder";
}

}  // namespace
