#pragma once

// The player panel as both Tunemill and Jukecrate run it: the play and stop
// buttons, the position slider and the labels of the title that plays. The
// window owns and places the widgets and drives the playback engine; the
// panel changes what the widgets show, the same way in both windows. UI
// thread only.

#include <QString>

#include <cstdint>
#include <initializer_list>

class QAbstractButton;
class QFrame;
class QLabel;
class QSlider;
class QWidget;

// Sets a player control's "short|long" hint and makes its short part the
// control's accessible name, so a screen reader says what an icon-only
// button or a slider is for, also after the hint changed.
void SetPlayerHint(QWidget *control, const QString &hint);

// The client height that shows a window's page control down to the bottom
// of the player panel `panel` (at `panelHeight`) on `page`, and nothing of
// what lies under the panel: the panel's top in the window, its height, the
// page's bottom margin and the page control's frame below the page. Read
// from the laid-out window.
int ShrunkClientHeight(QWidget *window, QWidget *pageControl, QWidget *page, QWidget *panel, int panelHeight);

struct PlayerPanel {
    QAbstractButton *playButton = nullptr;   // play single, pause and resume in one
    QAbstractButton *playPicture = nullptr;  // hidden holders of the glyphs the
    QAbstractButton *pausePicture = nullptr; // play button takes over
    QAbstractButton *stopButton = nullptr, *playManyButton = nullptr, *playRandomButton = nullptr,
                    *previousButton = nullptr, *nextButton = nullptr;
    QSlider *position = nullptr;
    QLabel *author = nullptr, *title = nullptr, *status = nullptr, *playList = nullptr, *posLen = nullptr,
           *streamMode = nullptr;
    QFrame *streamModeBox = nullptr;
    // The window's registered-mark text, read each time the stream mode shows.
    const QString *regMark = nullptr;
    // Jukecrate hints the bare stream mode on its label; Tunemill does not.
    bool streamModeHint = false;
    // Tunemill puts the playlist label's hint back with its text; Jukecrate
    // leaves it.
    bool playListHint = false;

    // Gives the panel's buttons and position slider, and `others`, the
    // short part of their hints as accessible names; a control that has a
    // name keeps it.
    void nameControls(std::initializer_list<QWidget *> others) const;

    // The play button as pause, as resume, or as play single.
    void showPauseButton() const;
    void showResumeButton() const;
    void showPlaySingleButton() const;
    // Author and title, cut to their labels' widths, with hints that hold
    // them whole.
    void showTitle(const QString &authorText, const QString &titleText) const;
    // "RealAudio® <text>" in its box, the box as wide as the text.
    void showStreamMode(const QString &text) const;
    // A title has begun: the panel buffers and shows it.
    void showStarted(const QString &authorText, const QString &titleText, const QString &streamModeText) const;
    // Play goes on, or pauses.
    void showResumed() const;
    void showPaused() const;
    // A list starts playing: the list buttons give way to previous and next.
    void showListStarting() const;
    // The last title ended: the buttons are back to idle; labels stay.
    void showEnded() const;
    // Play was stopped: buttons, slider and list buttons back to idle.
    void showStopped() const;
    // The place in the playing list, on the playlist label and its hint.
    void showListPlace(const QString &caption, const QString &hint) const;
    // Every label back to its caption.
    void resetLabels() const;
    // The engine's position and length in tenths: the status turns to
    // "Playing" once play has moved (not while paused), the slider follows
    // unless it is dragged, and an idle panel shows "0:00 / 0:00".
    void showPosition(int32_t positionTenths, int32_t lengthTenths, bool paused, bool idle, bool dragging) const;
    // The slider's dragged position over its length.
    void showDragPosition() const;

    static QString positionText(int32_t positionTenths, int32_t lengthTenths);
};
