// SPDX-License-Identifier: GPL-3.0-or-later
// The scope BX: a black picture box with a sunken border in the main window,
// where the waveform is drawn in green. A double-click on it asks for the
// detached waveform window.
#pragma once

#include <QFrame>

#include <cstdint>
#include <span>

#include "waveform_trace.h"

namespace kadrelo::app {

class ScopeBox : public QFrame {
    Q_OBJECT

public:
    explicit ScopeBox(QWidget* parent = nullptr);

    // Shows `values` as the trace; repaints only when they changed.
    void Draw(std::span<const std::int16_t> values);
    const WaveformTrace& trace() const { return trace_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WaveformTrace trace_;
};

}  // namespace kadrelo::app
