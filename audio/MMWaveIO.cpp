/*
 * Turns a RIFF "WAVE" file into a TMMWaveIOInfo block and back. Opening walks the chunks, fills
 * the block and closes the file again, so reading needs WaveIOReopen first, which also restores
 * the position. Creating goes from WaveIOCreateInfo to WaveIOCreateFile, which leaves the "data"
 * chunk open for WaveIOWrite until WaveIOCloseFile completes the chunks. The block carries the
 * state these calls share: the file handle, the chunk records, the range, the position and the
 * bytes left. Positions count samples from the start of the range, and the conversions translate
 * them to file bytes by the format's rates.
 */
#include "audio/MMWaveIO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace audio {

using platform::mmio::ChunkInfo;
using platform::mmio::ChunkKind;
using platform::mmio::Find;
using platform::mmio::MmioFile;
using platform::mmio::Origin;
using platform::mmio::Status;

namespace {

// Chunk ids are compared as whole four-character codes, so the blank in "fmt " belongs to the id.
const FourCC FourCCFmt = makeFourCC('f', 'm', 't', ' ');
const FourCC FourCCData = makeFourCC('d', 'a', 't', 'a');
const FourCC FourCCFact = makeFourCC('f', 'a', 'c', 't');
const FourCC FourCCDisp = makeFourCC('D', 'I', 'S', 'P');
// Not a chunk id like the ones above: it is the form type that a LIST chunk carries.
const FourCC FourCCInfo = makeFourCC('I', 'N', 'F', 'O');

// value x multiplier / divisor through 64 bits, to the nearest whole number.
std::int32_t scale(std::int64_t value, std::int64_t multiplier, std::int64_t divisor)
{
    // The conversions pass a rate of the format as divisor, so a zero rate ends here as 0 instead
    // of a division by zero.
    if (divisor == 0)
        return 0;
    std::int64_t product = value * multiplier;
    std::int64_t quotient = product / divisor;
    std::int64_t remainder = product % divisor;
    // Twice the remainder reaches the divisor from one half up, which adds one. 20 ms at 11025 Hz:
    // 220500 / 1000 is 220, remainder 500, and 1000 / 1000 adds 1, giving 221. The remainder has
    // the sign of the product, so negative halves round away from zero too.
    return std::int32_t(quotient + (2 * remainder) / divisor);
}

// Rounds a byte count up to a whole block, so that an offset made from it starts at a block: 353
// bytes with blocks of 4 become 356. A zero alignment leaves the count as it is.
std::int32_t upToBlock(const TWaveFormatEx *format, std::int32_t bytes)
{
    const int align = format->nBlockAlign;
    if (align > 0 && bytes % align != 0)
        bytes += align - bytes % align;
    return bytes;
}

// A format the conversions can work with and that can be true: a file that
// claims zero rates or blocks describes nothing playable, rates past the
// signed 32 bits the components count in are no rates, and a PCM block
// must hold one sample of every channel (65535 16-bit channels cannot fit
// in any block alignment).
bool usableFormat(const TWaveFormatEx *format)
{
    constexpr std::uint32_t MaxRate = 0x7FFFFFFF;
    if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->nSamplesPerSec > MaxRate ||
        format->nAvgBytesPerSec == 0 || format->nAvgBytesPerSec > MaxRate || format->nBlockAlign == 0)
        return false;
    // The blocks of other formats do not follow from channels and bits, so the checks above are
    // all they get.
    if (format->wFormatTag != WAVE_FORMAT_PCM)
        return true;
    // Bits are rounded up to whole bytes: a 12-bit sample takes 2, so a stereo block must be 4.
    // Zero bits give 0 bytes and are refused below.
    const std::uint32_t sampleBytes = (std::uint32_t(format->wBitsPerSample) + 7) / 8;
    return sampleBytes > 0 && format->nBlockAlign == std::uint32_t(format->nChannels) * sampleBytes;
}

// Gives a zeroed record of at least 18 bytes, however short the chunk is, so fields that a 16-byte
// "fmt " chunk does not contain read as zero. The result is null when memory runs out, and the
// caller must check it.
WaveFormatPtr allocateFormat(std::int64_t size)
{
    void *block = std::calloc(1, size_t(std::max<std::int64_t>(size, 18)) + 1);
    return WaveFormatPtr(static_cast<TWaveFormatEx *>(block));
}

} // namespace

