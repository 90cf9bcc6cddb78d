/*
 * These tests sample pixels of the picture PaintedLogo returns, checking the diagonal colour run
 * and the caption. Colours are compared with a tolerance, since blending and rounding need not hit
 * exact values.
 */
#include "dialogs/PaintedLogo.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The slack applies to each channel separately; 255 accepts any colour.
bool near(QRgb pixel, QColor colour, int slack)
{
    return std::abs(qRed(pixel) - colour.red()) <= slack && std::abs(qGreen(pixel) - colour.green()) <= slack
           && std::abs(qBlue(pixel) - colour.blue()) <= slack;
}

} // namespace

TEST(PaintedLogo, RunsFromTheFirstColourAtTheTopLeftToTheSecondAtTheBottomRight)
{
    const QColor from(0, 40, 110), to(40, 140, 200);
    for (const QSize size : {QSize(296, 176), QSize(84, 40), QSize(1, 1), QSize(3, 200)}) {
        const QImage image = PaintedLogo(size, from, to, QString(), 10).toImage();
        ASSERT_EQ(image.size(), size);
        const int w = size.width() - 1, h = size.height() - 1;
        // In the 1x1 image one pixel is both corners and cannot match both colours, so the corner
        // checks are opened up. The middle check keeps its slack of 6 around (0 + 40) / 2 = 20,
        // (40 + 140) / 2 = 90 and (110 + 200) / 2 = 155.
        const int slack = size.width() * size.height() < 4 ? 255 : 6;
        EXPECT_TRUE(near(image.pixel(0, 0), from, slack)) << size.width() << "x" << size.height();
        EXPECT_TRUE(near(image.pixel(w, h), to, slack)) << size.width() << "x" << size.height();
        // Halfway along the diagonal, halfway between the colours; the
        // other two corners alike lie between them.
        EXPECT_TRUE(near(image.pixel(w / 2, h / 2), QColor(20, 90, 155), 6)) << size.width() << "x" << size.height();
        for (const QRgb corner : {image.pixel(w, 0), image.pixel(0, h)})
            EXPECT_TRUE(qGreen(corner) >= 40 && qGreen(corner) <= 140) << size.width() << "x" << size.height();
    }
}

TEST(PaintedLogo, CarriesItsCaptionInWhiteInTheMiddleAndNoneWithoutOne)
{
    // A pixel counts when every channel is at least 215. The backgrounds used here have blue of 30
    // at most, so only lettering can count.
    const auto whitePixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += near(image.pixel(x, y), Qt::white, 40);
        return count;
    };
    const QImage captioned = PaintedLogo(QSize(84, 40), QColor(160, 20, 20), QColor(230, 110, 30),
                                         QStringLiteral("Real"), 16).toImage();
    EXPECT_GT(whitePixels(captioned), 20);
    EXPECT_TRUE(near(captioned.pixel(0, 0), QColor(160, 20, 20), 6));
    EXPECT_EQ(whitePixels(PaintedLogo(QSize(84, 40), QColor(160, 20, 20), QColor(230, 110, 30), QString(), 16)
                              .toImage()), 0);
}
