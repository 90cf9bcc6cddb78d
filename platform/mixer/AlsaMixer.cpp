/*
 * Drives a sound card's volumes, switches and recording choice through ALSA's simple mixer. Rules
 * that depend on a lookup function alone turn a side, line and control into an element name and
 * the part of it to use; lookupOn feeds them with what an open handle has. The AlsaMixer methods
 * resolve that pair afresh on a call, find the element and pass it to readVolumes, writeVolumes or
 * a switch call. Reads first handle pending events, because the handle otherwise keeps showing old
 * values. Change watching runs on a second handle and its own thread, apart from the handle the
 * other methods use.
 */
#include "platform/mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace platform::mixer {

namespace {

// The lists of source lines and recording switches come out in this order. An entry needs a name
// in inputElement, because the loops below hand that name on as a string without a null check.
constexpr Line kInputs[] = {Line::CdAudio, Line::LineIn, Line::Microphone};

// Null marks a line that is not an input; alsaControlFor relies on that to refuse recording
// volumes for the speakers and the wave line.
const char *inputElement(Line line)
{
    switch (line) {
    case Line::CdAudio: return "CD";
    case Line::LineIn: return "Line";
    case Line::Microphone: return "Mic";
    default: return nullptr;
    }
}

bool has(const AlsaElementCaps &caps, AlsaUse use)
{
    switch (use) {
    case AlsaUse::PlaybackVolume: return caps.playbackVolume;
    case AlsaUse::PlaybackSwitch: return caps.playbackSwitch;
    case AlsaUse::CaptureVolume: return caps.captureVolume;
    case AlsaUse::CaptureSwitch: return caps.captureSwitch;
    }
    return false;
}

// An element that exists but lacks the wanted part counts as not there, so a card whose "Mic" has
// just a capture switch offers no capture volume.
std::optional<AlsaControl> offered(const AlsaElementLookup &lookup, const std::string &name, AlsaUse use)
{
    const std::optional<AlsaElementCaps> caps = lookup(name);
    if (caps && has(*caps, use))
        return AlsaControl{name, use};
    return std::nullopt;
}

// The element that carries a playback line.
std::string playbackElement(Line line, const AlsaElementLookup &lookup)
{
    switch (line) {
    case Line::Speakers: return "Master";
    // The test is for a playback volume whatever control is asked for. A "PCM" with a switch but
    // no volume therefore sends the wave line's mute to "Master" too, keeping volume and mute on
    // one element.
    case Line::Wave: return offered(lookup, "PCM", AlsaUse::PlaybackVolume) ? "PCM" : "Master";
    case Line::WaveIn: return "Capture";
    default: return inputElement(line);
    }
}

// Gives null when the card has no such element. Index 0 picks the first of several elements
// sharing a name. The id is allocated on this function's stack, so it must not leave it.
snd_mixer_elem_t *find(snd_mixer_t *handle, const std::string &name)
{
    snd_mixer_selem_id_t *id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name.c_str());
    return snd_mixer_find_selem(handle, id);
}

// The returned function holds the bare handle and asks it anew on each call, so it must not be
// used after the handle is closed.
AlsaElementLookup lookupOn(snd_mixer_t *handle)
{
    return [handle](const std::string &name) -> std::optional<AlsaElementCaps> {
        snd_mixer_elem_t *elem = find(handle, name);
        if (!elem)
            return std::nullopt;
        AlsaElementCaps caps;
        caps.playbackVolume = snd_mixer_selem_has_playback_volume(elem);
        caps.playbackSwitch = snd_mixer_selem_has_playback_switch(elem);
        caps.captureVolume = snd_mixer_selem_has_capture_volume(elem);
        caps.captureSwitch = snd_mixer_selem_has_capture_switch(elem);
        return caps;
    };
}

bool capture(AlsaUse use)
{
    return use == AlsaUse::CaptureVolume || use == AlsaUse::CaptureSwitch;
}

// ALSA keeps separate channel sets for the two directions, so an element can be stereo for
// playback and mono for capture.
bool hasChannel(snd_mixer_elem_t *elem, bool onCapture, snd_mixer_selem_channel_id_t channel)
{
    return onCapture ? snd_mixer_selem_has_capture_channel(elem, channel)
                     : snd_mixer_selem_has_playback_channel(elem, channel);
}

