// The polyline behind the waveform views, on a small image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPolygon>

#include <vector>

#include "app/polyline.h"

namespace {

using kadrelo::app::DrawPolyline;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);

std::vector<QPoint> greenPixels(const QImage& image) {
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == kGreen) found.emplace_back(x, y);
        }
    }
    return found;
}

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBlack);
    return image;
}

TEST(Polyline, JoinsThePointsInOrderOnePixelWide) {
    QImage image = blank(16, 12);
    DrawPolyline(image, QPolygon({QPoint(1, 1), QPoint(1, 8), QPoint(9, 8), QPoint(12, 2)}), kGreen);
    // Down the column, along the row, then up a steep slope: one pixel per
    // step of the longer axis, each line stopping short of its end, which the
    // next line starts on; the last point itself stays unpainted.
    EXPECT_EQ(greenPixels(image).size(), 7u + 8u + 6u);
    for (int y = 1; y <= 7; ++y) EXPECT_EQ(image.pixel(1, y), kGreen) << y;
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(image.pixel(x, 8), kGreen) << x;
    EXPECT_EQ(image.pixel(9, 8), kGreen);
    EXPECT_EQ(image.pixel(12, 2), kBlack);
    int previousX = 9;
    for (int y = 7; y >= 3; --y) {
        int inRow = 0;
        int x = -1;
        for (int column = 9; column <= 12; ++column) {
            if (image.pixel(column, y) == kGreen) {
                ++inRow;
                x = column;
            }
        }
        ASSERT_EQ(inRow, 1) << "row " << y;
        EXPECT_LE(x - previousX, 1) << "the slope has no gap at row " << y;
        EXPECT_GE(x, previousX);
        previousX = x;
    }
}

TEST(Polyline, CutsOffWhatLiesOutsideTheImage) {
    QImage image = blank(10, 10);
    // Across the image from far left to far right, then around it outside.
    DrawPolyline(image, QPolygon({QPoint(-5, 5), QPoint(15, 5), QPoint(15, -20), QPoint(5, 50), QPoint(-3000, 4000)}),
                 kGreen);
    const std::vector<QPoint> green = greenPixels(image);
    ASSERT_EQ(green.size(), 10u);
    for (const QPoint& p : green) EXPECT_EQ(p.y(), 5);
    // A single point, or none, draws nothing.
    QImage untouched = blank(10, 10);
    DrawPolyline(untouched, QPolygon({QPoint(3, 3)}), kGreen);
    DrawPolyline(untouched, QPolygon(), kGreen);
    EXPECT_TRUE(greenPixels(untouched).empty());
}

}  // namespace
