#include "platform/mixer/Mixer.h"

#include "platform/base/Environment.h"
#include "platform/mixer/AlsaMixer.h"
#include "platform/mixer/VirtualMixer.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/WaveOut.h"

namespace platform::mixer {

namespace {

// The mixer of a card that has none: nothing to show, nothing made up.
class NoMixer final : public Mixer {
public:
    const char *backendName() const override { return "none"; }

protected:
    bool doHasDevice() const override { return false; }
    bool doHasControl(Line, Control) const override { return false; }
    MixerResult doValue(Line, Control, int &) const override { return MixerResult::NoDevice; }
    MixerResult doSetValue(Line, Control, int) override { return MixerResult::NoDevice; }
};

bool inRange(Control control, int value)
{
    if (control == Control::Mute)
        return value == 0 || value == 1;
    return value >= 0 && value <= 0xFFFF;
}

} // namespace

const char *describe(MixerResult result)
{
    switch (result) {
    case MixerResult::Ok: return "ok";
    case MixerResult::NoDevice: return "no mixer";
    case MixerResult::NoControl: return "no such control";
    case MixerResult::BadValue: return "value out of range";
    case MixerResult::DeviceError: return "mixer error";
    }
    return "unknown";
}

std::unique_ptr<Mixer> Mixer::create()
{
    // The mixer follows wave-out: the virtual card wherever wave-out
    // would play on it.
    if (env::virtualAudio() || !wave::alsaOutputOpens())
        return std::make_unique<VirtualMixer>();
    if (std::unique_ptr<Mixer> alsa = AlsaMixer::open(env::alsaDevice()))
        return alsa;
    return std::make_unique<NoMixer>();
}

Mixer::~Mixer() = default;

bool Mixer::hasControl(Line line, Control control) const
{
    return doHasDevice() && doHasControl(line, control);
}

MixerResult Mixer::value(Line line, Control control, int &out) const
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (control == Control::PeakMeter || !doHasControl(line, control))
        return MixerResult::NoControl;
    return doValue(line, control, out);
}

MixerResult Mixer::setValue(Line line, Control control, int value)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (control == Control::PeakMeter || !doHasControl(line, control))
        return MixerResult::NoControl;
    if (!inRange(control, value))
        return MixerResult::BadValue;
    return doSetValue(line, control, value);
}

MixerResult Mixer::recordingSource(Line &out) const
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    return doRecordingSource(out);
}

MixerResult Mixer::setRecordingSource(Line line)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    return doSetRecordingSource(line);
}

MixerResult Mixer::peaks(Line line, wave::PeakLevels &out)
{
    if (!doHasDevice())
        return MixerResult::NoDevice;
    if (!doHasControl(line, Control::PeakMeter))
        return MixerResult::NoControl;
    out = doPeaks(line);
    return MixerResult::Ok;
}

wave::PeakLevels Mixer::doPeaks(Line)
{
    return wave::takeOutputPeaks();
}

} // namespace platform::mixer
