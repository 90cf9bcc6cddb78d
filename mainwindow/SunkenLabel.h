#pragma once

// A label whose text is drawn sunken into the surface below it: the text
// with a light edge one pixel to its lower right, and nothing else, neither
// frame nor background, so whatever lies under the label's box shows around
// the letters. UI thread only.

#include <QLabel>

class SunkenLabel : public QLabel {
    Q_OBJECT
public:
    explicit SunkenLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
