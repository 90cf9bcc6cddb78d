/*
 * Checks the WAV reading and writing functions around PMMWaveIOInfo, down to single bytes. Writing
 * goes through WaveIOCreateInfo, WaveIOCreateFile, WaveIOWrite and WaveIOCloseFile, and the result
 * is read raw and compared offset by offset. WaveIOOpen leaves the file described but closed, so
 * WaveIOReopen has to come before seeks and reads. Input for the reader is put together from
 * chunk, fmtPayload and riffWave, which lets a case give a chunk a false size or a broken format.
 */
#include "audio/MMWaveIO.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace audio;
using namespace audiotest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// PCM, two channels of 16 bits: 4 bytes a block, and 44100 * 4 = 176400 bytes a second. The
// zero-field cases below change one of these numbers each.
const std::string CDFmt = fmtPayload(1, 2, 44100, 176400, 4, 16);

// Each call overwrites in.wav in dir, so one call's file lasts only until the next. The open's
// result code is returned, and the description comes back in block.
int openResult(const TempDir &dir, const std::string &bytes, PMMWaveIOInfo &block)
{
    const std::string path = (dir / "in.wav").string();
    writeFile(path, bytes);
    return WaveIOOpen(block, path, FourCCWave, 1);
}

} // namespace

// The writer's layout: "fmt " of 18 bytes, samples from byte 46, an odd
// data chunk padded, and the "fact" chunk with the sample count behind it.
TEST(MMWaveIO, WrittenFileHasTheFixedLayout)
{
    TempDir dir;
    struct Case {
        const char *what;
        TWaveFormatEx format;
        std::string samples;
    };
    TWaveFormatEx mono8{1, 1, 8000, 8000, 1, 8, 0};
    const Case cases[] = {
        {"CD audio", CDAudioFormat(), pattern(0, 4 * 1000)},
        {"odd data size gets a pad byte", mono8, pattern(0, 5)},
        {"no samples", CDAudioFormat(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "out.wav").string();
        PMMWaveIOInfo block;
        ASSERT_EQ(WaveIOCreateInfo(block, &c.format), WaveIOOk);
        ASSERT_EQ(WaveIOCreateFile(block.get(), path), WaveIOOk);
        // The case without samples makes no WaveIOWrite call, so header and fact chunk must come
        // from creating and closing alone.
        if (!c.samples.empty()) {
            ASSERT_EQ(WaveIOWrite(block.get(), c.samples.data(), std::int32_t(c.samples.size())),
                      std::int32_t(c.samples.size()));
        }
        ASSERT_EQ(WaveIOCloseFile(block.get()), WaveIOOk);
        const std::uint32_t n = std::uint32_t(c.samples.size());
        const std::uint32_t samples = n / c.format.nBlockAlign;
        EXPECT_EQ(block->length, std::int32_t(samples));

        const std::string bytes = readFile(path);
        // In the 5-byte case n & 1 adds a pad of 1, so fact starts at 46 + 5 + 1 = 52. Its 12
        // bytes are name, size and count, which makes the file 64 bytes long.
        const size_t factAt = 46 + n + (n & 1);
        ASSERT_EQ(bytes.size(), factAt + 12);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own 8-byte header but counts the pad: 64 - 8 = 56 in the
        // 5-byte case.
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(bytes, 16), 18u);
        // Comparing raw memory works because the structure's first 18 bytes have the layout of the
        // chunk; moving a field in TWaveFormatEx would break this.
        EXPECT_EQ(bytes.substr(20, 18), std::string(reinterpret_cast<const char *>(&c.format), 18));
        EXPECT_EQ(bytes.substr(38, 4), "data");
        EXPECT_EQ(le32(bytes, 42), n);
        EXPECT_EQ(bytes.substr(46, n), c.samples);
        EXPECT_EQ(bytes.substr(factAt, 4), "fact");
        EXPECT_EQ(le32(bytes, factAt + 4), 4u);
        EXPECT_EQ(le32(bytes, factAt + 8), samples);
        EXPECT_EQ(block->fileSize, std::int32_t(bytes.size()));
        WaveIOFree(block);
    }
}