std::int32_t BytesToSamples(const TWaveFormatEx *format, std::int32_t bytes)
{
    return format ? scale(bytes, format->nSamplesPerSec, format->nAvgBytesPerSec) : 0;
}

std::int32_t BytesToMilliseconds(const TWaveFormatEx *format, std::int32_t bytes)
{
    return format ? scale(bytes, 1000, format->nAvgBytesPerSec) : 0;
}

// The result is a whole number of blocks and can lie past the sample asked for. With 8000 samples
// and 4000 bytes per second and blocks of 256, 1000 samples are 500 bytes, rounded up to 512.
std::int32_t SamplesToBytes(const TWaveFormatEx *format, std::int32_t samples)
{
    return format ? upToBlock(format, scale(samples, format->nAvgBytesPerSec, format->nSamplesPerSec)) : 0;
}

std::int32_t SamplesToMilliseconds(const TWaveFormatEx *format, std::int32_t samples)
{
    return format ? scale(samples, 1000, format->nSamplesPerSec) : 0;
}

std::int32_t MillisecondsToSamples(const TWaveFormatEx *format, std::int32_t ms)
{
    return format ? scale(ms, format->nSamplesPerSec, 1000) : 0;
}

std::int32_t MillisecondsToBytes(const TWaveFormatEx *format, std::int32_t ms)
{
    return format ? upToBlock(format, scale(ms, format->nAvgBytesPerSec, 1000)) : 0;
}

std::string WaveFormatName(const TWaveFormatEx *format)
{
    static const std::pair<int, const char *> names[] = {
        {0, "Unknown"}, {1, "PCM"}, {2, "Microsoft ADPCM"}, {3, "Mediavision's ADPCM"}, {5, "IBM CVSD"},
        {6, "CCITT A-Law"}, {7, "CCITT mu-Law"}, {16, "OKI ADPCM"}, {17, "IMA ADPCM"}, {17, "DVI ADPCM"},
        {18, "Mediaspace's ADPCM"}, {19, "Sierra's ADPCM"}, {20, "CCITT G.723 ADPCM"},
        {21, "Digisound DIGISTD"}, {22, "Digisound DIGIFIX"}, {23, "Dialogic OKI ADPCM"},
        {32, "Yamaha ADPCM"}, {33, "Sonarc"}, {34, "DSP Group's Truespeech"}, {35, "Echo SC1"},
        {36, "Audiofile AF36"}, {37, "Audio Processing Technology"}, {38, "Audiofile AF10"},
        {48, "Dolby AC2"}, {49, "GSM 6.10"}, {51, "Antex ADPCME"}, {57, "CS IMA ADPCM"},
        {64, "CCITT G.721 ADPCM"}, {80, "Microsoft MPEG"}, {85, "MPEG Layer-3"}, {512, "Creative's ADPCM"},
        {4097, "Olivetti's ADPCM"}, {65535, "*DEVELOPMENT ONLY TAG*"},
    };
    // The first entry with the tag wins, so the order of the table decides the name where a tag is
    // listed twice.
    if (format)
        for (const auto &[tag, name] : names)
            if (tag == format->wFormatTag)
                return name;
    return "Unknown";
}

bool MMIOFileNameValid(const std::string &name)
{
    return platform::mmio::fileNameValid(name);
}

bool MMIOFileExists(const std::string &name)
{
    return platform::mmio::fileExists(name);
}

bool MMIODeleteFile(const std::string &name)
{
    return platform::mmio::deleteFile(name);
}

bool IsWaveFile(const std::string &name, std::uint32_t openFlags)
{
    if (name.empty())
        return false;
    // Runs the complete open, so true means that the format and the data chunk were accepted too,
    // not just the RIFF header. After a failed open the block is null, and WaveIOFree merely
    // returns a code that is ignored here.
    PMMWaveIOInfo block;
    bool result = WaveIOOpen(block, name, FourCCWave, openFlags) == WaveIOOk;
    WaveIOFree(block);
    return result;
}

