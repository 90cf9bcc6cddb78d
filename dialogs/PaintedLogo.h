#pragma once

// The pictures both programs paint in place of their bitmaps: a diagonal
// gradient with a bold white caption in its middle.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap PaintedLogo(QSize size, QColor from, QColor to, const QString &text, int pixelSize);