// The element's range mapped onto 0..0xFFFF, per channel: left and right,
// or its mono channel on both.
MixerResult readVolumes(snd_mixer_elem_t *elem, bool onCapture, ChannelVolumes &out)
{
    long low = 0, high = 0;
    if ((onCapture ? snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                   : snd_mixer_selem_get_playback_volume_range(elem, &low, &high))
        < 0)
        return MixerResult::DeviceError;
    const auto read = [&](snd_mixer_selem_channel_id_t channel, int &value) {
        long steps = 0;
        if (!hasChannel(elem, onCapture, channel)
            || (onCapture ? snd_mixer_selem_get_capture_volume(elem, channel, &steps)
                          : snd_mixer_selem_get_playback_volume(elem, channel, &steps))
                < 0)
            return false;
        // With a range of 0 to 87, step 40 gives 40 * 65535 / 87, rounded to 30131, which
        // writeVolumes turns back into step 40. Subtracting low matters for ranges that don't
        // start at 0, and a range without width reads as 0 instead of dividing by zero.
        value = high > low ? int(std::lround(double(steps - low) * 0xFFFF / double(high - low))) : 0;
        return true;
    };
    // ALSA gives the mono channel the same number as front left, so this read covers mono elements
    // as well; the right side then copies it.
    if (!read(SND_MIXER_SCHN_FRONT_LEFT, out.left))
        return MixerResult::DeviceError;
    if (!read(SND_MIXER_SCHN_FRONT_RIGHT, out.right))
        out.right = out.left;
    return MixerResult::Ok;
}

MixerResult writeVolumes(snd_mixer_elem_t *elem, bool onCapture, ChannelVolumes volumes)
{
    long low = 0, high = 0;
    if ((onCapture ? snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                   : snd_mixer_selem_get_playback_volume_range(elem, &low, &high))
        < 0)
        return MixerResult::DeviceError;
    // The inverse of the mapping in readVolumes. On coarse ranges nearby values share a step: with
    // 0 to 31, 0x8000 is set as step 16 and reads back as 33825.
    const auto steps = [&](int value) { return low + std::lround(double(value) * double(high - low) / 0xFFFF); };
    const auto setAll = [&](long value) {
        return onCapture ? snd_mixer_selem_set_capture_volume_all(elem, value)
                         : snd_mixer_selem_set_playback_volume_all(elem, value);
    };
    const auto set = [&](snd_mixer_selem_channel_id_t channel, long value) {
        return onCapture ? snd_mixer_selem_set_capture_volume(elem, channel, value)
                         : snd_mixer_selem_set_playback_volume(elem, channel, value);
    };
    // Channels beyond the front pair follow the louder side.
    if (setAll(steps(std::max(volumes.left, volumes.right))) < 0)
        return MixerResult::DeviceError;
    // This must come after setAll, which would otherwise overwrite the separate sides. Without a
    // right channel the louder value just set stays, so a mono element asked for 0 and 0xFFFF ends
    // at full volume.
    if (hasChannel(elem, onCapture, SND_MIXER_SCHN_FRONT_RIGHT)
        && (set(SND_MIXER_SCHN_FRONT_LEFT, steps(volumes.left)) < 0
            || set(SND_MIXER_SCHN_FRONT_RIGHT, steps(volumes.right)) < 0))
        return MixerResult::DeviceError;
    return MixerResult::Ok;
}

// Whether any channel's switch is on.
bool switchOn(snd_mixer_elem_t *elem, bool onCapture)
{
    // SND_MIXER_SCHN_LAST is itself a valid channel number, hence the inclusive bound.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        int value = 0;
        if (hasChannel(elem, onCapture, channel)
            && (onCapture ? snd_mixer_selem_get_capture_switch(elem, channel, &value)
                          : snd_mixer_selem_get_playback_switch(elem, channel, &value))
                == 0
            && value)
            return true;
    }
    return false;
}

