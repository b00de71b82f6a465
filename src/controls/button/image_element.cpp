// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_element.h"

#include <QPainter>

namespace kadrelo {

// Holds and paints one picture of a control's face, asking for a redraw only when a setter changes
// what is shown.
ImageElement::ImageElement(QWidget* controlWindow) : FaceElement(controlWindow) {}

void ImageElement::setPicture(PictureRef picture) {
    // Compared before the move overwrites picture_. The new reference is stored even when the
    // handles match.
    const bool sameHandle = handleOf(picture) == handleOf(picture_);
    picture_ = std::move(picture);
    if (!sameHandle) redraw();
}

void ImageElement::setStretch(bool stretch) {
    if (stretch == stretch_) return;
    stretch_ = stretch;
    redraw();
}

void ImageElement::paintEvent(QPaintEvent*) {
    if (!picture_ || picture_->isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales to the element's full rectangle without keeping the aspect ratio.
    if (stretch_) painter.drawImage(rect(), picture_->image());
    else painter.drawImage(QPoint(0, 0), picture_->image());
}

}  // namespace kadrelo
