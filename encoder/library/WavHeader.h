#pragma once

#include "platform/engines/encoder/EncoderEngine.h"

#include <cstdio>

namespace quillon {

// Reads a WAV header from the start of `file`: "RIFF", its size, "WAVE",
// then the chunks, in any order, until the first "fmt " and the first
// "data" have both been seen, each chunk with the pad byte behind an odd
// size, or, when that does not find both, without pad bytes, as some
// writers leave them out.
// On success the record is valid and the file stands at the data chunk's
// size field; otherwise the record is all zeros.
// The format tag is not examined: any format is read as PCM.
PcmFormat readWavHeader(std::FILE *file);

} // namespace quillon
