// SPDX-License-Identifier: GPL-3.0-or-later
// The detached waveform window 波形S: a black window with no controls where the
// main window draws the waveform in green. A double-click anywhere in it
// closes and discards it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <span>

#include "waveform_trace.h"

namespace kadrelo::app {

class WaveformWindow : public QWidget {
    Q_OBJECT

public:
    // Made with its designed settings, hidden, owned by no window.
    explicit WaveformWindow(const QIcon& icon);

    // Shows `values` as the trace; repaints only when they changed.
    void Draw(std::span<const std::int16_t> values);
    const WaveformTrace& trace() const { return trace_; }

signals:
    // Emitted once when the window is closed; it is deleted afterwards.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WaveformTrace trace_;
};

}  // namespace kadrelo::app

using 波形S = kadrelo::app::WaveformWindow;
