// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line_start.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

#include "controls/button/cmd.h"
#include "device_match.h"
#include "kadrelo_main.h"

namespace kadrelo::app {
namespace {

struct Wanted {
    const char* option;
    const char* kind;
    const std::optional<QString>& text;
    const std::vector<DeviceEntry>& devices;
};

QString deviceLines(const std::vector<DeviceEntry>& devices) {
    if (devices.empty()) return QStringLiteral("  (none)\n");
    QString lines;
    for (const DeviceEntry& device : devices) {
        lines += QStringLiteral("  %1 (%2)\n").arg(device.name, QString::fromStdString(device.id));
    }
    return lines;
}

}  // namespace

CommandLineStart::CommandLineStart(KadreloMain& window, StartOptions options)
    : QObject(&window), window_(window), options_(std::move(options)) {}

std::optional<QString> CommandLineStart::apply() {
    if (options_.gainStep) window_.gainBar()->setValue(*options_.gainStep);
    if (!options_.input && !options_.output && !options_.start) return std::nullopt;
    if (serverAnswers()) {
        if (auto message = unmatched(true)) return message;
        chooseAndStart();
        return std::nullopt;
    }
    waiting_ = true;
    // Queued: the choice is made once the lists are read, not in the middle.
    connect(&window_.control(), &AmplifierControl::listsRead, this, &CommandLineStart::devicesListed,
            Qt::QueuedConnection);
    return std::nullopt;
}

// The device layer tells no more than its lists: a server that answers lists
// a device (PulseAudio and PipeWire keep an output even with no sound card).
bool CommandLineStart::serverAnswers() const {
    const AmplifierControl& control = window_.control();
    return !control.listedCaptures().empty() || !control.listedOutputs().empty();
}

std::optional<QString> CommandLineStart::unmatched(bool atStart) const {
    const AmplifierControl& control = window_.control();
    const Wanted wanted[] = {{"--input", "microphone", options_.input, control.listedCaptures()},
                             {"--output", "output", options_.output, control.listedOutputs()}};
    QString message;
    for (const Wanted& w : wanted) {
        if (!w.text || firstMatch(w.devices, *w.text) >= 0) continue;
        if (atStart) {
            message += QStringLiteral("kadrelo: %1 \"%2\" matches no %3 of the sound server, which has:\n")
                           .arg(QLatin1String(w.option), *w.text, QLatin1String(w.kind)) +
                       deviceLines(w.devices);
        } else {
            message += QStringLiteral(
                           "kadrelo: the sound server is there, but %1 \"%2\" matches none of its "
                           "%3s; waiting for one.\n")
                           .arg(QLatin1String(w.option), *w.text, QLatin1String(w.kind));
        }
    }
    if (message.isEmpty()) return std::nullopt;
    return message;
}

void CommandLineStart::chooseAndStart() {
    AmplifierControl& control = window_.control();
    if (options_.input) {
        control.setListIndex(window_.captureList(), firstMatch(control.listedCaptures(), *options_.input));
    }
    if (options_.output) {
        control.setListIndex(window_.outputList(), firstMatch(control.listedOutputs(), *options_.output));
    }
    if (!options_.start) return;
    // Pressed once the window is up; a run that the user started meanwhile
    // is left alone.
    QTimer::singleShot(0, this, [this] {
        if (window_.control().runState() == RunState::Idle) window_.playButton()->Click();
    });
}

void CommandLineStart::devicesListed() {
    if (!serverAnswers()) {
        toldUnmatched_ = false;  // told again when the server is back without them
        return;
    }
    if (auto message = unmatched(false)) {
        if (!toldUnmatched_) std::fputs(message->toLocal8Bit().constData(), stderr);
        toldUnmatched_ = true;
        return;
    }
    waiting_ = false;
    disconnect(&window_.control(), &AmplifierControl::listsRead, this, &CommandLineStart::devicesListed);
    // The user took over while we waited: a choice now would stop the run.
    if (window_.control().runState() != RunState::Idle) return;
    chooseAndStart();
}

}  // namespace kadrelo::app
