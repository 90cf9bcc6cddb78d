/*
 * Paints the text twice, the light copy first and shifted by kEdge, and enlarges the size hint by
 * the same amount so that the shifted copy has room.
 */
#include "mainwindow/SunkenLabel.h"

#include <QPainter>

namespace {
// The light edge lies this far right of and below the text.
constexpr int kEdge = 1;
} // namespace

SunkenLabel::SunkenLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(false);
}

QSize SunkenLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(kEdge, kEdge);
}

QSize SunkenLabel::minimumSizeHint() const
{
    return sizeHint();
}

void SunkenLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    // The box gives up kEdge at right and bottom, so the shifted light copy still ends inside
    // contentsRect().
    const QRect box = contentsRect().adjusted(0, 0, -kEdge, -kEdge);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(box.translated(kEdge, kEdge), int(alignment()), text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(box, int(alignment()), text());
}
