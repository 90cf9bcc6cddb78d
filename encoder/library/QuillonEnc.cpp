// QuillonEnc.dll: WAV header reading, 8-bit conversion and the block loop
// over the encoder engine.

#include "encoder/library/QuillonEnc.h"

#include "encoder/library/EncodeProgress.h"
#include "encoder/library/WavHeader.h"
#include "platform/base/OwnNames.h"
#include "platform/base/Paths.h"
#include "platform/base/SameFile.h"
#include "platform/engines/encoder/EncoderEngine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static_assert(std::endian::native == std::endian::little, "WAV samples are handed to the engine as they are read");

namespace {

int32_t g_error = 0;

constexpr uint16_t kContentVoiceAndMusic = PNC_CONTENT_VOICE | PNC_CONTENT_MUSIC;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing regular file for reading. A temporary WAV copy of
// Tunemill's (a name in its working form) is read only as the file
// Tunemill made: never through a link, nor another file put under its
// name (a second link of an outside file, another user's).
File openWav(const char *path)
{
    if (!path)
        return nullptr;
    const bool working = platform::isOwnName(path, platform::kWorkingWavEnding);
    const int fd = platform::openRegularFile(path, O_RDONLY | (working ? O_NOFOLLOW : 0));
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (working
        && (::fstat(fd, &st) != 0 || st.st_nlink != 1 || st.st_uid != ::geteuid()
            || !platform::nameGivesFile(path, st))) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return File(file);
}

// Marks a working WAV copy as in use while it is read: a clean-up over a
// shared folder whose locks do not reach this machine takes only files
// unchanged for a while (platform::kLeftoverQuietTime).
class WorkingFileTouch {
public:
    WorkingFileTouch(std::FILE *file, const char *path)
        : m_fd(platform::isOwnName(path, platform::kWorkingWavEnding) ? ::fileno(file) : -1)
    {
    }
    void step()
    {
        const auto now = std::chrono::steady_clock::now();
        if (m_fd < 0 || now - m_last < kInterval)
            return;
        m_last = now;
        (void)::futimens(m_fd, nullptr);
    }

private:
    static constexpr auto kInterval = platform::kLeftoverQuietTime / 10;
    int m_fd;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

enum class Scale { Percent, FiveHundred };

// Feeds the data chunk to the engine block by block, reports progress and
// stops when asked. Returns false when the engine failed on a block.
bool encodeBlocks(uint32_t handle, std::FILE *wav, bool eightBit, uint32_t blockBytes, Scale scale,
                  TEncodeProgressProc progress, WorkingFileTouch &touch)
{
    uint32_t size = 0;
    unsigned char sizeField[4];
    if (std::fread(sizeField, 1, 4, wav) == 4)
        size = uint32_t(sizeField[0]) | uint32_t(sizeField[1]) << 8 | uint32_t(sizeField[2]) << 16
            | uint32_t(sizeField[3]) << 24;
    uint64_t done = 0;

    // The engine may change the block size between calls; reads never
    // exceed the buffers allocated for the first one.
    const uint32_t sampleCapacity = 2 * blockBytes;
    std::vector<int16_t> samples(sampleCapacity / 2);
    std::vector<unsigned char> bytes(eightBit ? blockBytes / 2 : 0);
    auto readSizeFor = [&](uint32_t b) {
        return eightBit ? std::min<uint32_t>(b / 2, uint32_t(bytes.size())) : std::min(b, sampleCapacity);
    };
    uint32_t readSize = readSizeFor(blockBytes);

    while (done < size) {
        unsigned char *area = eightBit ? bytes.data() : reinterpret_cast<unsigned char *>(samples.data());
        size_t got = std::fread(area, 1, readSize, wav);
        if (got == 0)
            break;
        if (done + got > size) {
            // The data chunk ends inside this read: whatever follows it is not audio.
            got = size_t(size - done);
            std::memset(area + got, 0, readSize - got);
            done = size;
        } else {
            done += got;
        }
        uint32_t count = uint32_t(got);
        if (eightBit) {
            for (size_t i = 0; i < got; ++i)
                samples[i] = int16_t((int(bytes[i]) - 128) * 256);
            count *= 2;
        }
        uint32_t unused = 0;
        if (pnc_EncodeBlock(handle, samples.data(), count, 0, &unused, 0, &blockBytes) != PNC_OK)
            return false;
        readSize = readSizeFor(blockBytes);
        touch.step();
        if (progress) {
            bool stop = scale == Scale::Percent ? progress(handle, quillon::percentDone(done, size)) == 0
                                                : progress(handle, quillon::fiveHundredthsDone(done, size)) != 0;
            if (stop) {
                g_error = QuillonUserBreak;
                break;
            }
        }
    }
    return true;
}

int32_t encodeFile(uint32_t h, uint32_t flavorIndex, const char *title, const char *author, const char *copyright,
                   int32_t selectiveRecording, int32_t perfectPlay, const char *wavPath, const char *raPath,
                   TEncodeProgressProc progress, Scale scale)
{
    File wav = openWav(wavPath);
    if (!wav)
        return g_error = QuillonCannotOpenWav;
    PcmFormat format = quillon::readWavHeader(wav.get());
    if (!format.valid)
        return g_error;

    PncFlavor flavor = 0;
    if (pnc_GetFlavor(h, uint16_t(flavorIndex), &flavor) != PNC_OK)
        return g_error = QuillonBadFlavor;
    const void *record = nullptr;
    uint16_t recordSize = 0;
    uint16_t flavorChannels = 0;
    if (pnc_GetFlavorProperty(h, flavor, PNC_PROP_FORMAT, &record, &recordSize) != PNC_OK || !record
        || recordSize < 10)
        return g_error = QuillonBadFlavor;
    std::memcpy(&flavorChannels, static_cast<const unsigned char *>(record) + 8, 2);
    if (flavorChannels > format.channels)
        return g_error = QuillonTooManyChannels;

    const bool eightBit = format.bitsPerSample == 8;
    if (eightBit)
        format.bitsPerSample = 16;
    if (pnc_InitEncoder(h, flavor, &format) != PNC_OK)
        return g_error = QuillonFormatRefused;
    (void)pnc_SetDestination(h, PNC_DEST_FILE);
    if (pnc_SetOutputFile(h, raPath) != PNC_OK)
        return g_error = QuillonCannotOpenOutput;

    // From here on the output file exists. One the engine could not write
    // whole is removed: left in place it would pass for a finished encode,
    // as the caller judges by the file. (A stop keeps its part; the caller
    // deletes it.) Only the file the engine opened goes, never one put
    // under its name since; a working file of Tunemill's is emptied
    // instead, as Tunemill removes its own files.
    struct stat output {};
    const bool outputKnown = ::lstat(raPath, &output) == 0;
    const bool workingOutput = platform::isOwnName(raPath, platform::kWorkingTitleEnding);
    auto discardOutput = [&](int32_t code) {
        if (outputKnown && !workingOutput && platform::nameGivesFile(raPath, output))
            ::unlink(raPath);
        if (outputKnown && workingOutput) {
            const int fd = platform::openRegularFile(raPath, O_WRONLY | O_NOFOLLOW);
            if (fd >= 0 && platform::nameGivesOpenFile(raPath, fd) && platform::nameGivesFile(raPath, output))
                (void)::ftruncate(fd, 0);
            if (fd >= 0)
                ::close(fd);
        }
        return g_error = code;
    };
    uint32_t blockBytes = 0, secondBytes = 0, resampling = 0;
    if (pnc_GetBufferSizes(h, &blockBytes, &secondBytes, &resampling) != PNC_OK || blockBytes < 2)
        return discardOutput(QuillonFormatRefused);
    (void)pnc_SetTitle(h, title);
    (void)pnc_SetAuthor(h, author);
    (void)pnc_SetCopyright(h, copyright);
    (void)pnc_SetSelectiveRecording(h, selectiveRecording);
    (void)pnc_SetPerfectPlay(h, perfectPlay);
    if (pnc_Start(h) != PNC_OK)
        return discardOutput(QuillonEngineFailed);

    WorkingFileTouch touch(wav.get(), wavPath);
    bool blocksOk = encodeBlocks(h, wav.get(), eightBit, blockBytes, scale, progress, touch);
    // Done also after a stop, so the part written so far stays a playable file.
    bool finished = pnc_Done(h) == PNC_OK;
    if (!blocksOk || !finished)
        return discardOutput(QuillonEngineFailed);
    return g_error;
}

} // namespace

QUILLON_EXPORT int32_t _Quillon_GetError()
{
    return g_error;
}

QUILLON_EXPORT uint32_t _Quillon_Initialize()
{
    g_error = QuillonOk;
    if (pnc_InitPackage(kContentVoiceAndMusic) == PNC_RAISED)
        g_error = QuillonPackageFailed;
    PncHandle handle = 0;
    if (g_error == QuillonOk && pnc_CreateEncoder(&handle) != PNC_OK) {
        g_error = QuillonCreateFailed;
        handle = 0;
    }
    return handle;
}

QUILLON_EXPORT void _Quillon_Terminate(uint32_t handle)
{
    if (handle != 0 && pnc_DestroyEncoder(handle) != PNC_OK)
        g_error = QuillonDestroyFailed;
}

QUILLON_EXPORT uint32_t _Quillon_GetNumFlavors(uint32_t handle)
{
    uint16_t count = 0;
    if (pnc_GetNumFlavors(handle, &count) != PNC_OK) {
        g_error = QuillonCountFailed;
        return 0;
    }
    return count;
}

QUILLON_EXPORT uint32_t _Quillon_GetFlavorName(uint32_t handle, uint32_t index, char *buffer, uint32_t bufferSize)
{
    PncFlavor flavor = 0;
    PncResult found = pnc_GetFlavor(handle, uint16_t(index), &flavor);
    if (found == PNC_REFUSED) {
        g_error = QuillonNoFlavorName;
        return 0;
    }
    const void *name = nullptr;
    uint16_t size = 0;
    if (found != PNC_OK || pnc_GetFlavorProperty(handle, flavor, PNC_PROP_NAME, &name, &size) != PNC_OK || !name) {
        g_error = QuillonNameFailed;
        return 0;
    }
    if (buffer && bufferSize > 0) {
        // Cut to the buffer, on a character boundary, and always terminated.
        const char *text = static_cast<const char *>(name);
        size_t n = std::min<size_t>(std::strlen(text), bufferSize - 1);
        if (n < std::strlen(text))
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return size;
}

QUILLON_EXPORT int32_t _Quillon_EncodeFile(uint32_t handle, uint32_t flavorIndex, const char *title,
                                           const char *author, const char *copyright, int32_t selectiveRecording,
                                           int32_t perfectPlay, const char *wavPath, const char *raPath,
                                           TEncodeProgressProc progress)
{
    return encodeFile(handle, flavorIndex, title, author, copyright, selectiveRecording, perfectPlay, wavPath, raPath,
                      progress, Scale::Percent);
}

QUILLON_EXPORT int32_t _Quillon_EncodeFile2(uint32_t handle, uint32_t flavorIndex, const char *title,
                                            const char *author, const char *copyright, int32_t selectiveRecording,
                                            int32_t perfectPlay, const char *wavPath, const char *raPath,
                                            TEncodeProgressProc progress)
{
    return encodeFile(handle, flavorIndex, title, author, copyright, selectiveRecording, perfectPlay, wavPath, raPath,
                      progress, Scale::FiveHundred);
}
