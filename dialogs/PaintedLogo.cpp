#include "dialogs/PaintedLogo.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// The diagonal gradient from the top-left to the bottom-right corner,
// written pixel by pixel: the paint engine's first gradient costs a few
// milliseconds of set-up at every start for this one picture.
QImage diagonalGradient(QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_RGB32);
    const float w = float(size.width()), h = float(size.height());
    // Where a pixel's centre falls along the diagonal, 0 at the top-left
    // corner and 1 at the bottom-right one.
    const float step = 1.0f / std::max(1.0f, w * w + h * h);
    const float r0 = float(from.red()), g0 = float(from.green()), b0 = float(from.blue());
    const float dr = float(to.red()) - r0, dg = float(to.green()) - g0, db = float(to.blue()) - b0;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float t = std::clamp(((float(x) + 0.5f) * w + (float(y) + 0.5f) * h) * step, 0.0f, 1.0f);
            line[x] = qRgb(int(r0 + dr * t + 0.5f), int(g0 + dg * t + 0.5f), int(b0 + db * t + 0.5f));
        }
    }
    return image;
}

} // namespace

QPixmap PaintedLogo(QSize size, QColor from, QColor to, const QString &text, int pixelSize)
{
    QImage image = diagonalGradient(size, from, to);
    if (!text.isEmpty()) {
        QPainter painter(&image);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(pixelSize);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
    }
    return QPixmap::fromImage(std::move(image));
}

const QPixmap &PaintedLogoOnce(QPixmap &kept, QSize size, QColor from, QColor to, const QString &text, int pixelSize)
{
    if (kept.isNull())
        kept = PaintedLogo(size, from, to, text, pixelSize);
    return kept;
}
