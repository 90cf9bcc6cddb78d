#pragma once

// The player panel's volume, bass and treble sliders and level meters over
// the sound card's mixer, the same in Tunemill and Jukecrate. A slider's
// range runs from 0 to its own maximum; the mixer's from 0 to 0xFFFF. UI
// thread only.

class QAbstractSlider;
class QProgressBar;
class QSlider;

namespace platform::mixer {
class Mixer;
}

// Each slider is enabled when the mixer has its control, and then shows the
// control's value, without telling anyone it moved; a slider the user holds
// keeps its place.
void LoadMixerSliders(const platform::mixer::Mixer &mixer, QAbstractSlider *volume, QAbstractSlider *bass,
                      QAbstractSlider *treble);

// Sets the mixer's control to `slider`'s value: the wave line's volume for
// `volume`, the speakers' bass for `bass`, their treble for any other.
void StoreMixerSlider(platform::mixer::Mixer &mixer, const QAbstractSlider *slider, const QAbstractSlider *volume,
                      const QAbstractSlider *bass);

// The wave line's peaks on the two meters; nothing (zero) without a mixer
// or when it has no peaks to give.
void ShowPeakLevels(platform::mixer::Mixer *mixer, QProgressBar *left, QProgressBar *right);
