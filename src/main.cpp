// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>

#include "app/command_line.h"
#include "app/command_line_start.h"
#include "app/kadrelo_main.h"
#include "app/stored_settings.h"

namespace {

void print(const QString& text, std::FILE* stream) { std::fputs(text.toLocal8Bit().constData(), stream); }

// The command line's choice for this run, or else the one stored.
kadrelo::app::LatencyMode startLatency(const kadrelo::app::StartOptions& options) {
    if (options.latency) return *options.latency;
    const kadrelo::app::StoredLatency stored = kadrelo::app::readStoredLatency();
    if (stored.problem) {
        print(QStringLiteral("kadrelo: %1; the standard latency applies\n").arg(*stored.problem), stderr);
    }
    return stored.mode;
}

bool startHowlGuard(const kadrelo::app::StartOptions& options) {
    if (options.howlGuard) return *options.howlGuard;
    const kadrelo::app::StoredHowlGuard stored = kadrelo::app::readStoredHowlGuard();
    if (stored.problem) print(QStringLiteral("kadrelo: %1; the howl guard stays off\n").arg(*stored.problem), stderr);
    return stored.on;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Read before the window system is opened: help, version and mistakes
    // need no display.
    const kadrelo::app::CommandLine commandLine = kadrelo::app::readCommandLine(kadrelo::app::argumentList(argc, argv));
    if (commandLine.exitCode) {
        print(commandLine.out, stdout);
        print(commandLine.err, stderr);
        return *commandLine.exitCode;
    }

    // The command line is the program's own: Qt is shown none of it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrelo"));
    QApplication::setApplicationVersion(QStringLiteral(KADRELO_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kadrelo::app::kApplicationId));
    // The window is laid out to the pixel: the same style and colours on
    // every desktop, whatever its theme.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    Kadrelo主页 window;
    window.applyLatency(startLatency(commandLine.options));
    window.applyHowlGuard(startHowlGuard(commandLine.options));
    auto* start = new kadrelo::app::CommandLineStart(window, commandLine.options);  // owned by the window
    if (const auto mistake = start->apply()) {
        print(*mistake, stderr);
        return kadrelo::app::kUsageError;
    }
    window.show();
    return app.exec();
}
