// What one waveform view shows: the values it last took from the sample
// block, and their picture. A view repaints only when the values it is
// handed differ from the ones it holds, so a pump tick that brought no new
// block costs one comparison; a repaint with nothing changed (the window
// system uncovering the view) copies the kept picture.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;
class QRect;

namespace kadrelo::app {

class WaveformTrace {
public:
    // Keeps a copy of `values`; true when they differ from the ones held, that
    // is when the picture changes.
    bool Take(std::span<const std::int16_t> values);

    // Fills `area` with `background` and draws the trace in `pen` over it,
    // mapped onto a surface of mapWidth x mapHeight pixels whose origin is the
    // area's top-left corner; what falls outside the area is cut off.
    void Paint(QPainter& painter, const QRect& area, std::int32_t mapWidth, std::int32_t mapHeight,
               const QColor& background, const QColor& pen);

    std::span<const std::int16_t> Values() const { return values_; }

private:
    std::vector<std::int16_t> values_;
    // The picture of values_ as last painted, and what it was painted for.
    QImage picture_;
    bool stale_ = true;
    std::int32_t mapWidth_ = 0;
    std::int32_t mapHeight_ = 0;
    QRgb background_ = 0;
    QRgb pen_ = 0;
};

}  // namespace kadrelo::app
