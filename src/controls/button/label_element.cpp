// SPDX-License-Identifier: GPL-3.0-or-later
#include "label_element.h"

#include "round_half_even.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace kadrelo {

namespace {
// Shows a caption and keeps the widget as large as that text: a new caption or font measures the
// text again, while a new position only moves the widget. Measuring and painting share these
// flags, because a size taken with other flags might not fit what is drawn.
constexpr int kTextFlags = Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop;
}

LabelElement::LabelElement(QWidget* controlWindow) : FaceElement(controlWindow) { fitToText(); }

void LabelElement::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    // Resized before the signal, so that a listener of captionChanged already sees the new size.
    fitToText();
    redraw();
    emit captionChanged();
}

void LabelElement::setForeColor(OleColor colour) {
    if (colour == fore_) return;
    fore_ = colour;
    redraw();
}

void LabelElement::setLeft(double left) {
    left_ = left;
    place();
}

void LabelElement::setTop(double top) {
    top_ = top;
    place();
}

// Starts from the stored real numbers: 2.5 is placed at 2 and 3.5 at 4, while left() still returns
// 2.5.
void LabelElement::place() { move(static_cast<int>(roundHalfEven(left_)), static_cast<int>(roundHalfEven(top_))); }

void LabelElement::fitToText() { resize(QFontMetrics(font()).size(kTextFlags, caption_)); }

void LabelElement::changeEvent(QEvent* event) {
    // A new font resizes the label where it stands; the control lays it out
    // again only on its own occasions.
    if (event->type() == QEvent::FontChange) fitToText();
    FaceElement::changeEvent(event);
}

void LabelElement::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(toQColor(fore_));
    painter.setFont(font());
    painter.drawText(rect(), kTextFlags, caption_);
}

}  // namespace kadrelo
