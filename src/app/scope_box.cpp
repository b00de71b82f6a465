// SPDX-License-Identifier: GPL-3.0-or-later
#include "scope_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kadrelo::app {
ScopeBox::ScopeBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("BX"));
    setGeometry(96, 72, 257, 217);
    // A two-pixel sunken border around a black client area.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    WaveformTrace::UseColours(*this);
    // The paint covers every pixel, so nothing beneath needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A picture box takes the focus, by Tab and by a click.
    setFocusPolicy(Qt::StrongFocus);
}

void ScopeBox::Draw(std::span<const std::int16_t> values) {
    // A new trace changes the client area only; the border stays as it is.
    if (trace_.Take(values) && isVisible()) update(contentsRect());
}

void ScopeBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!contentsRect().contains(event->rect())) drawFrame(&painter);
    // The mapping uses the box's outer size, border included, while the
    // points land in the client area inside the border.
    trace_.Paint(painter, contentsRect(), width(), height(), palette().color(backgroundRole()),
                 palette().color(foregroundRole()));
}

void ScopeBox::mousePressEvent(QMouseEvent* event) {
    // A press on the scope is the scope's: it must not reach the main window,
    // where a press on the background drags the window.
    event->accept();
}

void ScopeBox::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit doubleClicked();
}

}  // namespace kadrelo::app