// Reading back: ranges, seeks clamped to the range, and a standard reader
// (Python's wave module) agreeing on the format and the frame count.
TEST(MMWaveIO, ReaderSeesWhatTheWriterWrote)
{
    TempDir dir;
    const std::string path = (dir / "round.wav").string();
    const TWaveFormatEx format = CDAudioFormat();
    const std::string samples = pattern(0, 4 * 2000);
    PMMWaveIOInfo block;
    ASSERT_EQ(WaveIOCreateInfo(block, &format), WaveIOOk);
    ASSERT_EQ(WaveIOCreateFile(block.get(), path), WaveIOOk);
    ASSERT_EQ(WaveIOWrite(block.get(), samples.data(), 8000), 8000);
    ASSERT_EQ(WaveIOCloseFile(block.get()), WaveIOOk);
    WaveIOFree(block);

    ASSERT_EQ(WaveIOOpen(block, path, FourCCWave, 1), WaveIOOk);
    EXPECT_EQ(block->dataOffset, 46);
    EXPECT_EQ(block->dataBytes, 8000);
    EXPECT_EQ(block->length, 2000);
    EXPECT_EQ(block->format->nSamplesPerSec, 44100u);
    EXPECT_EQ(block->handle, nullptr);  // described, closed again
    ASSERT_EQ(WaveIOReopen(block.get()), WaveIOOk);
    ASSERT_EQ(WaveIOSetStartPos(block.get(), 100), WaveIOOk);
    ASSERT_EQ(WaveIOSetEndPos(block.get(), 200), WaveIOOk);
    // 2001 is past the 2000 samples of the file. The refused call leaves the end at 200, as the
    // read below shows.
    EXPECT_EQ(WaveIOSetEndPos(block.get(), 2001), WaveIOBadArgument);
    ASSERT_EQ(WaveIOSeek(block.get(), 10), WaveIOOk);
    std::string got(1000, '\0');
    // Seek counts from the range start, so 10 means sample 110, at byte 440. The read asks for
    // 1000 bytes and gets the 90 samples left before 200, which are 360 bytes.
    EXPECT_EQ(WaveIORead(block.get(), got.data(), 1000), 360);  // samples 110..199
    EXPECT_EQ(got.substr(0, 360), samples.substr(440, 360));
    // At the end of the range a read answers -1, not 0, so a reading loop must not wait for 0.
    EXPECT_EQ(WaveIORead(block.get(), got.data(), 4), -1);
    ASSERT_EQ(WaveIOSeek(block.get(), 5000), WaveIOOk);  // beyond the range: its last sample
    EXPECT_EQ(block->position, 99);
    // Position 99 of the range is sample 199 of the file, the last before the end at 200, hence
    // one sample of 4 bytes.
    EXPECT_EQ(WaveIORead(block.get(), got.data(), 100), 4);
    EXPECT_EQ(got.substr(0, 4), samples.substr(4 * 199, 4));
    WaveIOCloseFile(block.get());
    WaveIOFree(block);
    EXPECT_TRUE(IsWaveFile(path, 1));

    // Placed after the other checks, so they have run even where python3 is missing.
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    std::string out;
    ASSERT_EQ(testsupport::runCommand("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                      "print(w.getframerate(), w.getsampwidth(), w.getnchannels(), w.getnframes())\" '" +
                                          path + "'",
                                      &out),
              0);
    EXPECT_EQ(out, "44100 2 2 2000\n");
}

