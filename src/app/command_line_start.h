// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the main window up as the command line asks: the gain at once, the
// devices and the start once the sound server lists them.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "command_line.h"

namespace kadrelo::app {

class KadreloMain;

class CommandLineStart : public QObject {
    Q_OBJECT

public:
    CommandLineStart(KadreloMain& window, StartOptions options);

    // Before the window is shown. The gain is set. When the sound server
    // answers, the devices are chosen now and the start is pressed once the
    // event loop runs; a text that matches none of the server's devices is
    // the user's mistake, and its message comes back with nothing chosen.
    // When no server answers, the rest waits for the server and the devices
    // as the lists do, telling on stderr when the server came without them.
    std::optional<QString> apply();

    // The devices or the start wait for the server.
    bool waiting() const { return waiting_; }

private:
    bool serverAnswers() const;
    // What matches nothing, said for an error at start or a note while waiting.
    std::optional<QString> unmatched(bool atStart) const;
    void chooseAndStart();
    void devicesListed();

    KadreloMain& window_;
    StartOptions options_;
    bool waiting_ = false;
    bool toldUnmatched_ = false;
};

}  // namespace kadrelo::app