// Opens the file for reading and requires its first chunk to be a RIFF chunk of the given form
// type. On success the caller owns the open handle; on failure the handle is null and `riff` keeps
// its old value.
int OpenRIFFFile(std::unique_ptr<MmioFile> &handle, ChunkInfo &riff, const std::string &name, FourCC formType)
{
    handle = MmioFile::open(name, MmioFile::Access::Read, false);
    if (!handle)
        return WaveIOFileError;
    ChunkInfo chunk;
    if (handle->descend(chunk, nullptr, Find::Any) == Status::Ok && chunk.id == platform::mmio::RiffId &&
        chunk.formType == formType) {
        riff = chunk;
        return WaveIOOk;
    }
    CloseRIFFFile(handle);
    return WaveIOFileError;
}

void CloseRIFFFile(std::unique_ptr<MmioFile> &handle)
{
    if (handle)
        (void)handle->close();
    handle.reset();
}

namespace {

// The chunk walk of WaveIOOpen. Fills `block` (format, lists, data region)
// and returns a result code.
int walkWaveChunks(MmioFile *file, ChunkInfo &riff, std::int64_t fileSize, TMMWaveIOInfo &block,
                   std::int32_t &factSamples)
{
    // Added in 64 bits, because offset plus size can pass 32 bits.
    const std::int64_t riffEnd = std::int64_t(riff.dataOffset) + riff.size;
    bool haveFormat = false, haveData = false, previousWasData = false, haveFact = false;
    std::int64_t dataStart = 0, dataEnd = riffEnd, declaredData = 0;
    std::int64_t formatBytes = 0;
    for (;;) {
        const std::int64_t here = file->position();
        ChunkInfo chunk;
        // A chunk header takes 8 bytes. With less left, or when no further chunk can be entered,
        // the walk ends normally and the checks after the loop judge what was found.
        if (here + 8 > riffEnd || file->descend(chunk, &riff, Find::Any) != Status::Ok)
            break;
        // The data region ends where the next chunk header was found, not at the size its own
        // header declares. When no chunk follows, the end stays at riffEnd.
        if (previousWasData) {
            dataEnd = here;
            previousWasData = false;
        }
        const std::int64_t room = riffEnd - std::int64_t(chunk.dataOffset);
        if (chunk.id == platform::mmio::ListId && chunk.formType == FourCCInfo) {
            if (int result = ReadInfoChunk(file, chunk, block.infoList.get()))
                return result;
        } else if (chunk.id == FourCCDisp) {
            if (int result = ReadDispChunk(file, chunk, block.dispList.get()))
                return result;
        } else if (chunk.id == FourCCFmt) {
            // A second "fmt " chunk ends the walk; the first format and everything gathered so far
            // stay in force.
            if (haveFormat)
                break;
            // Checked before allocating, so a damaged size cannot request more memory than the
            // RIFF chunk has bytes left.
            if (std::int64_t(chunk.size) > room)
                return WaveIOFileError;
            block.format = allocateFormat(chunk.size);
            if (!block.format)
                return WaveIONoMemory;
            if (file->read(block.format.get(), chunk.size) != std::int64_t(chunk.size))
                return WaveIOFileError;
            formatBytes = chunk.size;
            haveFormat = true;
        } else if (chunk.id == FourCCData) {
            // A later "data" chunk replaces an earlier one only if that one declared zero bytes.
            // Otherwise the walk stops with the first, whose end was set to this chunk's header
            // just above.
            if (haveData && declaredData > 0)
                break;
            haveData = true;
            dataStart = chunk.dataOffset;
            declaredData = chunk.size;
            previousWasData = true;
            dataEnd = riffEnd;
        } else if (chunk.id == FourCCFact) {
            if (haveFact)
                break;
            // A short or cut-off "fact" chunk does not fail the open; factSamples then keeps the
            // caller's value.
            std::uint32_t samples = 0;
            if (chunk.size >= 4 && room >= 4 && file->read(&samples, 4) == 4)
                factSamples = std::int32_t(samples);
            haveFact = true;
        }
        // Leaving the chunk also skips whatever was not read of it, including chunks of unknown
        // kinds. Failing to leave is accepted once a data chunk with a nonzero size was seen, so a
        // file cut off inside its samples still opens with those it has.
        if (file->ascend(chunk) != Status::Ok) {
            if (haveData && declaredData > 0)
                break;
            return WaveIOFileError;
        }
    }
    if (!haveFormat)
        return WaveIONotWave;
    if (!haveData)
        return WaveIOFileError;
    // The extra bytes of a non-PCM format must lie inside its chunk, and
    // the rates must allow the conversions.
    if (WaveFormatSize(block.format.get()) > std::max<std::int64_t>(formatBytes, 18) ||
        !usableFormat(block.format.get()))
        return WaveIONotWave;
    // The order matters: limit to the file, cap to 32 bits, then drop the partial block. Data from
    // 44 to 1047 with blocks of 4 is 1003 bytes and becomes 1000. Trimming before the cap could
    // leave a broken block at the cap. The division relies on usableFormat having refused a zero
    // nBlockAlign.
    std::int64_t bytes = std::max<std::int64_t>(0, std::min(dataEnd, fileSize) - dataStart);
    bytes = std::min<std::int64_t>(bytes, 0x7FFFFFFF);
    bytes -= bytes % block.format->nBlockAlign;
    block.dataOffset = std::int32_t(dataStart);
    block.dataBytes = std::int32_t(bytes);
    return WaveIOOk;
}

} // namespace

