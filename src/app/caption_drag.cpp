// SPDX-License-Identifier: GPL-3.0-or-later
#include "caption_drag.h"

#include <QWidget>
#include <QWindow>

namespace kadrelo::app {

// Keeps an offset only when the system declines the move: a press at (110, 60) on a window at
// (100, 40) stores (10, 20), which later moves subtract.
void CaptionDrag::press(QWidget& window, QPoint globalPos) {
    offset_.reset();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWindow* handle = window.windowHandle(); handle && handle->startSystemMove()) return;
    offset_ = globalPos - window.pos();
}

void CaptionDrag::move(QWidget& window, QPoint globalPos) {
    if (offset_) window.move(globalPos - *offset_);
}

}  // namespace kadrelo::app
