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

// What a walk over the chunks found.
struct Chunks {
    bool format = false;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    long dataSizeAt = -1; // where the data chunk's size field lies
};

// Reads the fields of a "fmt " chunk of `size` bytes and skips the rest.
bool readFormat(std::FILE *file, uint32_t size, Chunks &found)
{
    uint32_t ignored32 = 0;
    uint16_t ignored16 = 0;
    if (!readU16(file, ignored16) || !readU16(file, found.channels) || !readU32(file, found.rate)
        || !readU32(file, ignored32) || !readU16(file, ignored16) || !readU16(file, found.bits))
        return false;
    return size <= 16 || skip(file, size - 16);
}

// Walks the chunks from `start` until both "fmt " and "data" are found, in
// whichever order RIFF lets them come; the first of each counts. RIFF puts
// a pad byte behind every odd-sized chunk; `padded` says whether to expect
// it.
bool walkChunks(std::FILE *file, long start, bool padded, Chunks &found)
{
    found = Chunks{};
    if (std::fseek(file, start, SEEK_SET) != 0)
        return false;
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (!readBytes(file, id, 4) || !readU32(file, size))
            return false;
        const uint64_t pad = padded ? size & 1u : 0u;
        if (std::memcmp(id, "data", 4) == 0 && found.dataSizeAt < 0) {
            found.dataSizeAt = std::ftell(file) - 4;
            if (found.format)
                return true;
            if (!skip(file, uint64_t(size) + pad))
                return false;
        } else if (std::memcmp(id, "fmt ", 4) == 0 && !found.format) {
            if (!readFormat(file, size, found) || !skip(file, pad))
                return false;
            found.format = true;
            if (found.dataSizeAt >= 0)
                return true;
        } else if (!skip(file, uint64_t(size) + pad)) {
            return false;
        }
    }
}

} // namespace

PcmFormat readWavHeader(std::FILE *file)
{
    PcmFormat format{};
    char riff[4], wave[4];
    uint32_t ignored32 = 0;
    if (!readBytes(file, riff, 4) || std::memcmp(riff, "RIFF", 4) != 0)
        return format; // bad WAV header
    if (!readU32(file, ignored32) || !readBytes(file, wave, 4) || std::memcmp(wave, "WAVE", 4) != 0)
        return format;
    // Some writers leave the pad byte out: a walk with pads that does not
    // find both chunks is done again without them.
    const long firstChunk = std::ftell(file);
    Chunks found;
    if (firstChunk < 0
        || (!walkChunks(file, firstChunk, true, found) && !walkChunks(file, firstChunk, false, found))
        || std::fseek(file, found.dataSizeAt, SEEK_SET) != 0)
        return format;
    format.valid = 1;
    format.samplesPerSec = found.rate;
    format.bitsPerSample = found.bits;
    format.channels = found.channels;
    return format;
}

} // namespace quillon
