/*
 * Rasterises a chain of points by writing pixels straight into the image's memory, walking each
 * segment in integer arithmetic and checking each pixel against the image bounds.
 */
#include "polyline.h"

#include <cstdlib>

namespace kadrelo::app {

void DrawPolyline(QImage& image, const QPolygon& points, QRgb colour) {
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    const auto plot = [&](int x, int y) {
        // A negative coordinate becomes a huge unsigned value, so one comparison per axis rejects
        // both sides.
        if (static_cast<unsigned>(x) < static_cast<unsigned>(width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(height)) {
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
        }
    };
    const QPoint* p = points.constData();
    for (qsizetype k = 0; k + 1 < points.size(); ++k) {
        // Bresenham's line for every direction, stepping x, y or both.
        int x = p[k].x();
        int y = p[k].y();
        const int x1 = p[k + 1].x();
        const int y1 = p[k + 1].y();
        const int dx = std::abs(x1 - x);
        const int dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1;
        const int sy = y < y1 ? 1 : -1;
        // dy is held negative, so one error term serves both axes: from (0,0) to (4,2) it starts
        // at 4 - 2 = 2, and the walk plots (0,0), (1,1), (2,1) and (3,2).
        int error = dx + dy;
        while (x != x1 || y != y1) {
            plot(x, y);
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
}

}  // namespace kadrelo::app
