#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The layout of a generated WAV file; the defaults give a plain 16-bit
// stereo 44.1 kHz file. Fields can break the header on purpose.
struct WavSpec {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    double seconds = 1.0;
    std::optional<uint16_t> blockAlign;      // default channels * bits / 8
    std::optional<uint32_t> declaredData;    // data chunk size field, default the real size
    uint32_t fmtSize = 16;                   // 18 adds a zero extension size, as recorded tracks have
    bool listBeforeFmt = false;              // a "LIST" chunk ahead of "fmt "
    bool dataBeforeFmt = false;              // the "data" chunk first of all
    bool factBeforeData = false;             // a "fact" chunk between "fmt " and "data"
    std::string listBeforeData;              // the bytes of a "LIST" chunk after "fmt " (none when empty)
    bool padOddChunks = true;                // the pad byte RIFF asks for behind an odd-sized chunk
    std::string riffId = "RIFF";
};

// A plain file of the given length.
inline WavSpec lasting(double seconds)
{
    WavSpec spec;
    spec.seconds = seconds;
    return spec;
}

// The file's bytes: a 440/660 Hz tone of the given length.
std::string makeWav(const WavSpec &spec);
void writeWav(const std::filesystem::path &path, const WavSpec &spec);

// What libopusfile reads back from an Ogg Opus file.
struct OggOpusInfo {
    bool opened = false;
    bool decodedToEnd = false;     // every sample decoded without an error
    int channels = 0;
    int64_t samples48k = -1;       // playback length in 48 kHz samples
    uint32_t inputRate = 0;
    std::map<std::string, std::string> tags;  // upper-case tag names
    double seconds() const { return double(samples48k) / 48000.0; }
};
OggOpusInfo readOggOpus(const std::filesystem::path &path);
// Every sample of an Ogg Opus file as libopusfile decodes it: interleaved,
// 48 kHz. Empty, with a test failure, when it does not open.
std::vector<int16_t> decodeOggOpus(const std::filesystem::path &path);

// One Opus frame of 20 ms: the tolerance for lengths.
inline constexpr double kOpusFrameSeconds = 0.020;

} // namespace testsupport
