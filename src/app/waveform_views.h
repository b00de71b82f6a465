// SPDX-License-Identifier: GPL-3.0-or-later
// The two waveform views of the main window, the scope BX and the detached
// window 波形S, and what the pump calls to redraw them. Each view repaints only
// when its picture can differ from the one on screen: when the values it is
// handed changed since its last paint, or when the window system shows or
// resizes it. A tick without a new block thus costs two comparisons.
//
// 波形S is made, hidden, on first use: the first redraw or a double-click on
// the scope. Closing it discards it, and the next redraw (the next pump tick)
// makes it anew, hidden, at its designed place and size with the current
// trace; the next double-click on the scope shows that one.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <span>

#include "waveform_window.h"

class QWidget;

namespace kadrelo::app {

class AmplifierControl;
class ScopeBox;

// The values to draw: the first SamplesPerBuffer values of the sample block.
using WaveformValues = std::function<std::span<const std::int16_t>()>;
WaveformValues AmplifierWaveform(AmplifierControl& control);

class WaveformViews : public QObject {
    Q_OBJECT

public:
    // `mainWindow` lends 波形S its icon and owns this object; `scope` is BX.
    WaveformViews(QWidget* mainWindow, ScopeBox* scope, WaveformValues values);
    ~WaveformViews() override;

    // The end of every pump tick: the scope first, then the detached view.
    void Redraw();
    void DrawWaveform();
    // Draws into 波形S, making it anew (hidden) when it was closed.
    void DrawWaveformWindow();

    // Shows 波形S without making it modal, making it first if it does not exist.
    void ShowWindow();

    // 波形S as it is now, or null when it does not exist: before its first
    // use, and from its close to the next redraw.
    WaveformWindow* window() const { return window_; }

private:
    WaveformWindow& FormWindow();

    QWidget* mainWindow_;
    ScopeBox* scope_;
    WaveformValues values_;
    QPointer<WaveformWindow> window_;
};

}  // namespace kadrelo::app
