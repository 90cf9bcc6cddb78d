#include "platform/wave/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace platform::wave {

namespace {

// How far ahead of the device the threads write, or how much it buffers
// for them when recording.
constexpr unsigned LatencyUs = 200000;

void quietAlsaError(const char *, int, const char *, int, const char *, ...) {}

// ALSA reports to stderr by default; a machine without a card would print
// on every probe. Results are looked at instead.
void silenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsaError); });
}

snd_pcm_stream_t alsaStream(PcmStream stream)
{
    return stream == PcmStream::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

snd_pcm_format_t sampleFormatOf(const WaveFormat &format)
{
    return format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

} // namespace

bool alsaPcmOpens(const std::string &device, PcmStream stream)
{
    silenceAlsa();
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), alsaStream(stream), SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

std::vector<bool> alsaPcmTakes(const std::string &device, PcmStream stream, const std::vector<WaveFormat> &formats)
{
    silenceAlsa();
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), alsaStream(stream), SND_PCM_NONBLOCK) < 0)
        return {};
    snd_pcm_hw_params_t *any = nullptr;
    snd_pcm_hw_params_t *params = nullptr;
    std::vector<bool> takes(formats.size(), false);
    if (snd_pcm_hw_params_malloc(&any) == 0 && snd_pcm_hw_params_malloc(&params) == 0
        && snd_pcm_hw_params_any(pcm, any) >= 0) {
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const WaveFormat &f = formats[i];
            if (!f.isValid())
                continue;
            // Each setting narrows what the device offers; a refusal at any
            // step means it cannot take the whole format.
            snd_pcm_hw_params_copy(params, any);
            takes[i] = snd_pcm_hw_params_set_rate_resample(pcm, params, 1) == 0
                       && snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) == 0
                       && snd_pcm_hw_params_set_format(pcm, params, sampleFormatOf(f)) == 0
                       && snd_pcm_hw_params_set_channels(pcm, params, unsigned(f.channels)) == 0
                       && snd_pcm_hw_params_set_rate(pcm, params, unsigned(f.sampleRate), 0) == 0;
        }
    }
    snd_pcm_hw_params_free(params);
    snd_pcm_hw_params_free(any);
    snd_pcm_close(pcm);
    return takes;
}

WaveResult openAlsaPcm(const std::string &device, PcmStream stream, const WaveFormat &format, snd_pcm_t *&pcm)
{
    silenceAlsa();
    if (snd_pcm_open(&pcm, device.c_str(), alsaStream(stream), SND_PCM_NONBLOCK) < 0) {
        pcm = nullptr;
        return WaveResult::NoDevice;
    }
    if (snd_pcm_set_params(pcm, sampleFormatOf(format), SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                           unsigned(format.sampleRate), 1, LatencyUs) < 0) {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return WaveResult::BadFormat;
    }
    return WaveResult::Ok;
}

} // namespace platform::wave
