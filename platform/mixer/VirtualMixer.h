#pragma once

#include "platform/mixer/Mixer.h"

namespace platform::mixer {

// The virtual card's mixer: every line of the card has a volume per
// channel and a mute, the speakers also bass and treble (while the card has
// tone controls), the wave line a peak meter. Its playback sources are the
// wave, CD, line-in and microphone lines; its recording sources the last
// three, whose one volume serves both sides; wave-in's line has the
// recording level. The values live in the card, so every VirtualMixer of
// the process sees the same, and a change through any of them, or through
// the card itself, reaches every watching mixer.
class VirtualMixer final : public Mixer {
public:
    const char *backendName() const override { return "virtual"; }

protected:
    bool doHasControl(Line line, Control control) const override;
    MixerResult doValue(Line line, Control control, int &out) const override;
    MixerResult doSetValue(Line line, Control control, int value) override;
    std::vector<Line> doSourceLines(Side side) const override;
    MixerResult doVolumes(Side side, Line line, ChannelVolumes &out) const override;
    MixerResult doSetVolumes(Side side, Line line, ChannelVolumes volumes) override;
    std::unique_ptr<MixerWatch> doWatch(std::function<void()> changed) override;
    wave::PeakLevels doPeaks(Line line) override;
    MixerResult doRecordingSource(Line &out) const override;
    MixerResult doSetRecordingSource(Line line) override;
};

} // namespace platform::mixer
