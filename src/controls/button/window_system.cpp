// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_system.h"

#include "face_element.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

namespace kadrelo::window_system {

// Answers the hover tracking's questions from Qt's application-wide state and keeps none of its
// own: the capture is whichever widget holds Qt's mouse grab, so GetCapture sees grabs made
// elsewhere as well. Points are in global screen coordinates, except the one ClientToScreen takes.
QPoint GetCursorPos() { return QCursor::pos(); }

QWidget* WindowFromPoint(QPoint screenPoint) {
    QWidget* widget = QApplication::widgetAt(screenPoint);
    while (widget && qobject_cast<FaceElement*>(widget)) widget = widget->parentWidget();
    return widget;
}

QPoint ClientToScreen(const QWidget* window, QPoint clientPoint) { return window->mapToGlobal(clientPoint); }

QWidget* GetCapture() { return QWidget::mouseGrabber(); }

void SetCapture(QWidget* window) { window->grabMouse(); }

void ReleaseCapture() {
    // Qt releases a grab through the widget that holds it, so the holder is looked up first;
    // without one this does nothing.
    if (QWidget* holder = QWidget::mouseGrabber()) holder->releaseMouse();
}

void SendTab(bool backwards) {
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(target, &tab);
}

bool ReportsCursorOutsideOwnWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace kadrelo::window_system
