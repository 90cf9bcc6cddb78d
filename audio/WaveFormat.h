#pragma once

#include <cstdint>
#include <memory>

namespace audio {

// The wave-format record as it lies in a WAV file's "fmt " chunk: 18 bytes,
// followed by cbSize extra bytes for formats other than PCM.
#pragma pack(push, 1)
struct TWaveFormatEx {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// Bytes of a format record: 0 for none, 18 for PCM, else 18 + cbSize.
int WaveFormatSize(const TWaveFormatEx *format);

// An owned, zero-padded copy of a whole format record (the extra bytes
// included); null for none or size 0.
struct WaveFormatDeleter {
    void operator()(TWaveFormatEx *format) const;
};
using WaveFormatPtr = std::unique_ptr<TWaveFormatEx, WaveFormatDeleter>;
WaveFormatPtr CopyWaveFormat(const TWaveFormatEx *format);

// The copy pipeline's format: PCM, 44100 Hz, 16 bits, 2 channels.
TWaveFormatEx CDAudioFormat();

} // namespace audio
