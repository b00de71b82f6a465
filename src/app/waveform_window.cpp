// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kadrelo::app {
namespace {
// The inner area as designed: 456 x 232 pixels, its top-left corner at
// 246, 491 on the screen.
const QRect kDesignedArea(246, 491, 456, 232);
}  // namespace

WaveformWindow::WaveformWindow(const QIcon& icon) : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("波形S"));
    setWindowTitle(QString());
    setWindowIcon(icon);
    WaveformTrace::UseColours(*this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(kDesignedArea);
}

void WaveformWindow::Draw(std::span<const std::int16_t> values) {
    if (trace_.Take(values) && isVisible()) update();
}

void WaveformWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    trace_.Paint(painter, rect(), width(), height(), palette().color(backgroundRole()),
                 palette().color(foregroundRole()));
}

void WaveformWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void WaveformWindow::closeEvent(QCloseEvent* event) {
    // Closed by a double-click or by the window system: either way it is
    // gone, and the next reference makes a new one.
    event->accept();
    emit closed();
}

}  // namespace kadrelo::app