int WaveIOOpen(PMMWaveIOInfo &block, const std::string &name, FourCC formType, std::uint32_t openFlags)
{
    // The block is emptied first and filled only at the very end, so after any failure it is null
    // and the caller never sees a half-read description.
    block.reset();
    std::unique_ptr<MmioFile> file;
    ChunkInfo riff;
    if (OpenRIFFFile(file, riff, name, formType) != WaveIOOk)
        return WaveIOFileError;
    auto info = std::make_unique<TMMWaveIOInfo>();
    info->fileName = name;
    // Seeking to the end yields the file size. The second seek goes back to the first inner chunk,
    // past the 4 bytes of the form type, where the walk must begin.
    const std::int64_t fileSize = file->seek(0, Origin::End);
    if (fileSize < 0 || file->seek(std::int64_t(riff.dataOffset) + 4, Origin::Set) < 0) {
        CloseRIFFFile(file);
        return WaveIOFileError;
    }
    // A RIFF size that reaches past the end of the file is cut to what is there: data offset 8,
    // size 5000 and a file of 1008 bytes give 1000. The walk takes its limits from this size.
    if (std::int64_t(riff.dataOffset) + riff.size > fileSize)
        riff.size = std::uint32_t(fileSize - riff.dataOffset);
    std::int32_t factSamples = -1;
    info->infoList = NewInfoList();
    info->dispList = NewDispList();
    int result = walkWaveChunks(file.get(), riff, fileSize, *info, factSamples);
    CloseRIFFFile(file);
    if (result != WaveIOOk)
        return result;
    // The length always follows from the data; a differing "fact" count is
    // ignored.
    info->length = BytesToSamples(info->format.get(), info->dataBytes);
    info->openFlags = openFlags;
    info->riffChunk = riff;
    info->fileSize = std::int32_t(std::min<std::int64_t>(fileSize, 0x7FFFFFFF));
    info->rangeStart = 0;
    info->rangeEnd = info->length;
    // Nothing is readable yet: the handle is closed and bytesLeft is zero until WaveIOReopen
    // seeks.
    info->bytesLeft = 0;
    info->position = 0;
    block = std::move(info);
    return WaveIOOk;
}

int WaveIOCreateInfo(PMMWaveIOInfo &block, const TWaveFormatEx *format)
{
    block.reset();
    if (!format)
        return WaveIOBadArgument;
    // Everything is built in a local first, so a failed allocation leaves the block null and comes
    // back as a result code, not an exception.
    try {
        auto info = std::make_unique<TMMWaveIOInfo>();
        info->format = CopyWaveFormat(format);
        info->infoList = NewInfoList();
        info->dispList = NewDispList();
        block = std::move(info);
    } catch (const std::bad_alloc &) {
        return WaveIONoMemory;
    }
    return WaveIOOk;
}

