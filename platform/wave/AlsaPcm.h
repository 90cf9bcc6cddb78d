#pragma once

// Opening an ALSA PCM the way both wave-out and wave-in use one:
// non-blocking, interleaved, in the format asked for, with ALSA's own
// error printing silenced.

#include "platform/wave/WaveDevice.h"

#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace platform::wave {

enum class PcmStream { Playback, Capture };

// Whether `device` opens for `stream` now; it is closed again at once.
// Any thread.
bool alsaPcmOpens(const std::string &device, PcmStream stream);

// Which of `formats` `device` takes for `stream`, asked of its hardware
// parameters without setting it up (with the resampling openAlsaPcm
// allows); empty when the device does not open. Any thread.
std::vector<bool> alsaPcmTakes(const std::string &device, PcmStream stream, const std::vector<WaveFormat> &formats);

// Opens `device` for `stream` and sets it up for `format` with 200 ms of
// latency. Ok: `pcm` holds the open device, the caller closes it.
// NoDevice (it does not open) or BadFormat (it refuses the format):
// `pcm` is null.
WaveResult openAlsaPcm(const std::string &device, PcmStream stream, const WaveFormat &format, snd_pcm_t *&pcm);

} // namespace platform::wave
