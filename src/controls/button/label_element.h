// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "face_element.h"
#include "ole_color.h"

#include <QString>

namespace kadrelo {

// A label element: a caption on a transparent background, sized to its text.
// An "&" marks the next character as the access key and is not shown ("&&"
// shows one "&"). Its position is kept as the real numbers it is given; the
// window system places it at those numbers rounded with ties to even.
class LabelElement : public FaceElement {
    Q_OBJECT
public:
    explicit LabelElement(QWidget* controlWindow);

    const QString& caption() const { return caption_; }
    // Reports captionChanged when the text differs from the one shown.
    void setCaption(const QString& caption);

    OleColor foreColor() const { return fore_; }
    void setForeColor(OleColor colour);

    double left() const { return left_; }
    double top() const { return top_; }
    void setLeft(double left);
    void setTop(double top);

signals:
    void captionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();
    void place();

    QString caption_;
    OleColor fore_ = 0;
    double left_ = 0;
    double top_ = 0;
};

}  // namespace kadrelo
