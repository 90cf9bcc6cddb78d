#pragma once

// The sound card's mixer as the player's sliders and meters see it: a few
// lines, each with the controls the card really has. Two back ends: the
// ALSA simple mixer of the wave-out device's card, and the virtual card's
// mixer (TUNEMILL_AUDIO=virtual, or when wave-out plays on the virtual
// device). create() is the only place that picks one. A control the card
// lacks is absent: hasControl says false and the calls return NoControl.

#include "platform/wave/WaveOut.h"

#include <memory>

namespace platform::mixer {

// Speakers is the output line (bass and treble sit there when the card has
// them); Wave is wave-out's line (its volume is the player's volume
// slider). CdAudio, LineIn and Microphone are for the sound control window.
enum class Line { Speakers, Wave, CdAudio, LineIn, Microphone };

// Volume, Bass and Treble run from 0 to 0xFFFF (the card's own steps are
// mapped onto that range, so a value read back may differ from the value
// set by less than one step); Mute is 0 or 1. PeakMeter is read with
// peaks() only.
enum class Control { Volume, Mute, Bass, Treble, PeakMeter };

enum class MixerResult {
    Ok,
    NoDevice,  // no mixer at all (every call says so)
    NoControl, // the line has no such control on this card
    BadValue,  // out of range
    DeviceError
};

const char *describe(MixerResult result);

class Mixer {
public:
    // The mixer of the card wave-out plays on; never null. Without a card
    // mixer (ALSA gives none) the result is a mixer whose every control is
    // absent, so the sliders show nothing rather than something made up.
    static std::unique_ptr<Mixer> create();
    virtual ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // "alsa", "virtual" or "none".
    virtual const char *backendName() const = 0;

    // Whether the line has the control. Any thread that owns the mixer.
    bool hasControl(Line line, Control control) const;
    // Reads a control's value (one value for all channels: the highest).
    [[nodiscard]] MixerResult value(Line line, Control control, int &out) const;
    // Sets a control on all its channels.
    [[nodiscard]] MixerResult setValue(Line line, Control control, int value);
    // The source wave-in records (CdAudio, LineIn or Microphone). NoControl
    // when the card has no way to choose one.
    [[nodiscard]] MixerResult recordingSource(Line &out) const;
    // Chooses the source wave-in records; BadValue for a line that is not
    // a recording source of this card.
    [[nodiscard]] MixerResult setRecordingSource(Line line);
    // The line's peak levels since the previous call (Wave only: what
    // wave-out delivered; for the 25 ms meters).
    [[nodiscard]] MixerResult peaks(Line line, wave::PeakLevels &out);

protected:
    Mixer() = default;
    // False for a mixer that stands for none at all: every call then
    // reports NoDevice.
    virtual bool doHasDevice() const { return true; }
    virtual bool doHasControl(Line line, Control control) const = 0;
    // Called only for controls doHasControl reports and values in range.
    virtual MixerResult doValue(Line line, Control control, int &out) const = 0;
    virtual MixerResult doSetValue(Line line, Control control, int value) = 0;
    // By default the card has no recording source to choose.
    virtual MixerResult doRecordingSource(Line &) const { return MixerResult::NoControl; }
    virtual MixerResult doSetRecordingSource(Line) { return MixerResult::NoControl; }
    // Called only for lines with a peak meter. By default, what this
    // process's wave-outs delivered.
    virtual wave::PeakLevels doPeaks(Line line);
};

} // namespace platform::mixer
