/*
 * Tests the WAV file as a chain element, TMMWaveFile, and the TMMWave it holds. As a sink it takes
 * its format from the element in front, and buffers handed to BufferReady between ChainStart and
 * ChainClose end up in the file; as a source it fills buffers through BufferLoad. The tests make
 * these calls by hand, without a sound device, and compare the outcome with pattern and with
 * header fields at their fixed offsets.
 */
#include "audio/MMWave.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace audio;
using namespace audiotest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A sink fed by hand: source element -> WAV file.
struct Sink {
    // The file may not exist yet, so SetFileMustExist(false) comes before the name; SetFileName
    // would throw for a missing file otherwise.
    explicit Sink(const std::string &path)
    {
        const TWaveFormatEx format = CDAudioFormat();
        head.SetWaveFormat(&format);
        head.SetOutput(&file);
        file.Wave().SetFileMustExist(false);
        file.Wave().SetFileName(path);
    }
    TMMDSPComponent head;
    TMMWaveFile file;
};

} // namespace

TEST(MMWave, FileNameRules)
{
    TempDir dir;
    TMMWave wave;
    wave.SetFileMustExist(false);
    const std::string missing = (dir / "later.wav").string();
    wave.SetFileName(missing);
    EXPECT_EQ(wave.FileName(), missing);
    // A name without a file is kept, but there is nothing to describe: no info block, sizes and
    // format tag 0, and a fallback rate of 11025.
    EXPECT_EQ(wave.Info(), nullptr);
    EXPECT_EQ(wave.DataSize(), 0);
    EXPECT_EQ(wave.FileSize(), 0);
    EXPECT_EQ(wave.FormatTag(), 0);
    EXPECT_EQ(wave.SampleRate(), 11025);
    EXPECT_EQ(wave.FormatString(), "Unknown");

    const std::string text = (dir / "notes.txt").string();
    writeFile(text, "not a wave file at all");
    struct Case {
        const char *what;
        std::string name;
        bool mustExist;
        const char *message;
    };
    for (const Case &c : {Case{"text file", text, false, "Invalid wave file..."},
                          Case{"missing file that must exist", (dir / "gone.wav").string(), true,
                               "Error reading wave file"}}) {
        SCOPED_TRACE(c.what);
        wave.SetFileMustExist(c.mustExist);
        try {
            wave.SetFileName(c.name);
            ADD_FAILURE() << "no error";
        } catch (const EMMWaveError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(wave.FileName(), missing);  // the previous state stays
    }
    wave.SetIOBufferSize(4096);
    EXPECT_EQ(wave.IOBufferSize(), 8192);
}

// A sink that saw no data still writes a playable file: 4 zero bytes, one
// sample; and every open replaces the file of that name.
TEST(MMWave, SinkWithoutDataAndReplacedFile)
{
    TempDir dir;
    const std::string path = (dir / "quiet.wav").string();
    {
        // An earlier copy of the same name.
        const TWaveFormatEx format = CDAudioFormat();
        PMMWaveIOInfo block;
        ASSERT_EQ(WaveIOCreateInfo(block, &format), WaveIOOk);
        ASSERT_EQ(WaveIOCreateFile(block.get(), path), WaveIOOk);
        ASSERT_EQ(WaveIOWrite(block.get(), pattern(0, 100000).data(), 100000), 100000);
        ASSERT_EQ(WaveIOCloseFile(block.get()), WaveIOOk);
    }
    Sink sink(path);
    // DataSize counts samples, not bytes: 100000 / 4 = 25000. Naming the file has already read the
    // earlier copy, which the open below replaces.
    EXPECT_EQ(sink.file.Wave().DataSize(), 25000);
    sink.file.ChainOpen();
    sink.file.ChainStart();
    sink.file.ChainStop();
    sink.file.ChainClose();
    const std::string bytes = readFile(path);
    // 46 bytes of header, 4 of data and 12 of fact chunk make 62, so nothing is left of the
    // earlier 100000 bytes.
    ASSERT_EQ(bytes.size(), 46u + 4 + 12);
    EXPECT_EQ(le32(bytes, 42), 4u);
    EXPECT_EQ(bytes.substr(46, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.substr(50, 4), "fact");
    EXPECT_EQ(le32(bytes, 58), 1u);
    EXPECT_FALSE(sink.file.WriteFailed());
}

// A file the caller made empty and holds open is written in place: the
// caller's descriptor (and a lock on it) is on the file that gets the copy.
TEST(MMWave, SinkWritesTheCallersOwnFileInPlace)
{
    TempDir dir;
    const std::string path = (dir / "held.wav").string();
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(held, 0);
    {
        const TWaveFormatEx format = CDAudioFormat();
        TMMDSPComponent head;
        TMMWaveFile file;
        head.SetWaveFormat(&format);
        head.SetOutput(&file);
        file.Wave().SetFileMustExist(false);
        // Set before the name, because SetFileName checks the file and an empty one is no WAV file
        // yet.
        file.Wave().SetWriteInPlace(true);
        ASSERT_NO_THROW(file.Wave().SetFileName(path)) << "the empty file of the caller is taken";
        file.ChainOpen();
        file.ChainStart();
        const std::string samples = pattern(0, 400);
        TMMChainBuffer buffer;
        buffer.lpData = const_cast<char *>(samples.data());
        buffer.dwBytesRecorded = 400;
        file.BufferReady(&buffer);
        file.ChainStop();
        file.ChainClose();
    }
    // While held is open, its inode cannot be freed and its number given to a new file, so equal
    // numbers below mean the same file.
    struct stat heldInfo {}, named {};
    ASSERT_EQ(::fstat(held, &heldInfo), 0);
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    ::close(held);
    EXPECT_EQ(heldInfo.st_ino, named.st_ino) << "the file was replaced";
    EXPECT_EQ(le32(readFile(path), 42), 400u);
}

// As a source the element answers pulls: silence while not started, the
// file's samples when started, and a loop request wraps to the range start.
TEST(MMWave, SourceDeliversSilenceSamplesAndLoops)
{
    TempDir dir;
    const std::string path = (dir / "src.wav").string();
    {
        // The block ends with the file closed and complete: 400 bytes are 100 samples, less than
        // two buffers of 256.
        Sink sink(path);
        sink.file.ChainOpen();
        sink.file.ChainStart();
        const std::string samples = pattern(0, 400);
        TMMChainBuffer buffer;
        buffer.lpData = const_cast<char *>(samples.data());
        buffer.dwBytesRecorded = 400;
        sink.file.BufferReady(&buffer);
        sink.file.ChainClose();
    }
    TMMWaveFile source;
    source.Wave().SetFileName(path);
    ASSERT_NE(source.GetWaveFormat(), nullptr);
    EXPECT_EQ(source.Wave().DataSize(), 100);
    source.ChainOpen();

    OwnedChainBuffer buffer(256);
    bool more = false;
    // Not started yet, the element fills the whole buffer with zero bytes and sets more, so the
    // puller keeps asking.
    source.BufferLoad(buffer.get(), more);
    EXPECT_TRUE(more);
    EXPECT_EQ(std::string(buffer->lpData, buffer->dwBytesRecorded), std::string(256, '\0'));

    source.ChainStart();
    std::string got;
    buffer->loopRequest = 1;  // loop count 0: endless
    int wraps = 0;
    for (int i = 0; i < 4; ++i) {
        more = false;
        // Set anew for each load, so that more, length and mark show what this call did.
        buffer->dwBufferLength = 256;
        buffer->loopEndMark = 0;
        source.BufferLoad(buffer.get(), more);
        EXPECT_TRUE(more);
        got.append(buffer->lpData, buffer->dwBytesRecorded);
        wraps += buffer->loopEndMark == -1;
    }
    // Each pass takes two loads, 256 bytes and then the remaining 144, and the next load begins at
    // byte 0 again. The short buffer is not filled up across the wrap; it carries the loopEndMark
    // of -1, so four loads count two wraps.
    EXPECT_EQ(got, pattern(0, 256) + pattern(256, 144) + pattern(0, 256) + pattern(256, 144));
    EXPECT_EQ(wraps, 2);
    source.ChainClose();
}
