#include "platform/mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace platform::mixer {

namespace {

snd_mixer_elem_t *find(snd_mixer_t *handle, const char *name)
{
    snd_mixer_selem_id_t *id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name);
    return snd_mixer_find_selem(handle, id);
}

snd_mixer_elem_t *withVolume(snd_mixer_elem_t *elem)
{
    return elem && snd_mixer_selem_has_playback_volume(elem) ? elem : nullptr;
}

} // namespace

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

std::unique_ptr<AlsaMixer> AlsaMixer::open(const std::string &pcmName)
{
    snd_mixer_t *handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0)
        return nullptr;
    if (snd_mixer_attach(handle, alsaMixerName(pcmName).c_str()) < 0
        || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 || snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return nullptr;
    }
    return std::unique_ptr<AlsaMixer>(new AlsaMixer(handle));
}

AlsaMixer::AlsaMixer(snd_mixer_t *handle) : m_handle(handle) {}

AlsaMixer::~AlsaMixer()
{
    snd_mixer_close(m_handle);
}

snd_mixer_elem_t *AlsaMixer::element(Line line, Control control) const
{
    if (control == Control::Bass || control == Control::Treble) {
        if (line != Line::Speakers)
            return nullptr;
        return withVolume(find(m_handle, control == Control::Bass ? "Bass" : "Treble"));
    }
    switch (line) {
    case Line::Speakers: return find(m_handle, "Master");
    case Line::Wave: {
        snd_mixer_elem_t *pcm = find(m_handle, "PCM");
        return pcm && snd_mixer_selem_has_playback_volume(pcm) ? pcm : find(m_handle, "Master");
    }
    case Line::CdAudio: return find(m_handle, "CD");
    case Line::LineIn: return find(m_handle, "Line");
    case Line::Microphone: return find(m_handle, "Mic");
    }
    return nullptr;
}

bool AlsaMixer::doHasControl(Line line, Control control) const
{
    if (control == Control::PeakMeter)
        return line == Line::Wave && element(Line::Wave, Control::Volume) != nullptr;
    snd_mixer_elem_t *elem = element(line, control);
    if (!elem)
        return false;
    if (control == Control::Mute)
        return snd_mixer_selem_has_playback_switch(elem);
    return snd_mixer_selem_has_playback_volume(elem);
}

MixerResult AlsaMixer::doValue(Line line, Control control, int &out) const
{
    // Pick up changes other programs made since the last look.
    snd_mixer_handle_events(m_handle);
    snd_mixer_elem_t *elem = element(line, control);
    if (control == Control::Mute) {
        int on = 0;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            int value = 0;
            if (snd_mixer_selem_has_playback_channel(elem, channel)
                && snd_mixer_selem_get_playback_switch(elem, channel, &value) == 0 && value)
                on = 1;
        }
        out = on ? 0 : 1;
        return MixerResult::Ok;
    }
    long low = 0, high = 0;
    if (snd_mixer_selem_get_playback_volume_range(elem, &low, &high) < 0)
        return MixerResult::DeviceError;
    long best = low;
    bool any = false;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        long value = 0;
        if (snd_mixer_selem_has_playback_channel(elem, channel)
            && snd_mixer_selem_get_playback_volume(elem, channel, &value) == 0) {
            best = any ? std::max(best, value) : value;
            any = true;
        }
    }
    if (!any)
        return MixerResult::DeviceError;
    out = high > low ? int(std::lround(double(best - low) * 0xFFFF / double(high - low))) : 0;
    return MixerResult::Ok;
}

MixerResult AlsaMixer::doSetValue(Line line, Control control, int value)
{
    snd_mixer_elem_t *elem = element(line, control);
    if (control == Control::Mute)
        return snd_mixer_selem_set_playback_switch_all(elem, value ? 0 : 1) < 0 ? MixerResult::DeviceError
                                                                              : MixerResult::Ok;
    long low = 0, high = 0;
    if (snd_mixer_selem_get_playback_volume_range(elem, &low, &high) < 0)
        return MixerResult::DeviceError;
    const long steps = low + std::lround(double(value) * double(high - low) / 0xFFFF);
    return snd_mixer_selem_set_playback_volume_all(elem, steps) < 0 ? MixerResult::DeviceError : MixerResult::Ok;
}

snd_mixer_elem_t *AlsaMixer::captureElement(Line line) const
{
    const char *name = line == Line::CdAudio ? "CD" : line == Line::LineIn ? "Line" : line == Line::Microphone ? "Mic"
                                                                                                              : nullptr;
    snd_mixer_elem_t *elem = name ? find(m_handle, name) : nullptr;
    return elem && snd_mixer_selem_has_capture_switch(elem) ? elem : nullptr;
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
        snd_mixer_elem_t *elem = captureElement(other);
        if (elem && elem != chosen && !snd_mixer_selem_has_capture_switch_exclusive(elem))
            (void)snd_mixer_selem_set_capture_switch_all(elem, 0);
    }
    return snd_mixer_selem_set_capture_switch_all(chosen, 1) < 0 ? MixerResult::DeviceError : MixerResult::Ok;
}

} // namespace platform::mixer
