// SPDX-License-Identifier: GPL-3.0-or-later
// Lets the Qt event loop run (timers, the pump) for a while.
#pragma once

#include <QEventLoop>
#include <QTimer>

namespace kadrelo::test {

inline void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace kadrelo::test
