#pragma once

#include "audio/MMRIFF.h"
#include "audio/WaveFormat.h"
#include "platform/mmio/MmioFile.h"

#include <cstdint>
#include <memory>
#include <string>

// Wave files: open and describe a RIFF "WAVE" file, create one, append
// samples, read ranges, finish it; conversions between bytes, samples and
// milliseconds. Every routine reports by result code and throws nothing
// (except std::bad_alloc from CopyWaveFormat). One thread at a time uses a
// block.
namespace audio {

enum WaveIOResult : int {
    WaveIOOk = 0,
    WaveIONotWave = 101,      // no usable "fmt " chunk, or no open file for the buffer
    WaveIOBadArgument = 104,  // missing argument or block, position out of range
    WaveIOFileError = 106,    // cannot open, read, write, seek or finish
    WaveIONoMemory = 107,
};

inline constexpr FourCC FourCCWave = makeFourCC('W', 'A', 'V', 'E');

// The description of one opened or created wave file. Positions and
// lengths are samples, sizes bytes.
struct TMMWaveIOInfo {
    std::uint32_t openFlags = 0;  // 1: opened by name for reading; 0: created
    std::unique_ptr<platform::mmio::MmioFile> handle;
    platform::mmio::ChunkInfo riffChunk;
    platform::mmio::ChunkInfo dataChunk;
    std::int32_t fileSize = 0;
    std::int32_t dataBytes = 0;
    std::int32_t dataOffset = 0;
    std::int32_t length = 0;
    std::int32_t rangeStart = 0;
    std::int32_t rangeEnd = 0;
    std::int32_t bytesLeft = 0;
    std::int32_t position = 0;
    std::string fileName;
    PMMDispList dispList;
    PMMInfoList infoList;
    WaveFormatPtr format;  // whole record, at least 18 bytes
};
using PMMWaveIOInfo = std::unique_ptr<TMMWaveIOInfo>;

// Conversions; 0 for a missing format or a zero rate.
std::int32_t BytesToSamples(const TWaveFormatEx *format, std::int32_t bytes);
std::int32_t BytesToMilliseconds(const TWaveFormatEx *format, std::int32_t bytes);
std::int32_t SamplesToBytes(const TWaveFormatEx *format, std::int32_t samples);
std::int32_t SamplesToMilliseconds(const TWaveFormatEx *format, std::int32_t samples);
std::int32_t MillisecondsToSamples(const TWaveFormatEx *format, std::int32_t ms);
std::int32_t MillisecondsToBytes(const TWaveFormatEx *format, std::int32_t ms);

// The name of a format tag; "Unknown" for none or an unlisted tag.
std::string WaveFormatName(const TWaveFormatEx *format);

bool MMIOFileNameValid(const std::string &name);
bool MMIOFileExists(const std::string &name);
bool MMIODeleteFile(const std::string &name);
bool IsWaveFile(const std::string &name, std::uint32_t openFlags);

int OpenRIFFFile(std::unique_ptr<platform::mmio::MmioFile> &handle, platform::mmio::ChunkInfo &riff,
                 const std::string &name, FourCC formType);
void CloseRIFFFile(std::unique_ptr<platform::mmio::MmioFile> &handle);

int WaveIOOpen(PMMWaveIOInfo &block, const std::string &name, FourCC formType, std::uint32_t openFlags);
int WaveIOCreateInfo(PMMWaveIOInfo &block, const TWaveFormatEx *format);
int WaveIOCreateFile(TMMWaveIOInfo *block, const std::string &name);
int WaveIOReopen(TMMWaveIOInfo *block);
int WaveIOSetBuffer(TMMWaveIOInfo *block, std::int32_t size);
int WaveIOSetStartPos(TMMWaveIOInfo *block, std::int32_t samples);
int WaveIOSetEndPos(TMMWaveIOInfo *block, std::int32_t samples);
int WaveIOSeek(TMMWaveIOInfo *block, std::int32_t samples);
// Bytes read, -1 when nothing could be read.
std::int32_t WaveIORead(TMMWaveIOInfo *block, void *buffer, std::int32_t count);
// Bytes written, -1 without an open file, for count <= 0, or on failure.
std::int32_t WaveIOWrite(TMMWaveIOInfo *block, const void *buffer, std::int32_t count);
// Finishes a written file ("data" size, "fact" chunk, lists, "RIFF" size)
// and closes it; a file opened for reading is only closed.
int WaveIOCloseFile(TMMWaveIOInfo *block);
int WaveIOFree(PMMWaveIOInfo &block);

} // namespace audio
