#include "platform/mixer/VirtualMixer.h"

#include "platform/wave/VirtualCard.h"

namespace platform::mixer {

namespace {

namespace card = wave::virtualcard;

// The mixer's lines and the card's are listed in the same order.
card::Line cardLine(Line line)
{
    return static_cast<card::Line>(line);
}

} // namespace

bool VirtualMixer::doHasControl(Line line, Control control) const
{
    switch (control) {
    case Control::Volume:
    case Control::Mute:
        return true;
    case Control::Bass:
    case Control::Treble:
        return line == Line::Speakers;
    case Control::PeakMeter:
        return line == Line::Wave;
    }
    return false;
}

MixerResult VirtualMixer::doValue(Line line, Control control, int &out) const
{
    switch (control) {
    case Control::Volume: out = card::lineState(cardLine(line)).volume; break;
    case Control::Mute: out = card::lineState(cardLine(line)).mute ? 1 : 0; break;
    case Control::Bass: out = card::bass(); break;
    case Control::Treble: out = card::treble(); break;
    case Control::PeakMeter: return MixerResult::NoControl;
    }
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doSetValue(Line line, Control control, int value)
{
    switch (control) {
    case Control::Volume: card::setLineVolume(cardLine(line), std::uint16_t(value)); break;
    case Control::Mute: card::setLineMute(cardLine(line), value != 0); break;
    case Control::Bass: card::setBass(std::uint16_t(value)); break;
    case Control::Treble: card::setTreble(std::uint16_t(value)); break;
    case Control::PeakMeter: return MixerResult::NoControl;
    }
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doRecordingSource(Line &out) const
{
    out = static_cast<Line>(card::recordingSource());
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doSetRecordingSource(Line line)
{
    if (line != Line::CdAudio && line != Line::LineIn && line != Line::Microphone)
        return MixerResult::BadValue;
    card::setRecordingSource(cardLine(line));
    return MixerResult::Ok;
}

wave::PeakLevels VirtualMixer::doPeaks(Line)
{
    return card::takeWavePeaks();
}

} // namespace platform::mixer
