#pragma once

// The player page's owner-drawn sliders: the position slider with its
// green groove and thumb, and the mixer sliders with raised thumbs.

#include <QSlider>

class PositionSliderWidget : public QSlider {
    Q_OBJECT
public:
    explicit PositionSliderWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect thumbRect() const;
};

class MixerSliderWidget : public QSlider {
    Q_OBJECT
public:
    // The 12 x 12 picture on the thumb.
    enum class Picture { Loudspeaker, Bass, Treble };

    explicit MixerSliderWidget(Picture picture, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Picture m_picture;
};
