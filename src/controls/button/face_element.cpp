// SPDX-License-Identifier: GPL-3.0-or-later
#include "face_element.h"

namespace kadrelo {

FaceElement::FaceElement(QWidget* controlWindow) : QWidget(controlWindow) {}

void FaceElement::redraw() {
    // A hidden element paints nothing, so nothing is announced for it.
    if (!isVisible()) return;
    update();
    emit redrawing();
}

}  // namespace kadrelo
