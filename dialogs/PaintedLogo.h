#pragma once

// The pictures both programs paint in place of their bitmaps: a diagonal
// gradient with a bold white caption in its middle.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap PaintedLogo(QSize size, QColor from, QColor to, const QString &text, int pixelSize);

// The same picture painted on its first use and kept in `kept` from then on,
// for a picture that more than one window shows.
const QPixmap &PaintedLogoOnce(QPixmap &kept, QSize size, QColor from, QColor to, const QString &text, int pixelSize);
