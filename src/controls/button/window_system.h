// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>

class QWidget;

namespace kadrelo::window_system {

// The window-system services of the button's hover tracking, mapped onto Qt.
// A control window is a widget; the face elements on it are not windows of
// their own and count as their control window.

// The cursor position on the screen.
QPoint GetCursorPos();

// The window at a screen point, or nullptr when none of ours lies there.
QWidget* WindowFromPoint(QPoint screenPoint);

QPoint ClientToScreen(const QWidget* window, QPoint clientPoint);

// The window holding the pointer capture (Qt's mouse grab), or nullptr.
QWidget* GetCapture();
void SetCapture(QWidget* window);
void ReleaseCapture();

// Sends Tab (backwards: Shift+Tab) to the focus widget, which moves the focus
// along the tab chain.
void SendTab(bool backwards);

// False where the platform cannot tell the cursor position outside our own
// windows (Wayland); there a leave event of the control means the cursor left.
bool ReportsCursorOutsideOwnWindows();

}  // namespace kadrelo::window_system
