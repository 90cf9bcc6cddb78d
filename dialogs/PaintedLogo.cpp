#include "dialogs/PaintedLogo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

QPixmap PaintedLogo(QSize size, QColor from, QColor to, const QString &text, int pixelSize)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(pixmap.rect(), gradient);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}

const QPixmap &PaintedLogoOnce(QPixmap &kept, QSize size, QColor from, QColor to, const QString &text, int pixelSize)
{
    if (kept.isNull())
        kept = PaintedLogo(size, from, to, text, pixelSize);
    return kept;
}