// Damaged and hostile input gives a result code, never a crash, a huge
// allocation or a division by zero.
TEST(MMWaveIO, BadInputGivesErrorResults)
{
    TempDir dir;
    const std::string data12 = chunk("data", pattern(0, 12));
    struct Case {
        const char *what;
        std::string bytes;
        int result;
        int dataBytes;  // when the open succeeds
    };
    // False sizes are treated by chunk: data that claims too much is cut to what is there, so 10
    // bytes give two blocks or 8 bytes, while a huge fmt, LIST or DISP size fails the open. In the
    // case with a second data chunk, the one-byte fmt behind it would be a bad format if the walk
    // got that far.
    const Case cases[] = {
        {"empty file", "", WaveIOFileError, 0},
        {"truncated RIFF header", "RIFF\x10\x00", WaveIOFileError, 0},
        {"not RIFF", "RIFX" + riffWave(chunk("fmt ", CDFmt) + data12).substr(4), WaveIOFileError, 0},
        {"other form type", "RIFF\x04\0\0\0AVI ", WaveIOFileError, 0},
        {"header only", riffWave(""), WaveIONotWave, 0},
        {"fmt cut short by the file end", riffWave(chunk("fmt ", CDFmt)).substr(0, 30), WaveIOFileError, 0},
        {"no fmt chunk", riffWave(data12), WaveIONotWave, 0},
        {"no data chunk", riffWave(chunk("fmt ", CDFmt)), WaveIOFileError, 0},
        {"zero sample rate", riffWave(chunk("fmt ", fmtPayload(1, 2, 0, 176400, 4, 16)) + data12), WaveIONotWave, 0},
        {"zero byte rate", riffWave(chunk("fmt ", fmtPayload(1, 2, 44100, 0, 4, 16)) + data12), WaveIONotWave, 0},
        {"zero block alignment", riffWave(chunk("fmt ", fmtPayload(1, 2, 44100, 176400, 0, 16)) + data12),
         WaveIONotWave, 0},
        {"zero channels", riffWave(chunk("fmt ", fmtPayload(1, 0, 44100, 176400, 4, 16)) + data12), WaveIONotWave, 0},
        {"huge fmt size", riffWave(chunk("fmt ", CDFmt, 0xFFFFFFF0u) + data12), WaveIOFileError, 0},
        {"extra format bytes beyond the chunk", riffWave(chunk("fmt ", fmtPayload(2, 2, 44100, 176400, 4, 4, 500)) + data12),
         WaveIONotWave, 0},
        {"huge INFO list", riffWave(chunk("fmt ", CDFmt) + chunk("LIST", "INFOIART\x05\0\0\0abcde", 0xFFFFFF00u)),
         RiffIOError, 0},
        {"huge DISP chunk", riffWave(chunk("fmt ", CDFmt) + chunk("DISP", "\x01\0\0\0hi", 0x7FFFFFFFu) + data12),
         RiffIOError, 0},
        {"data claims more than follows", riffWave(chunk("fmt ", CDFmt) + chunk("data", pattern(0, 10), 0xFFFFFFFFu - 1)),
         WaveIOOk, 8},
        {"data of 10 bytes keeps whole blocks", riffWave(chunk("fmt ", CDFmt) + chunk("data", pattern(0, 10))), WaveIOOk,
         8},
        {"RIFF size beyond the file", riffWave(chunk("fmt ", CDFmt) + data12, 0x7FFFFFF0u), WaveIOOk, 12},
        {"odd-sized chunks are skipped with their pad", riffWave(chunk("junk", "abc") + chunk("fmt ", CDFmt) + data12),
         WaveIOOk, 12},
        {"16-byte fmt without cbSize", riffWave(chunk("fmt ", CDFmt.substr(0, 16)) + data12), WaveIOOk, 12},
        {"second data chunk ends the walk",
         riffWave(chunk("fmt ", CDFmt) + data12 + chunk("data", pattern(0, 8)) + chunk("fmt ", "x")), WaveIOOk, 12},
        {"wrong fact count is ignored", riffWave(chunk("fmt ", CDFmt) + data12 + chunk("fact", "\x63\0\0\0")), WaveIOOk, 12},
        {"INFO subchunk running past its list", riffWave(chunk("fmt ", CDFmt) + chunk("LIST", "INFOINAM\xFF\0\0\0ab") + data12),
         WaveIOOk, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PMMWaveIOInfo block;
        EXPECT_EQ(openResult(dir, c.bytes, block), c.result);
        if (c.result == WaveIOOk) {
            // An ASSERT, because the lines below dereference block. All the cases that open use
            // the 4-byte blocks of CDFmt, so 12 bytes make 3 samples and 8 make 2.
            ASSERT_TRUE(block);
            EXPECT_EQ(block->dataBytes, c.dataBytes);
            EXPECT_EQ(block->length, c.dataBytes / 4);
            EXPECT_EQ(block->rangeEnd, block->length);
        } else {
            EXPECT_FALSE(block);
        }
    }
}

TEST(MMWaveIO, InfoListIsReadAndWrittenBack)
{
    TempDir dir;
    const std::string path = (dir / "info.wav").string();
    // The length 5 is given so that each string keeps its closing zero byte; InfoItemText hands
    // the text back without it.
    const std::string info = "INFO" + chunk("IART", std::string("Band\0", 5)) + chunk("INAM", std::string("Song\0", 5));
    PMMWaveIOInfo block;
    ASSERT_EQ(openResult(dir, riffWave(chunk("fmt ", CDFmt) + chunk("LIST", info) + chunk("data", pattern(0, 8))), block),
              WaveIOOk);
    const TMMInfoItem *artist = FindInfoItem(block->infoList.get(), makeFourCC('I', 'A', 'R', 'T'));
    ASSERT_TRUE(artist);
    EXPECT_EQ(InfoItemText(*block->infoList, *artist), "Band");

    PMMWaveIOInfo out;
    ASSERT_EQ(WaveIOCreateInfo(out, block->format.get()), WaveIOOk);
    ModifyInfoItem(FindInfoItem(out->infoList.get(), makeFourCC('I', 'C', 'M', 'T')), 0, std::string("odd"), 0);
    ASSERT_EQ(WaveIOCreateFile(out.get(), path), WaveIOOk);
    ASSERT_EQ(WaveIOCloseFile(out.get()), WaveIOOk);
    const std::string bytes = readFile(path);
    EXPECT_NE(bytes.find("LIST\x10\0\0\0INFOICMT\x04\0\0\0odd\0", 0), std::string::npos);
    PMMWaveIOInfo again;
    ASSERT_EQ(WaveIOOpen(again, path, FourCCWave, 1), WaveIOOk);
    EXPECT_EQ(InfoItemText(*again->infoList, *FindInfoItem(again->infoList.get(), makeFourCC('I', 'C', 'M', 'T'))), "odd");
}

TEST(MMWaveIO, ConversionsAndNames)
{
    const TWaveFormatEx cd = CDAudioFormat();
    EXPECT_EQ(SamplesToBytes(&cd, 1), 4);
    // 176400 bytes a second make 176.4 bytes a millisecond; the fraction is dropped.
    EXPECT_EQ(MillisecondsToBytes(&cd, 1), 176);
    EXPECT_EQ(BytesToSamples(&cd, 35280), 8820);
    EXPECT_EQ(BytesToMilliseconds(&cd, 176400), 1000);
    EXPECT_EQ(SamplesToMilliseconds(&cd, 22050), 500);
    EXPECT_EQ(MillisecondsToSamples(&cd, 1000), 44100);
    // With a zero rate, byte rate and block alignment the answer is 0, and so it is for no format
    // at all.
    const TWaveFormatEx broken{1, 2, 0, 0, 0, 16, 0};
    EXPECT_EQ(BytesToSamples(&broken, 100), 0);
    EXPECT_EQ(SamplesToBytes(&broken, 100), 0);
    EXPECT_EQ(BytesToSamples(nullptr, 100), 0);

    TWaveFormatEx tag{};
    tag.wFormatTag = 17;
    EXPECT_EQ(WaveFormatName(&tag), "IMA ADPCM");
    tag.wFormatTag = 4;
    EXPECT_EQ(WaveFormatName(&tag), "Unknown");
    EXPECT_EQ(WaveFormatName(nullptr), "Unknown");
    tag.wFormatTag = 2;
    tag.cbSize = 32;
    // The size is 18 bytes of fixed fields plus cbSize, here 18 + 32 = 50.
    EXPECT_EQ(WaveFormatSize(&tag), 50);
    EXPECT_EQ(WaveFormatSize(&cd), 18);
}
