#pragma once

#include "platform/wave/WaveOut.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace wavetest {

// A block of samples the test owns, with the record handed to the device.
struct Block {
    std::vector<std::uint8_t> bytes;
    platform::wave::WaveBuffer buffer;

    explicit Block(std::vector<std::uint8_t> samples, std::intptr_t user = 0) : bytes(std::move(samples))
    {
        buffer.data = bytes.data();
        buffer.length = std::uint32_t(bytes.size());
        buffer.user = user;
    }
};

using Blocks = std::vector<std::unique_ptr<Block>>;

inline void put16(std::vector<std::uint8_t> &out, int sample)
{
    out.push_back(std::uint8_t(sample & 0xFF));
    out.push_back(std::uint8_t((sample >> 8) & 0xFF));
}

// `frames` frames of 16-bit samples: a sine per channel (left 440 Hz,
// right 660 Hz) at `amplitude`, starting at frame `from`, so consecutive
// blocks join up.
inline std::vector<std::uint8_t> tone(const platform::wave::WaveFormat &format, int frames, int from = 0,
                                      int amplitude = 12000)
{
    std::vector<std::uint8_t> out;
    for (int f = from; f < from + frames; ++f) {
        for (int c = 0; c < format.channels; ++c) {
            const double t = double(f) / format.sampleRate;
            const int value = int(std::lround(amplitude * std::sin(2 * M_PI * (440 + 220 * c) * t)));
            if (format.bitsPerSample == 16)
                put16(out, value);
            else
                out.push_back(std::uint8_t(128 + value / 256));
        }
    }
    return out;
}

// `frames` frames holding the same sample per channel (16-bit, or 8-bit
// as an offset from 128).
inline std::vector<std::uint8_t> constant(const platform::wave::WaveFormat &format, int frames,
                                          std::vector<int> perChannel)
{
    std::vector<std::uint8_t> out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < format.channels; ++c) {
            if (format.bitsPerSample == 16)
                put16(out, perChannel[std::size_t(c)]);
            else
                out.push_back(std::uint8_t(128 + perChannel[std::size_t(c)]));
        }
    return out;
}

// True when every block has come back from the device.
inline bool allDone(const Blocks &blocks)
{
    for (const auto &block : blocks)
        if (!block->buffer.done())
            return false;
    return true;
}

} // namespace wavetest
