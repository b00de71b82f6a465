// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a window that has no title bar by dragging its background.
#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace kadrelo::app {

class CaptionDrag {
public:
    // A left press on the window's background: releases any mouse grab of the
    // program and hands the drag to the window system, as a press on a title
    // bar would. Where the system cannot move windows (no window manager), the
    // window follows the pointer's moves until the release instead.
    void press(QWidget& window, QPoint globalPos);
    void move(QWidget& window, QPoint globalPos);
    void release() { offset_.reset(); }

private:
    std::optional<QPoint> offset_;  // pointer to window origin, while moving it ourselves
};

}  // namespace kadrelo::app
