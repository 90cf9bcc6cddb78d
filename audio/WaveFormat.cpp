/*
 * Measures, copies and frees format records whose length depends on their tag, and builds one
 * fixed PCM format.
 */
#include "audio/WaveFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace audio {

int WaveFormatSize(const TWaveFormatEx *format)
{
    if (!format)
        return 0;
    // cbSize is not counted for PCM, whatever it holds.
    if (format->wFormatTag == WAVE_FORMAT_PCM)
        return int(sizeof(TWaveFormatEx));
    return int(sizeof(TWaveFormatEx)) + format->cbSize;
}

void WaveFormatDeleter::operator()(TWaveFormatEx *format) const
{
    // Pairs with the calloc in CopyWaveFormat; delete would not match it.
    std::free(format);
}

WaveFormatPtr CopyWaveFormat(const TWaveFormatEx *format)
{
    int size = WaveFormatSize(format);
    if (size == 0)
        return nullptr;
    // One spare zero byte behind the record, as the file block keeps it.
    void *copy = std::calloc(1, size_t(size) + 1);
    if (!copy)
        throw std::bad_alloc();
    // With a cbSize of 32 this copies 50 bytes into 51.
    std::memcpy(copy, format, size_t(size));
    return WaveFormatPtr(static_cast<TWaveFormatEx *>(copy));
}

TWaveFormatEx CDAudioFormat()
{
    TWaveFormatEx format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // 2 channels of 2 bytes make 4 bytes a frame, so 176400 bytes a second.
    format.nAvgBytesPerSec = 44100 * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

} // namespace audio
