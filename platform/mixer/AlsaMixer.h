#pragma once

#include "platform/mixer/Mixer.h"

#include <memory>
#include <string>

typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

namespace platform::mixer {

// The ALSA simple mixer of the card behind a PCM name. The wave line is
// the "PCM" element, else "Master"; the speakers "Master", with "Bass"
// and "Treble"; then "CD", "Line" and "Mic", whose capture switches
// choose the recording source. Only what the elements offer exists; the wave line's peak meter measures this process's wave-outs.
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
    MixerResult doRecordingSource(Line &out) const override;
    MixerResult doSetRecordingSource(Line line) override;

private:
    // The recordable line's element when it has a capture switch.
    snd_mixer_elem_t *captureElement(Line line) const;
    explicit AlsaMixer(snd_mixer_t *handle);
    snd_mixer_elem_t *element(Line line, Control control) const;
    snd_mixer_t *m_handle;
};

// The control (card) name a PCM name's mixer is found under: "hw:N" for
// "hw:N,D", "plughw:N" and the like, the name itself otherwise.
std::string alsaMixerName(const std::string &pcmName);

} // namespace platform::mixer
