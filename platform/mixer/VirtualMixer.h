#pragma once

#include "platform/mixer/Mixer.h"

namespace platform::mixer {

// The virtual card's mixer: every line has a volume and a mute, the
// speakers also bass and treble, the wave line a peak meter. The values
// live in the card, so every VirtualMixer of the process sees the same.
class VirtualMixer final : public Mixer {
public:
    const char *backendName() const override { return "virtual"; }

protected:
    bool doHasControl(Line line, Control control) const override;
    MixerResult doValue(Line line, Control control, int &out) const override;
    MixerResult doSetValue(Line line, Control control, int value) override;
    MixerResult doRecordingSource(Line &out) const override;
    MixerResult doSetRecordingSource(Line line) override;
    wave::PeakLevels doPeaks(Line line) override;
};

} // namespace platform::mixer
