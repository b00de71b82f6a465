// SPDX-License-Identifier: GPL-3.0-or-later
#include "shape_element.h"

#include "property_errors.h"

#include <QPainter>
#include <algorithm>

namespace kadrelo {

// Paints one filled and bordered figure, worked out afresh from the element's current size at each
// paint, so no geometry is stored. The setters only record a kind or a colour and call redraw()
// when the value really changes; setting the same value again asks for nothing.
ShapeElement::ShapeElement(QWidget* controlWindow) : FaceElement(controlWindow) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeElement::setShape(std::int16_t kind) {
    // Checked before the assignment, so a rejected kind leaves the old shape in place.
    if (kind < Rectangle || kind > RoundedSquare) throw InvalidPropertyValueError();
    if (kind == kind_) return;
    kind_ = kind;
    redraw();
}

void ShapeElement::setFillColor(OleColor colour) {
    if (colour == fill_) return;
    fill_ = colour;
    redraw();
}

void ShapeElement::setBorderColor(OleColor colour) {
    if (colour == border_) return;
    border_ = colour;
    redraw();
}

void ShapeElement::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QRect figure = rect();
    const bool squareKind = kind_ == Square || kind_ == Circle || kind_ == RoundedSquare;
    if (squareKind) {
        const int side = std::min(width(), height());
        // The largest centred square: an element of 100 by 40 gives side 40 at (30, 0).
        figure = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }

    QPainter painter(this);
    const QColor fill = toQColor(fill_);
    const QColor border = toQColor(border_);
    if (kind_ == Rectangle || kind_ == Square) {
        painter.fillRect(figure, fill);
        painter.setPen(QPen(border, 1));
        // A one-pixel pen puts the right and bottom edges one pixel beyond the rectangle's size;
        // without the shrink they would fall outside the figure.
        painter.drawRect(figure.adjusted(0, 0, -1, -1));
        return;
    }

    // Curved outlines: a one-pixel pen centred on the pixel grid inside the figure.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    const QRectF outline = QRectF(figure).adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind_ == Oval || kind_ == Circle) {
        painter.drawEllipse(outline);
    } else {
        // A 61 by 31 figure has an outline of 60 by 30 and so a radius of 5.
        const qreal radius = std::min(outline.width(), outline.height()) / 6.0;
        painter.drawRoundedRect(outline, radius, radius);
    }
}

}  // namespace kadrelo
