#pragma once

#include "platform/mixer/Mixer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

namespace platform::mixer {

// The ALSA simple mixer of the card behind a PCM name. The wave line is
// the "PCM" element, else "Master"; the speakers "Master", with "Bass"
// and "Treble"; then "CD", "Line" and "Mic", whose capture side makes the
// recording sources (their capture switches choose the one recorded);
// wave-in's line is "Capture". Only what the elements offer exists; the
// wave line's peak meter measures this process's wave-outs.
class AlsaMixer final : public Mixer {
public:
    // Null when the card's mixer cannot be opened.
    static std::unique_ptr<AlsaMixer> open(const std::string &pcmName);
    ~AlsaMixer() override;
    const char *backendName() const override { return "alsa"; }

protected:
    bool doHasControl(Line line, Control control) const override;
    MixerResult doValue(Line line, Control control, int &out) const override;
    MixerResult doSetValue(Line line, Control control, int value) override;
    std::vector<Line> doSourceLines(Side side) const override;
    MixerResult doVolumes(Side side, Line line, ChannelVolumes &out) const override;
    MixerResult doSetVolumes(Side side, Line line, ChannelVolumes volumes) override;
    // Another handle on the same card, on a thread of its own, waits for
    // the card's change events.
    std::unique_ptr<MixerWatch> doWatch(std::function<void()> changed) override;
    MixerResult doRecordingSource(Line &out) const override;
    MixerResult doSetRecordingSource(Line line) override;

private:
    AlsaMixer(snd_mixer_t *handle, std::string card);
    // The recordable line's element when it has a capture switch.
    snd_mixer_elem_t *captureElement(Line line) const;
    snd_mixer_t *m_handle;
    std::string m_card;
};

// The control (card) name a PCM name's mixer is found under: "hw:N" for
// "hw:N,D", "plughw:N" and the like, the name itself otherwise.
std::string alsaMixerName(const std::string &pcmName);
// The cards there are, as "hw:N".
std::vector<std::string> alsaCardNames();

// How the lines and controls map onto a card's simple elements, apart from
// any card, so the rules can be checked on made-up element sets.
struct AlsaElementCaps {
    bool playbackVolume = false;
    bool playbackSwitch = false;
    bool captureVolume = false;
    bool captureSwitch = false;
};
// What a card has under a name; nothing for an element it lacks.
using AlsaElementLookup = std::function<std::optional<AlsaElementCaps>(const std::string &name)>;
enum class AlsaUse { PlaybackVolume, PlaybackSwitch, CaptureVolume, CaptureSwitch };
struct AlsaControl {
    std::string element;
    AlsaUse use = AlsaUse::PlaybackVolume;
    bool operator==(const AlsaControl &) const = default;
};
// The element and its part that a control of a line on a side reads and
// sets (Volume and Mute; Bass and Treble on the playback master). Volume on
// WaveIn is the capture level whatever the side. Nothing when the card
// lacks it.
std::optional<AlsaControl> alsaControlFor(Side side, Line line, Control control, const AlsaElementLookup &lookup);
// The source lines of a side: on playback the wave line (only with a
// "PCM" element of its own) and the inputs with a playback volume; on
// recording the inputs with a capture volume or switch.
std::vector<Line> alsaSourceLines(Side side, const AlsaElementLookup &lookup);
// The inputs whose capture switch chooses the recording source.
std::vector<Line> alsaRecordingSwitches(const AlsaElementLookup &lookup);

} // namespace platform::mixer
