#include "encoder/library/WavHeader.h"

#include <cstring>

namespace quillon {

namespace {

bool readBytes(std::FILE *file, void *into, size_t n)
{
    return std::fread(into, 1, n, file) == n;
}

bool readU16(std::FILE *file, uint16_t &value)
{
    unsigned char b[2];
    if (!readBytes(file, b, 2))
        return false;
    value = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool readU32(std::FILE *file, uint32_t &value)
{
    unsigned char b[4];
    if (!readBytes(file, b, 4))
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Skips forward; fails at the end of the file.
bool skip(std::FILE *file, uint64_t n)
{
    if (n == 0)
        return true;
    if (std::fseek(file, long(n - 1), SEEK_CUR) != 0)
        return false;
    return std::fgetc(file) != EOF;
}

// Walks the chunks from the current position up to "data" and stops at its
// size field. RIFF puts a pad byte behind every odd-sized chunk; `padded`
// says whether to expect it, `firstPad` is the pad still to skip before the
// first chunk.
bool findData(std::FILE *file, uint64_t firstPad, bool padded)
{
    if (!skip(file, firstPad))
        return false;
    for (;;) {
        char id[4];
        if (!readBytes(file, id, 4))
            return false;
        if (std::memcmp(id, "data", 4) == 0)
            return true;
        uint32_t size = 0;
        if (!readU32(file, size) || !skip(file, uint64_t(size) + (padded ? size & 1u : 0u)))
            return false;
    }
}

} // namespace

PcmFormat readWavHeader(std::FILE *file)
{
    PcmFormat format{};
    char riff[4], waveFmt[8];
    uint32_t ignored32 = 0, chunkSize = 0, rate = 0;
    uint16_t ignored16 = 0, channels = 0, bits = 0;
    if (!readBytes(file, riff, 4) || std::memcmp(riff, "RIFF", 4) != 0)
        return format; // bad WAV header
    if (!readU32(file, ignored32) || !readBytes(file, waveFmt, 8) || std::memcmp(waveFmt, "WAVEfmt ", 8) != 0)
        return format;
    if (!readU32(file, chunkSize) || !readU16(file, ignored16) || !readU16(file, channels) || !readU32(file, rate)
        || !readU32(file, ignored32) || !readU16(file, ignored16) || !readU16(file, bits))
        return format;
    if (chunkSize > 16 && !skip(file, chunkSize - 16))
        return format;
    // Some writers leave the pad byte out: a walk with pads that finds no
    // "data" is done again without them.
    const long afterFormat = std::ftell(file);
    if (afterFormat < 0)
        return format;
    if (!findData(file, chunkSize & 1, true)
        && (std::fseek(file, afterFormat, SEEK_SET) != 0 || !findData(file, 0, false)))
        return format;
    format.valid = 1;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.channels = channels;
    return format;
}

} // namespace quillon