// The caller owns the handle and closes it with snd_mixer_close; null means that a step failed and
// nothing is left open.
snd_mixer_t *openHandle(const std::string &card)
{
    snd_mixer_t *handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0)
        return nullptr;
    // The order counts: the card is attached, the simple element class registered, and then the
    // load fills in the elements that find looks up.
    if (snd_mixer_attach(handle, card.c_str()) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0
        || snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return nullptr;
    }
    return handle;
}

// Waits on a handle of its own for the card's events and reports each batch.
class AlsaWatch final : public MixerWatch {
public:
    // Takes over the handle and closes it on destruction. The thread starts in the body, once the
    // members that run uses are set. The callback runs on that thread, so it must not destroy the
    // watch, whose destructor waits for the thread.
    AlsaWatch(snd_mixer_t *handle, std::function<void()> changed)
        : m_handle(handle), m_stop(eventfd(0, EFD_CLOEXEC)), m_changed(std::move(changed))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~AlsaWatch() override
    {
        // An eventfd takes writes of eight bytes, and a nonzero count makes it readable, which
        // wakes the poll. The descriptor and the handle are closed after the join because the
        // thread uses both until then.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        m_thread.join();
        close(m_stop);
        snd_mixer_close(m_handle);
    }

private:
    void run()
    {
        const int count = snd_mixer_poll_descriptors_count(m_handle);
        // Slot 0 is the stop descriptor and ALSA's own follow, so a card with two descriptors
        // needs three slots. A negative count, an error, is taken as none.
        std::vector<pollfd> fds(std::size_t(std::max(count, 0)) + 1);
        fds[0] = {m_stop, POLLIN, 0};
        // If ALSA can't fill in its descriptors, the thread waits for the stop signal alone and
        // reports no changes.
        if (count > 0 && snd_mixer_poll_descriptors(m_handle, fds.data() + 1, unsigned(count)) < 0)
            fds.resize(1);
        for (;;) {
            // A poll cut short by a signal leaves nothing to look at, so the wait starts over.
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            // Checked before the card's events, so a stop that arrives together with a change ends
            // the thread without another callback.
            if (fds[0].revents)
                return;
            unsigned short events = 0;
            // ALSA translates the raw poll results, since the events on its descriptors need not
            // mean what plain poll flags say.
            snd_mixer_poll_descriptors_revents(m_handle, fds.data() + 1, unsigned(fds.size() - 1), &events);
            // The card can no longer be watched, for example after it was unplugged. The thread
            // ends without a callback, and the destructor can still join it.
            if (events & (POLLERR | POLLNVAL | POLLHUP))
                return;
            if (events & POLLIN) {
                // Reads the waiting events off the handle; left there, they would make the next
                // poll return at once, again and again.
                snd_mixer_handle_events(m_handle);
                m_changed();
            }
        }
    }

    snd_mixer_t *m_handle;
    int m_stop;
    std::function<void()> m_changed;
    std::thread m_thread;
};

} // namespace

