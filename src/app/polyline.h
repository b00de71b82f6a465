// The polyline service behind the waveform views: joins points in order with
// one-pixel lines, straight into an image.
#pragma once

#include <QImage>
#include <QPolygon>
#include <QRgb>

namespace kadrelo::app {

// Draws a line from each point to the next in `colour`, one pixel wide and
// without antialiasing. Each line leaves out its end pixel, which the next
// line starts on, so the very last point is not painted, as with a
// window system's polyline. Whatever falls outside the image is cut off.
// `image` must hold 32-bit pixels.
void DrawPolyline(QImage& image, const QPolygon& points, QRgb colour);

}  // namespace kadrelo::app
