// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace kadrelo {

// A constituent element of a control's face (shape, image, label). It belongs
// to its control window: for hit testing by window it counts as that window,
// and when it redraws itself it says so, because such a redraw is no paint of
// the control window.
class FaceElement : public QWidget {
    Q_OBJECT
public:
    explicit FaceElement(QWidget* controlWindow);

signals:
    void redrawing();

protected:
    // Schedules a repaint of the element after a change of what it shows.
    void redraw();
};

}  // namespace kadrelo
