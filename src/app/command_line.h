// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, for a PC that serves as a public-address set
// from the moment it starts: which devices to take, the gain, whether to
// start at once, and the latency mode. Read before the window system is
// opened, so that --help and --version work from a console without a display.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "latency_mode.h"

namespace kadrelo::app {

// The exit status of a command line that the program does not take.
inline constexpr int kUsageError = 2;

struct StartOptions {
    std::optional<QString> input;          // text that the microphone's name contains
    std::optional<QString> output;         // text that the output's name contains
    std::optional<int> gainStep;           // the gain scroll bar's value
    bool start = false;                    // press "开始" once the chosen devices exist
    std::optional<LatencyMode> latency{};  // for this run only: not stored
    std::optional<bool> howlGuard{};       // for this run only: not stored

    bool operator==(const StartOptions&) const = default;
};

struct CommandLine {
    // Set when the program ends here (help, version, or a mistake), with
    // `out` for stdout and `err` for stderr.
    std::optional<int> exitCode;
    QString out;
    QString err;
    StartOptions options;
};

// The arguments as main() has them, the program's name first.
QStringList argumentList(int argc, char** argv);

CommandLine readCommandLine(const QStringList& arguments);

}  // namespace kadrelo::app
