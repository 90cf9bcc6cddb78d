#include "dialogs/PlayerSliders.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <numbers>

namespace {

constexpr int kThumbLength = 11;
// Tall enough for the 12 x 12 picture with the frame around it.
constexpr int kMixerThumbLength = 15;

// A 3D frame: raised draws highlight top-left and the frame colour
// bottom-right, sunken the other way round.
void frame3D(QPainter &p, const QRect &r, bool raised)
{
    const QColor light = QColor(Qt::white);
    const QColor dark = QColor(64, 64, 64);
    p.setPen(raised ? light : dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(raised ? dark : light);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The thumb's picture, drawn into the 12 x 12 square at `origin` in the
// pen's colour; the square's other pixels stay as they are.
void drawPicture(QPainter &p, MixerSliderWidget::Picture picture, QPoint origin)
{
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (picture) {
    case MixerSliderWidget::Picture::Loudspeaker: {
        // Magnet, cone, and two waves in front of it.
        p.drawRect(1, 4, 2, 3);
        const QPoint cone[] = {{3, 4}, {6, 1}, {6, 10}, {3, 7}};
        p.drawPolygon(cone, 4);
        p.drawArc(5, 3, 4, 6, -60 * 16, 120 * 16);
        p.drawArc(5, 1, 6, 10, -60 * 16, 120 * 16);
        break;
    }
    case MixerSliderWidget::Picture::Bass:
    case MixerSliderWidget::Picture::Treble: {
        // One slow wave for the bass, three quick ones for the treble.
        const int periods = picture == MixerSliderWidget::Picture::Bass ? 1 : 3;
        const int amplitude = picture == MixerSliderWidget::Picture::Bass ? 4 : 2;
        QPolygon wave;
        for (int x = 0; x < 12; ++x)
            wave << QPoint(x, 6 - int(std::lround(amplitude * std::sin(x * periods * 2 * std::numbers::pi / 11))));
        p.drawPolyline(wave);
        break;
    }
    }
    p.restore();
}

} // namespace

PositionSliderWidget::PositionSliderWidget(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

QRect PositionSliderWidget::thumbRect() const
{
    const int span = width() - kThumbLength;
    const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), std::max(span, 0));
    return QRect(pos, 0, kThumbLength, height() - 1);
}

void PositionSliderWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect groove(0, height() / 2 - 3, width() - 1, 6);
    p.fillRect(groove, palette().button());
    frame3D(p, groove, false);
    // The part played: position x groove width / range, nothing for an
    // empty range.
    const int range = maximum() - minimum();
    const int played = range == 0 ? 0 : int(int64_t(sliderPosition()) * (groove.width() - 1) / range);
    if (played > 0)
        p.fillRect(QRect(groove.left() + 1, groove.top() + 1, played, groove.height() - 1), QColor(0, 128, 0));

    const QRect thumb = thumbRect();
    p.fillRect(thumb, palette().button());
    frame3D(p, thumb, true);
    const QRect inner = thumb.adjusted(4, 3, -4, -3);
    QColor fill = isSliderDown() ? QColor(0, 255, 0) : QColor(0, 128, 0);
    if (!isEnabled())
        fill = QColor(128, 128, 128);
    p.fillRect(inner, fill);
    frame3D(p, inner, false);
}

MixerSliderWidget::MixerSliderWidget(Picture picture, QWidget *parent)
    : QSlider(Qt::Vertical, parent), m_picture(picture)
{
}

void MixerSliderWidget::setFilledGroove(bool on)
{
    m_filledGroove = on;
    update();
}

int MixerSliderWidget::filledHeight(int position, int minimum, int maximum, int grooveHeight)
{
    const int range = maximum - minimum;
    if (range <= 0)
        return 0;
    return int(int64_t(position - minimum) * grooveHeight / range);
}

void MixerSliderWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect groove(width() / 2 - 2, 0, 4, height() - 1);
    p.fillRect(groove, palette().button());
    frame3D(p, groove, false);
    if (m_filledGroove) {
        const int inner = groove.height() - 1;
        const int level = filledHeight(sliderPosition(), minimum(), maximum(), inner);
        if (level > 0)
            p.fillRect(QRect(groove.left() + 1, groove.bottom() - level, groove.width() - 1, level), QColor(0, 128, 0));
    }
    const int span = std::max(height() - kMixerThumbLength, 0);
    // The top is the loudest, as on a mixing desk.
    const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), span, true);
    const QRect thumb(0, pos, width() - 1, kMixerThumbLength - 1);
    p.fillRect(thumb, isEnabled() ? palette().button() : palette().window());
    frame3D(p, thumb, true);
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::ButtonText));
    drawPicture(p, m_picture, QPoint(thumb.left() + 1, thumb.top() + 1));
}
