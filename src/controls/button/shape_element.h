// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "face_element.h"
#include "ole_color.h"

#include <cstdint>

namespace kadrelo {

// A shape element: a figure with a solid fill and a solid one-pixel border. It
// takes no pointer input.
class ShapeElement : public FaceElement {
    Q_OBJECT
public:
    enum Kind : std::int16_t {
        Rectangle = 0,
        Square = 1,
        Oval = 2,
        Circle = 3,
        RoundedRectangle = 4,
        RoundedSquare = 5,
    };

    explicit ShapeElement(QWidget* controlWindow);

    std::int16_t shape() const { return kind_; }
    // Throws InvalidPropertyValueError for a value that is no Kind.
    void setShape(std::int16_t kind);

    OleColor fillColor() const { return fill_; }
    void setFillColor(OleColor colour);
    OleColor borderColor() const { return border_; }
    void setBorderColor(OleColor colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int16_t kind_ = Rectangle;
    OleColor fill_ = 0;
    OleColor border_ = 0;
};

}  // namespace kadrelo