int WaveIOCreateFile(TMMWaveIOInfo *block, const std::string &name)
{
    if (!block || name.empty() || !block->format)
        return WaveIOBadArgument;
    auto file = MmioFile::open(name, MmioFile::Access::ReadWrite, true);
    if (!file)
        return WaveIOFileError;
    ChunkInfo riff;
    riff.formType = FourCCWave;
    ChunkInfo fmt;
    fmt.id = FourCCFmt;
    fmt.size = std::uint32_t(WaveFormatSize(block->format.get()));
    ChunkInfo data;
    data.id = FourCCData;
    // Each step runs only if the one before succeeded. "fmt " is closed with ascend before "data"
    // is created, while "RIFF" and "data" stay open: their sizes are known only when
    // WaveIOCloseFile ascends from them.
    bool ok = file->createChunk(riff, ChunkKind::Riff) == Status::Ok &&
              file->createChunk(fmt, ChunkKind::Plain) == Status::Ok &&
              file->write(block->format.get(), fmt.size) == std::int64_t(fmt.size) &&
              file->ascend(fmt) == Status::Ok && file->createChunk(data, ChunkKind::Plain) == Status::Ok;
    // A file with an incomplete header is closed and then deleted. The block has not been touched
    // at this point.
    if (!ok) {
        (void)file->close();
        MMIODeleteFile(name);
        return WaveIOFileError;
    }
    // The chunk records must be kept with the handle, because WaveIOCloseFile needs them to leave
    // both open chunks.
    block->handle = std::move(file);
    block->riffChunk = riff;
    block->dataChunk = data;
    block->dataOffset = std::int32_t(data.dataOffset);
    block->fileName = name;
    return WaveIOOk;
}

int WaveIOReopen(TMMWaveIOInfo *block)
{
    if (!block)
        return WaveIOBadArgument;
    // With a handle already open only the seek is done. Otherwise the file is found by the name
    // kept in the block, and the sample position survives because the seek below applies it again.
    if (!block->handle) {
        ChunkInfo riff;
        if (OpenRIFFFile(block->handle, riff, block->fileName, FourCCWave) != WaveIOOk)
            return WaveIOFileError;
        block->riffChunk = riff;
    }
    return WaveIOSeek(block, block->position) == WaveIOOk ? WaveIOOk : WaveIOFileError;
}

int WaveIOSetBuffer(TMMWaveIOInfo *block, std::int32_t size)
{
    if (!block)
        return WaveIOBadArgument;
    if (!block->handle || size < 0)
        return WaveIONotWave;
    return block->handle->setBuffer(size) ? WaveIOOk : WaveIOFileError;
}

// The start must stay below the end, so a range cannot become empty this way. Only the numbers
// change: the file is not moved until WaveIOSeek.
int WaveIOSetStartPos(TMMWaveIOInfo *block, std::int32_t samples)
{
    if (!block || samples < 0 || samples >= block->rangeEnd)
        return WaveIOBadArgument;
    block->rangeStart = samples;
    block->bytesLeft = SamplesToBytes(block->format.get(), block->rangeEnd - block->rangeStart);
    return WaveIOOk;
}

// The end must lie above the start and within the length, so the order of calls matters when
// moving a range. From 0-1000 to 2000-3000 set the end first; going back, set the start first.
int WaveIOSetEndPos(TMMWaveIOInfo *block, std::int32_t samples)
{
    if (!block || samples <= block->rangeStart || samples > block->length)
        return WaveIOBadArgument;
    block->rangeEnd = samples;
    block->bytesLeft = SamplesToBytes(block->format.get(), block->rangeEnd - block->rangeStart);
    return WaveIOOk;
}

int WaveIOSeek(TMMWaveIOInfo *block, std::int32_t samples)
{
    if (!block)
        return WaveIOBadArgument;
    const TWaveFormatEx *format = block->format.get();
    // The position counts from rangeStart and is held to the last sample of the range. The inner
    // max keeps the upper bound at 0 for an empty range, since std::clamp needs bounds in order.
    std::int32_t position = std::clamp(samples, 0, std::max(0, block->rangeEnd - block->rangeStart - 1));
    std::int32_t byteOffset;
    if (block->handle) {
        ChunkInfo data;
        data.id = FourCCData;
        // Steps back over the 8-byte chunk header and enters "data" again, which confirms the
        // chunk and leaves the file at its first sample byte. The relative seek further down
        // counts from there.
        if (block->handle->seek(std::int64_t(block->dataOffset) - 8, Origin::Set) < 0 ||
            block->handle->descend(data, nullptr, Find::Chunk) != Status::Ok)
            return WaveIOFileError;
        byteOffset = std::min(SamplesToBytes(format, block->rangeStart + position), block->dataBytes);
        if (block->handle->seek(byteOffset, Origin::Current) < 0)
            return WaveIOFileError;
        block->bytesLeft = std::max(0, SamplesToBytes(format, block->rangeEnd) - byteOffset);
    } else {
        // Without an open file only the position is worked out; WaveIOReopen applies it later.
        byteOffset = SamplesToBytes(format, block->rangeStart + position);
    }
    // Taken back from the byte offset, because rounding to a block may have moved it. With 8000
    // samples and 4000 bytes per second and blocks of 256, a seek to 1000 lands on byte 512, so
    // the position becomes 1024.
    block->position = BytesToSamples(format, byteOffset) - block->rangeStart;
    return WaveIOOk;
}

