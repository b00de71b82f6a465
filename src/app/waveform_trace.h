// SPDX-License-Identifier: GPL-3.0-or-later
// What one waveform view shows: the values it last took from the sample
// block, and how they are painted. A view repaints only when the values it
// is handed differ from the ones it holds, so a pump tick that brought no new
// block costs one comparison.
#pragma once

#include <QColor>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;
class QRect;
class QWidget;

namespace kadrelo::app {

class WaveformTrace {
public:
    // Keeps a copy of `values`; true when they differ from the ones held, that
    // is when the picture changes.
    bool Take(std::span<const std::int16_t> values);

    // Clears `area` to `background` and draws the trace in it, mapped onto a
    // surface of mapWidth x mapHeight pixels whose origin is the area's
    // top-left corner; what falls outside the area is cut off.
    void Paint(QPainter& painter, const QRect& area, std::int32_t mapWidth, std::int32_t mapHeight,
               const QColor& background, const QColor& pen) const;

    std::span<const std::int16_t> Values() const { return values_; }

    // Every view is green on black: its palette's window and text colours,
    // which its paint hands to Paint.
    static void UseColours(QWidget& view);

private:
    std::vector<std::int16_t> values_;
};

}  // namespace kadrelo::app
