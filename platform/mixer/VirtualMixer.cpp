/*
 * Maps the mixer's hooks onto the process-wide virtual card, keeping no values of its own. Lines
 * translate by a plain cast between two enumerations, except wave-in's line, which has no
 * counterpart there and goes to the card's recording level. The hooks lean on the checks made in
 * Mixer, such as the 16-bit range, before they narrow or cast. Change notices come from a listener
 * registered with the card for as long as the watch object lives.
 */
#include "platform/mixer/VirtualMixer.h"

#include "platform/wave/VirtualCard.h"

#include <algorithm>

namespace platform::mixer {

namespace {

namespace card = wave::virtualcard;

// The card's lines are the mixer's first five, in the same order; wave-in's
// line is the card's recording level.
card::Line cardLine(Line line)
{
    // Holds only while both enumerations keep the same order, and never for WaveIn, which callers
    // must branch off or have refused beforehand.
    return static_cast<card::Line>(line);
}

bool isInput(Line line)
{
    return line == Line::CdAudio || line == Line::LineIn || line == Line::Microphone;
}

// Whether a side has the line: the master of its side or one of its sources.
bool onSide(Side side, Line line)
{
    // Speakers is refused on the recording side and WaveIn on the playback side; the three inputs
    // pass on both.
    if (side == Side::Playback)
        return line != Line::WaveIn;
    return line == Line::WaveIn || isInput(line);
}

card::ChannelVolumes levels(Line line)
{
    return line == Line::WaveIn ? card::recordingLevel() : card::channelVolumes(cardLine(line));
}

class CardWatch final : public MixerWatch {
public:
    // The id the card hands back is the one key for removing the listener again, so the object
    // must outlive the need for notices.
    explicit CardWatch(std::function<void()> changed) : m_id(card::addMixerListener(std::move(changed))) {}
    ~CardWatch() override { card::removeMixerListener(m_id); }

private:
    int m_id;
};

} // namespace

bool VirtualMixer::doHasControl(Line line, Control control) const
{
    switch (control) {
    case Control::Volume:
        return true;
    case Control::Mute:
        return line != Line::WaveIn;
    case Control::Bass:
    case Control::Treble:
        // The card is asked each time, so the answer follows its tone controls being switched on
        // or off.
        return line == Line::Speakers && card::toneControls();
    case Control::PeakMeter:
        return line == Line::Wave;
    }
    return false;
}

MixerResult VirtualMixer::doValue(Line line, Control control, int &out) const
{
    switch (control) {
    case Control::Volume: {
        const card::ChannelVolumes both = levels(line);
        // One number stands for both channels: left 100 and right 200 read as 200.
        out = std::max(both.left, both.right);
        break;
    }
    case Control::Mute: out = card::lineState(cardLine(line)).mute ? 1 : 0; break;
    case Control::Bass: out = card::bass(); break;
    case Control::Treble: out = card::treble(); break;
    case Control::PeakMeter: return MixerResult::NoControl;
    }
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doSetValue(Line line, Control control, int value)
{
    // Loses nothing, since setValue let through only 0 to 0xFFFF, or 0 and 1 for Mute.
    const auto v = std::uint16_t(value);
    switch (control) {
    case Control::Volume:
        if (line == Line::WaveIn)
            card::setRecordingLevel({v, v});
        else
            card::setLineVolume(cardLine(line), v);
        break;
    case Control::Mute: card::setLineMute(cardLine(line), value != 0); break;
    case Control::Bass: card::setBass(v); break;
    case Control::Treble: card::setTreble(v); break;
    case Control::PeakMeter: return MixerResult::NoControl;
    }
    return MixerResult::Ok;
}

std::vector<Line> VirtualMixer::doSourceLines(Side side) const
{
    if (side == Side::Playback)
        return {Line::Wave, Line::CdAudio, Line::LineIn, Line::Microphone};
    return {Line::CdAudio, Line::LineIn, Line::Microphone};
}

MixerResult VirtualMixer::doVolumes(Side side, Line line, ChannelVolumes &out) const
{
    if (!onSide(side, line))
        return MixerResult::NoControl;
    const card::ChannelVolumes both = levels(line);
    out = {both.left, both.right};
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doSetVolumes(Side side, Line line, ChannelVolumes volumes)
{
    if (!onSide(side, line))
        return MixerResult::NoControl;
    // Also range-checked by the caller, Mixer::setVolumes, so the narrowing keeps both values.
    const card::ChannelVolumes both{std::uint16_t(volumes.left), std::uint16_t(volumes.right)};
    if (line == Line::WaveIn)
        card::setRecordingLevel(both);
    else
        card::setChannelVolumes(cardLine(line), both);
    return MixerResult::Ok;
}

std::unique_ptr<MixerWatch> VirtualMixer::doWatch(std::function<void()> changed)
{
    return std::make_unique<CardWatch>(std::move(changed));
}

wave::PeakLevels VirtualMixer::doPeaks(Line)
{
    return card::takeWavePeaks();
}

MixerResult VirtualMixer::doRecordingSource(Line &out) const
{
    // The way back through the same cast, so it rests on the shared order of the enumerations too.
    out = static_cast<Line>(card::recordingSource());
    return MixerResult::Ok;
}

MixerResult VirtualMixer::doSetRecordingSource(Line line)
{
    card::setRecordingSource(cardLine(line));
    return MixerResult::Ok;
}

} // namespace platform::mixer