std::optional<AlsaControl> alsaControlFor(Side side, Line line, Control control, const AlsaElementLookup &lookup)
{
    // Decided before the side is looked at, so WaveIn gives the same answer for playback and
    // recording, and has no control besides Volume.
    if (line == Line::WaveIn)
        return control == Control::Volume ? offered(lookup, "Capture", AlsaUse::CaptureVolume) : std::nullopt;
    switch (control) {
    case Control::Volume:
        // The null test comes first because offered needs a real name; Speakers and Wave have no
        // recording volume and end here.
        if (side == Side::Recording)
            return inputElement(line) ? offered(lookup, inputElement(line), AlsaUse::CaptureVolume) : std::nullopt;
        return offered(lookup, playbackElement(line, lookup), AlsaUse::PlaybackVolume);
    case Control::Mute:
        if (side == Side::Recording)
            return std::nullopt;
        return offered(lookup, playbackElement(line, lookup), AlsaUse::PlaybackSwitch);
    case Control::Bass:
    case Control::Treble:
        if (side == Side::Recording || line != Line::Speakers)
            return std::nullopt;
        return offered(lookup, control == Control::Bass ? "Bass" : "Treble", AlsaUse::PlaybackVolume);
    case Control::PeakMeter: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<Line> alsaSourceLines(Side side, const AlsaElementLookup &lookup)
{
    std::vector<Line> lines;
    if (side == Side::Playback) {
        // When the wave line falls back to "Master" it is left out, as it would merely repeat the
        // speakers' control.
        if (offered(lookup, "PCM", AlsaUse::PlaybackVolume))
            lines.push_back(Line::Wave);
        for (Line input : kInputs) {
            if (offered(lookup, inputElement(input), AlsaUse::PlaybackVolume))
                lines.push_back(input);
        }
        return lines;
    }
    for (Line input : kInputs) {
        // A line with a capture switch but no capture volume is still a source that can be chosen,
        // although doVolumes answers NoControl for it.
        if (offered(lookup, inputElement(input), AlsaUse::CaptureVolume)
            || offered(lookup, inputElement(input), AlsaUse::CaptureSwitch))
            lines.push_back(input);
    }
    return lines;
}

std::vector<Line> alsaRecordingSwitches(const AlsaElementLookup &lookup)
{
    std::vector<Line> lines;
    for (Line input : kInputs) {
        if (offered(lookup, inputElement(input), AlsaUse::CaptureSwitch))
            lines.push_back(input);
    }
    return lines;
}

// "plughw:1,0" becomes "hw:1" and "sysdefault:CARD=PCH" becomes "hw:PCH": the prefix goes, then
// all from the first comma, then "CARD=". Names with another prefix, such as "default", and names
// with no card after the prefix come back unchanged.
std::string alsaMixerName(const std::string &pcmName)
{
    for (const char *prefix : {"hw:", "plughw:", "sysdefault:", "dmix:", "front:"}) {
        const std::string p(prefix);
        if (pcmName.rfind(p, 0) != 0)
            continue;
        std::string card = pcmName.substr(p.size());
        card = card.substr(0, card.find(','));
        if (card.rfind("CARD=", 0) == 0)
            card = card.substr(5);
        return card.empty() ? pcmName : "hw:" + card;
    }
    return pcmName;
}

std::vector<std::string> alsaCardNames()
{
    std::vector<std::string> names;
    // Starting from -1 asks ALSA for the first card; it sets -1 again after the last one, which
    // ends the loop. Numbers may have gaps.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        names.push_back("hw:" + std::to_string(card));
    return names;
}

std::unique_ptr<AlsaMixer> AlsaMixer::open(const std::string &pcmName)
{
    const std::string card = alsaMixerName(pcmName);
    snd_mixer_t *handle = openHandle(card);
    return handle ? std::unique_ptr<AlsaMixer>(new AlsaMixer(handle, card)) : nullptr;
}

// Takes over the handle, which the destructor closes. The card name is kept so that doWatch can
// open the same card again.
AlsaMixer::AlsaMixer(snd_mixer_t *handle, std::string card) : m_handle(handle), m_card(std::move(card)) {}

AlsaMixer::~AlsaMixer()
{
    snd_mixer_close(m_handle);
}

bool AlsaMixer::doHasControl(Line line, Control control) const
{
    // No element stands for the meter, so it is tied to the wave line having a volume, be it on
    // "PCM" or "Master".
    if (control == Control::PeakMeter)
        return line == Line::Wave && alsaControlFor(Side::Playback, Line::Wave, Control::Volume, lookupOn(m_handle));
    return alsaControlFor(Side::Playback, line, control, lookupOn(m_handle)).has_value();
}

// The control must be one alsaControlFor finds, which excludes the peak meter, since the result is
// used without a check. Mute reads as 1 when no channel's switch is on; a volume is the louder of
// the two sides.
MixerResult AlsaMixer::doValue(Line line, Control control, int &out) const
{
    // Pick up changes other programs made since the last look.
    snd_mixer_handle_events(m_handle);
    const std::optional<AlsaControl> c = alsaControlFor(Side::Playback, line, control, lookupOn(m_handle));
    snd_mixer_elem_t *elem = find(m_handle, c->element);
    if (control == Control::Mute) {
        out = switchOn(elem, false) ? 0 : 1;
        return MixerResult::Ok;
    }
    ChannelVolumes both;
    const MixerResult result = readVolumes(elem, capture(c->use), both);
    out = std::max(both.left, both.right);
    return result;
}

// Has the same precondition as doValue. ALSA's switch is on when sound passes, so mute 1 is
// written as 0. A volume goes to both sides alike, which evens out any balance set through
// doSetVolumes.
MixerResult AlsaMixer::doSetValue(Line line, Control control, int value)
{
    const std::optional<AlsaControl> c = alsaControlFor(Side::Playback, line, control, lookupOn(m_handle));
    snd_mixer_elem_t *elem = find(m_handle, c->element);
    if (control == Control::Mute)
        return snd_mixer_selem_set_playback_switch_all(elem, value ? 0 : 1) < 0 ? MixerResult::DeviceError
                                                                              : MixerResult::Ok;
    return writeVolumes(elem, capture(c->use), {value, value});
}

std::vector<Line> AlsaMixer::doSourceLines(Side side) const
{
    return alsaSourceLines(side, lookupOn(m_handle));
}

MixerResult AlsaMixer::doVolumes(Side side, Line line, ChannelVolumes &out) const
{
    // Handled before the element is looked up, because events can also add or remove elements and
    // would make an earlier pointer stale.
    snd_mixer_handle_events(m_handle);
    const std::optional<AlsaControl> c = alsaControlFor(side, line, Control::Volume, lookupOn(m_handle));
    if (!c)
        return MixerResult::NoControl;
    return readVolumes(find(m_handle, c->element), capture(c->use), out);
}

MixerResult AlsaMixer::doSetVolumes(Side side, Line line, ChannelVolumes volumes)
{
    const std::optional<AlsaControl> c = alsaControlFor(side, line, Control::Volume, lookupOn(m_handle));
    if (!c)
        return MixerResult::NoControl;
    return writeVolumes(find(m_handle, c->element), capture(c->use), volumes);
}

std::unique_ptr<MixerWatch> AlsaMixer::doWatch(std::function<void()> changed)
{
    // A second handle keeps the watch thread off m_handle, which the other methods use without a
    // lock. The watch owns it and may outlive this mixer.
    snd_mixer_t *handle = openHandle(m_card);
    return handle ? std::make_unique<AlsaWatch>(handle, std::move(changed)) : nullptr;
}

// Null for a line that is no input or whose element lacks a capture switch; both recording source
// methods depend on this to skip such lines.
snd_mixer_elem_t *AlsaMixer::captureElement(Line line) const
{
    const std::vector<Line> switches = alsaRecordingSwitches(lookupOn(m_handle));
    if (std::find(switches.begin(), switches.end(), line) == switches.end())
        return nullptr;
    return find(m_handle, inputElement(line));
}

MixerResult AlsaMixer::doRecordingSource(Line &out) const
{
    snd_mixer_handle_events(m_handle);
    bool any = false;
    for (Line line : {Line::CdAudio, Line::LineIn, Line::Microphone}) {
        snd_mixer_elem_t *elem = captureElement(line);
        if (!elem)
            continue;
        any = true;
        int on = 0;
        // The front left switch speaks for the whole element. If several are on, the first in list
        // order wins: with "CD" and "Mic" both on, CdAudio is reported.
        if (snd_mixer_selem_get_capture_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) == 0 && on) {
            out = line;
            return MixerResult::Ok;
        }
    }
    // Switches that are all off choose nothing the system can name.
    return any ? MixerResult::DeviceError : MixerResult::NoControl;
}

MixerResult AlsaMixer::doSetRecordingSource(Line line)
{
    snd_mixer_elem_t *chosen = captureElement(line);
    if (!chosen)
        return MixerResult::NoControl;
    // Cards whose switches exclude each other turn the others off by
    // themselves; the rest are turned off here.
    for (Line other : {Line::CdAudio, Line::LineIn, Line::Microphone}) {
        // Failures to turn another line off are ignored; the result depends on switching the
        // chosen one on, which comes last.
        snd_mixer_elem_t *elem = captureElement(other);
        if (elem && elem != chosen && !snd_mixer_selem_has_capture_switch_exclusive(elem))
            (void)snd_mixer_selem_set_capture_switch_all(elem, 0);
    }
    return snd_mixer_selem_set_capture_switch_all(chosen, 1) < 0 ? MixerResult::DeviceError : MixerResult::Ok;
}

} // namespace platform::mixer