std::int32_t WaveIORead(TMMWaveIOInfo *block, void *buffer, std::int32_t count)
{
    if (!block || !block->handle || !buffer || count <= 0 || block->bytesLeft <= 0)
        return -1;
    // The read is limited to the range, so a short result means its end or the end of the file,
    // and the next call returns -1. Asking for 4096 with 1000 left returns 1000 and clears
    // bytesLeft.
    const std::int64_t got = block->handle->read(buffer, std::min(count, block->bytesLeft));
    if (got < count)
        block->bytesLeft = 0;
    if (got <= 0)
        return -1;
    block->bytesLeft = std::max<std::int32_t>(block->bytesLeft - std::int32_t(got), 0);
    block->position += BytesToSamples(block->format.get(), std::int32_t(got));
    return std::int32_t(got);
}

std::int32_t WaveIOWrite(TMMWaveIOInfo *block, const void *buffer, std::int32_t count)
{
    if (!block || !block->handle || !buffer || count <= 0)
        return -1;
    const std::int64_t written = block->handle->write(buffer, count);
    if (written > 0) {
        // Counts what was really written, which may be less than `count`. Each call rounds to
        // samples by itself, so callers should pass whole blocks: at 4 bytes per sample, two
        // writes of 2 bytes would count as 2 samples.
        const std::int32_t samples = BytesToSamples(block->format.get(), std::int32_t(written));
        block->dataBytes += std::int32_t(written);
        block->length += samples;
        block->position += samples;
        return std::int32_t(written);
    }
    return -1;
}

int WaveIOCloseFile(TMMWaveIOInfo *block)
{
    // Nothing open counts as success, so a second call returns WaveIOOk even if the first one
    // failed; the failure is reported once.
    if (!block || !block->handle)
        return WaveIOOk;
    MmioFile *file = block->handle.get();
    int result = WaveIOOk;
    if (file->createdForWriting()) {
        // The record of the data chunk is reused for "fact", which works only because "data" is
        // left first, on the next line.
        ChunkInfo &fact = block->dataChunk;
        bool ok = file->ascend(block->dataChunk) == Status::Ok;
        if (ok) {
            fact = ChunkInfo{};
            fact.id = FourCCFact;
            const std::uint32_t samples = std::uint32_t(block->length);
            ok = file->createChunk(fact, ChunkKind::Plain) == Status::Ok && file->write(&samples, 4) == 4 &&
                 file->ascend(fact) == Status::Ok;
        }
        // The lists go inside the RIFF chunk, so "RIFF" must be left last for its size to cover
        // them. After any failed step the remaining ones are skipped, but the file is still closed
        // below.
        ok = ok && WriteDispChunks(file, block->dispList.get()) == RiffOk &&
             WriteInfoChunk(file, block->infoList.get()) == RiffOk && file->ascend(block->riffChunk) == Status::Ok;
        // The file now stands at the end of the RIFF chunk, so its position is the file size. The
        // range end is set to cover all samples written, ready for WaveIOReopen.
        if (ok) {
            block->fileSize = std::int32_t(file->position());
            block->rangeEnd = block->length;
        }
        // The last buffered bytes reach the disk only now; their failure
        // is a failed finish too.
        if (!file->close() || !ok)
            result = WaveIOFileError;
    } else {
        (void)file->close();
    }
    // Only the handle goes; name, format, offsets and length stay, so the same block can be
    // reopened for reading from the start of its range.
    block->handle.reset();
    block->bytesLeft = 0;
    block->position = 0;
    return result;
}

// Closes without completing the chunks, so a written file must go through WaveIOCloseFile first to
// be finished.
int WaveIOFree(PMMWaveIOInfo &block)
{
    if (!block)
        return WaveIOBadArgument;
    if (block->handle)
        (void)block->handle->close();
    block.reset();
    return WaveIOOk;
}

} // namespace audio
