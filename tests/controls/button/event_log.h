// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls/button/cmd.h"

#include <QObject>
#include <QStringList>

// Records the events a Cmd raises, in order, with their arguments
// ("MouseDown 1 0 5 5", "KeyDown 39 1", "Click").
class EventLog : public QObject {
public:
    // The log is the context object of each connection, so a connection ends as soon as either the
    // log or the Cmd is destroyed.
    explicit EventLog(kadrelo::Cmd& cmd) {
        using kadrelo::Cmd;
        // The returned lambda keeps the bare pointer and builds the text only when the event
        // comes, so `name` must outlive the connection. String literals do.
        const auto plain = [this](const char* name) { return [this, name] { entries << name; }; };
        const auto mouse = [this](const char* name) {
            // The arguments come by reference but are only read, so logging leaves them unchanged.
            return [this, name](qint16& button, qint16& shift, double& x, double& y) {
                // arg() writes a double in its shortest general form: 5.0 becomes "5" and 5.5
                // stays "5.5".
                entries << QStringLiteral("%1 %2 %3 %4 %5").arg(name).arg(button).arg(shift).arg(x).arg(y);
            };
        };
        const auto key = [this](const char* name) {
            return [this, name](qint16& code, qint16& shift) {
                entries << QStringLiteral("%1 %2 %3").arg(name).arg(code).arg(shift);
            };
        };
        connect(&cmd, &Cmd::Click, this, plain("Click"));
        connect(&cmd, &Cmd::DblClick, this, plain("DblClick"));
        connect(&cmd, &Cmd::MouseMove, this, mouse("MouseMove"));
        connect(&cmd, &Cmd::MouseUp, this, mouse("MouseUp"));
        connect(&cmd, &Cmd::MouseDown, this, mouse("MouseDown"));
        connect(&cmd, &Cmd::MouseEnter, this, plain("MouseEnter"));
        connect(&cmd, &Cmd::MouseLeave, this, plain("MouseLeave"));
        connect(&cmd, &Cmd::MouseOver, this, plain("MouseOver"));
        connect(&cmd, &Cmd::MouseOut, this, plain("MouseOut"));
        connect(&cmd, &Cmd::Resize, this, plain("Resize"));
        connect(&cmd, &Cmd::KeyPress, this,
                [this](qint16& ascii) { entries << QStringLiteral("KeyPress %1").arg(ascii); });
        connect(&cmd, &Cmd::KeyDown, this, key("KeyDown"));
        connect(&cmd, &Cmd::KeyUp, this, key("KeyUp"));
    }

    // The names alone, without arguments.
    QStringList names() const {
        QStringList result;
        // The section before the first space is the name; an entry without a space, such as
        // "Click", is kept whole.
        for (const QString& entry : entries) result << entry.section(QLatin1Char(' '), 0, 0);
        return result;
    }

    QStringList entries;
};
