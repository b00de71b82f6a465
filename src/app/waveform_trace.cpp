#include "waveform_trace.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

#include "polyline.h"
#include "waveform_points.h"

namespace kadrelo::app {

bool WaveformTrace::Take(std::span<const std::int16_t> values) {
    if (std::ranges::equal(values, values_)) return false;
    values_.assign(values.begin(), values.end());
    stale_ = true;
    return true;
}

void WaveformTrace::Paint(QPainter& painter, const QRect& area, std::int32_t mapWidth, std::int32_t mapHeight,
                          const QColor& background, const QColor& pen) {
    if (area.isEmpty()) return;
    if (stale_ || picture_.size() != area.size() || mapWidth != mapWidth_ || mapHeight != mapHeight_ ||
        background.rgb() != background_ || pen.rgb() != pen_) {
        if (picture_.size() != area.size()) picture_ = QImage(area.size(), QImage::Format_RGB32);
        picture_.fill(background.rgb());
        // One polyline through every point. Drawn straight into the image:
        // the trace's many short vertical strokes cost a general-purpose
        // painter far more than the plain line stepping needs.
        DrawPolyline(picture_, WaveformPoints(values_, static_cast<std::int32_t>(values_.size()), mapWidth, mapHeight),
                     pen.rgb());
        stale_ = false;
        mapWidth_ = mapWidth;
        mapHeight_ = mapHeight;
        background_ = background.rgb();
        pen_ = pen.rgb();
    }
    painter.drawImage(area.topLeft(), picture_);
}

}  // namespace kadrelo::app
