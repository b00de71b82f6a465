// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "face_element.h"
#include "picture.h"

namespace kadrelo {

// An image element: shows a picture, stretched to the element or at its own
// size from the top left corner.
class ImageElement : public FaceElement {
    Q_OBJECT
public:
    explicit ImageElement(QWidget* controlWindow);

    const PictureRef& picture() const { return picture_; }
    // Giving it a picture with the handle it already shows repaints nothing,
    // so paint steps and picture assignments cannot feed each other.
    void setPicture(PictureRef picture);

    bool stretch() const { return stretch_; }
    void setStretch(bool stretch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureRef picture_;
    bool stretch_ = true;
};

}  // namespace kadrelo
