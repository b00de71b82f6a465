// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform_views.h"

#include <QWidget>

#include <algorithm>

#include "amplifier_control.h"
#include "scope_box.h"
#include "waveform_window.h"

namespace kadrelo::app {

// Feeds the same sample values to the scope and to a detached window made on demand. The function
// returned here keeps a reference to the control, which must outlive it, and asks for the block
// and count on each call; a count of -1 gives an empty span, and one beyond the block is cut to
// its size. Drawing and showing both reach the window through FormWindow, which makes it if there
// is none.
WaveformValues AmplifierWaveform(AmplifierControl& control) {
    return [&control] {
        const std::vector<std::int16_t>& block = control.sampleBlock();
        const auto n = static_cast<std::size_t>(std::max(control.scopeValueCount(), 0));
        return std::span<const std::int16_t>(block).first(std::min(n, block.size()));
    };
}

WaveformViews::WaveformViews(QWidget* mainWindow, ScopeBox* scope, WaveformValues values)
    : QObject(mainWindow), mainWindow_(mainWindow), scope_(scope), values_(std::move(values)) {
    connect(scope_, &ScopeBox::doubleClicked, this, &WaveformViews::ShowWindow);
}

WaveformViews::~WaveformViews() {
    // 波形S has no owner window, so it goes with the main window here.
    delete window_.data();
}

void WaveformViews::Redraw() {
    DrawWaveform();
    DrawWaveformWindow();
}

void WaveformViews::DrawWaveform() { scope_->Draw(values_()); }

void WaveformViews::DrawWaveformWindow() { FormWindow().Draw(values_()); }

void WaveformViews::ShowWindow() {
    WaveformWindow& window = FormWindow();
    window.show();
    window.raise();
}

WaveformWindow& WaveformViews::FormWindow() {
    if (!window_) {
        window_ = new WaveformWindow(mainWindow_->windowIcon());
        // Discarded on close; the next reference makes it anew, hidden.
        connect(window_, &WaveformWindow::closed, this, [this, made = window_.data()] {
            // Cleared at the signal, because the QPointer turns null by itself only once the
            // widget is deleted. The comparison keeps a late signal from dropping a newer window.
            if (window_ == made) window_ = nullptr;
        });
    }
    return *window_;
}

}  // namespace kadrelo::app
