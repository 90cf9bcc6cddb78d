/*
 * Moves levels between the sound mixer and the panel's widgets. Loading scales a mixer value of 0
 * to 0xFFFF to the slider's range, storing scales it back, and the peak levels go to the meters
 * unscaled.
 */
#include "dialogs/MixerSliders.h"

#include "platform/mixer/Mixer.h"

#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>

#include <cstdint>
#include <tuple>

using platform::mixer::Control;
using platform::mixer::Line;
using platform::mixer::MixerResult;

void LoadMixerSliders(const platform::mixer::Mixer &mixer, QAbstractSlider *volume, QAbstractSlider *bass,
                      QAbstractSlider *treble)
{
    const std::tuple<QAbstractSlider *, Line, Control> sliders[] = {
        {volume, Line::Wave, Control::Volume},
        {bass, Line::Speakers, Control::Bass},
        {treble, Line::Speakers, Control::Treble},
    };
    for (auto [s, line, control] : sliders) {
        int value = 0;
        const bool present = mixer.value(line, control, value) == MixerResult::Ok;
        s->setEnabled(present);
        if (present && !s->isSliderDown()) {
            // The slider's valueChanged stays silent here; a handler that stores the value would
            // otherwise write the rounded one back to the mixer.
            const QSignalBlocker quiet(s);
            // Adding 0x7FFF rounds to the nearest step: with a maximum of 100, step 50 is stored
            // as 32767, which loads as 50 again, where plain division would give 49.
            s->setValue(int((int64_t(value) * s->maximum() + 0x7FFF) / 0xFFFF));
        }
    }
}

void StoreMixerSlider(platform::mixer::Mixer &mixer, const QAbstractSlider *slider, const QAbstractSlider *volume,
                      const QAbstractSlider *bass)
{
    const bool isVolume = slider == volume;
    const Control control = isVolume ? Control::Volume : (slider == bass ? Control::Bass : Control::Treble);
    (void)mixer.setValue(isVolume ? Line::Wave : Line::Speakers, control,
                         int(int64_t(slider->value()) * 0xFFFF / slider->maximum()));
}

void ShowPeakLevels(platform::mixer::Mixer *mixer, QProgressBar *left, QProgressBar *right)
{
    platform::wave::PeakLevels levels;
    if (!mixer || mixer->peaks(Line::Wave, levels) != MixerResult::Ok)
        levels = {};
    left->setValue(levels.left);
    right->setValue(levels.right);
}
