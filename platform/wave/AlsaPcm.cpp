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

WaveResult openAlsaPcm(const std::string &device, PcmStream stream, const WaveFormat &format, snd_pcm_t *&pcm)
{
    silenceAlsa();
    if (snd_pcm_open(&pcm, device.c_str(), alsaStream(stream), SND_PCM_NONBLOCK) < 0) {
        pcm = nullptr;
        return WaveResult::NoDevice;
    }
    const snd_pcm_format_t sampleFormat = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                           unsigned(format.sampleRate), 1, LatencyUs) < 0) {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return WaveResult::BadFormat;
    }
    return WaveResult::Ok;
}

} // namespace platform::wave
