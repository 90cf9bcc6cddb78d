#pragma once

// The player panels' owner-drawn sliders, shared by Tunemill and
// Jukecrate: the position slider with its green groove and thumb, and the
// mixer sliders with raised thumbs.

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

    // Jukecrate's groove: a lowered frame filled in dark green from the
    // bottom up to the slider's own level. Off by default.
    void setFilledGroove(bool on);
    bool filledGroove() const { return m_filledGroove; }
    // The filled groove's green part in pixels: position x groove height /
    // range, 0 for an empty range.
    static int filledHeight(int position, int minimum, int maximum, int grooveHeight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Picture m_picture;
    bool m_filledGroove = false;
};
