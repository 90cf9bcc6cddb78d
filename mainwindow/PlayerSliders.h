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
    explicit MixerSliderWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
