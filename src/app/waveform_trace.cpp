// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform_trace.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QWidget>

#include <algorithm>

#include "controls/button/ole_color.h"
#include "waveform_points.h"

namespace kadrelo::app {

bool WaveformTrace::Take(std::span<const std::int16_t> values) {
    // Length and content both count, so a trace that holds nothing yet treats an empty block as no
    // change.
    if (std::ranges::equal(values, values_)) return false;
    // `values` must not be a view into values_ itself, since assign may overwrite or free what it
    // is reading.
    values_.assign(values.begin(), values.end());
    return true;
}

void WaveformTrace::UseColours(QWidget& view) {
    // OLE colours keep red in the lowest byte and blue in the third, the reverse of the usual RGB
    // notation.
    constexpr OleColor kBack = 0x00000000;  // black
    constexpr OleColor kFore = 0x0000FF00;  // green, the trace
    QPalette colours = view.palette();
    colours.setColor(QPalette::Window, toQColor(kBack));
    colours.setColor(QPalette::WindowText, toQColor(kFore));
    view.setPalette(colours);
}

void WaveformTrace::Paint(QPainter& painter, const QRect& area, std::int32_t mapWidth, std::int32_t mapHeight,
                          const QColor& background, const QColor& pen) const {
    // The clip, pen and render hint set below are undone by the restore at the end, so the
    // caller's painter comes back as it was.
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, background);
    if (!values_.empty()) {
        // The count held serves as n, so the trace spreads over the full mapWidth: four values on
        // a width of 100 land at x = 0, 25, 50 and 75.
        QPolygon points = WaveformPoints(values_, static_cast<std::int32_t>(values_.size()), mapWidth, mapHeight);
        // Moved by hand rather than by the painter, which would map every
        // point through a transform on each paint.
        points.translate(area.topLeft());
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen line(pen);
        line.setWidth(1);
        line.setCosmetic(true);
        painter.setPen(line);
        painter.drawPolyline(points);
    }
    painter.restore();
}

}  // namespace kadrelo::app
