#pragma once

// The recording monitor TRecordFrm: a small window of its own (its own
// task-bar button) with a level meter and an oscilloscope of what the
// playback modes record, and a button to the recording mixer settings.
// Created once at program start, shown and hidden per recorded track,
// freed at the end. UI thread only.

#include "audio/WaveFormat.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
namespace audio { struct TMMChainBuffer; }

// A stereo level meter: a bar per channel, lime where lit, green where not,
// the peak of each buffer shown and falling back step by step.
class TMMLevel : public QWidget {
public:
    explicit TMMLevel(QWidget *parent = nullptr);
    // Takes the peaks of a buffer of 16-bit samples; nothing while disabled.
    void ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer);
    // The levels shown, 0 to 32767.
    int LeftLevel() const { return m_level[0]; }
    int RightLevel() const { return m_level[1]; }
    QSize sizeHint() const override { return {270, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_level[2] = {0, 0};
};

// An oscilloscope of the recorded wave (both channels mixed).
class TMMOscope : public QWidget {
public:
    explicit TMMOscope(QWidget *parent = nullptr);
    void ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer);
    // How many buffers it has drawn since it was enabled.
    int Shown() const { return m_shown; }
    QSize sizeHint() const override { return {270, 80}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::vector<float> m_points;
    int m_shown = 0;
};

class TRecordFrm : public QWidget {
public:
    TRecordFrm();

    // What the display connector shows: both displays, when enabled.
    void ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer);

    void FormShow();
    void FormHide();
    void BitBtn1Click();
    void BitBtn2Click();

    // "&Recording settings" opens the sound control window on its
    // recording page through this.
    std::function<void()> OnRecordingSettings;

    TMMLevel *MMLevel1 = nullptr;
    TMMOscope *MMOscope1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
};

// The one monitor ProgramMain creates; null before and after.
extern TRecordFrm *RecordFrm;
