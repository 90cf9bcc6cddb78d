#pragma once

#include "platform/engines/encoder/EncoderEngine.h"

#include <cstdio>

namespace quillon {

// Reads a WAV header from the start of `file`: "RIFF", its size, "WAVEfmt "
// (the format chunk must come first), the format, then chunks up to "data",
// each with the pad byte behind an odd size, or, when that finds no "data",
// without pad bytes, as some writers leave them out.
// On success the record is valid and the file stands at the data chunk's
// size field; otherwise the record is all zeros apart from what was read.
// The format tag is not examined: any format is read as PCM.
PcmFormat readWavHeader(std::FILE *file);

} // namespace quillon
