/*
 * Tests the CD reader against emulated drives whose disc images are also read directly, so copied
 * audio can be compared byte for byte with its source. The fixture makes the discs and the drive
 * list, and CopyChain runs whole tracks through reader, trigger, ring and file while the test
 * processes Qt events. Other tests call the reader's chain methods by hand, check its refusals
 * while open, provoke a read error, or use it with no library loaded.
 */
#include "audio/CopyChain.h"
#include "audio/MMCDRead.h"
#include "audio/MMRingBf.h"
#include "audio/MMTrigg.h"
#include "audio/MMWave.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/Discs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace audio;
using namespace audiotest;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Minute 0, second 2, frame 0 is 150 frames at 75 per second, the position where the images begin;
// the reader counts it as frame 0.
const std::uint32_t Msf00_02_00 = cdda::MakeMSF(0, 2, 0);

// Emulated drives over mkdisc images, and PITREEL.DLL from the staged
// program folder, as the program loads it.
class CDReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadCDDALibrary(testsupport::stagedProgramFolder())); }

    // Makes an image, puts it in the drive list, and remembers its bytes.
    void insert(const std::vector<std::pair<std::string, std::string>> &discs)
    {
        std::vector<std::string> lines;
        for (const auto &[name, args] : discs) {
            const std::filesystem::path cue = testsupport::makeDisc(dir / name, args);
            const std::string cueText = readFile(cue);
            // The data file's name is the first quoted text in the cue sheet, taken relative to
            // the sheet's folder. Images are stored in the order of `discs`, so an index into
            // `images` is also the disc's place in the drive list.
            const size_t quote = cueText.find('"');
            const std::string bin = cueText.substr(quote + 1, cueText.find('"', quote + 1) - quote - 1);
            images.push_back(readFile(cue.parent_path() / bin));
            lines.push_back(testsupport::driveLine(cue));
        }
        drives = std::make_unique<testsupport::DriveListFile>(lines);
    }
    std::string trackBytes(const TMMCDReader &reader, int image, int track)
    {
        const cdda::TMMCDTrackInfo info = reader.TrackList().Track(track);
        // The image has no bytes for the first 150 frames, so they are subtracted; each frame is
        // 2352 bytes. A track starting at 0:04:37 is frame 337, which is 187 in the image, at byte
        // 439824.
        const size_t first = (cdda::MSFToFrames(info.Start) - 150) * 2352;
        return images[size_t(image)].substr(first, cdda::MSFToFrames(info.Length) * 2352);
    }

    TempDir dir;
    std::vector<std::string> images;
    std::unique_ptr<testsupport::DriveListFile> drives;
};

// The main window's digital copy chain.
struct CopyChain {
    explicit CopyChain(const std::string &path)
    {
        reader.SetBlockCount(26);
        WireCopyChain(reader, trigger, ring, wave);
        wave.Wave().SetFileName(path);
        trigger.OnStop = [this](TMMDSPComponent *) { ++stops; };
        trigger.OnError = [this](TMMDSPComponent *) { ++errors; };
    }
    // Copies one track; true when the run ended by itself.
    bool copy(int track)
    {
        const cdda::TMMCDTrackInfo info = reader.TrackList().Track(track);
        reader.SetRange(info.Start, info.Length);
        // Cleared so that the wait below sees only this run's stop. `errors` is not cleared and
        // adds up over the copies of one chain.
        stops = 0;
        trigger.Start();
        const bool ended = runUntil([this] { return stops > 0; });
        // Needed after a timeout as well: the reader refuses SetRange while the chain is open, so
        // the next copy would throw.
        trigger.Close();
        return ended;
    }

    TMMCDReader reader;
    TMMRingBuffer ring;
    TMMWaveFile wave;
    TMMTrigger trigger;
    int stops = 0;
    int errors = 0;
};

std::string samplesOf(const std::string &path)
{
    const std::string bytes = readFile(path);
    // Expects a header with an 18-byte format chunk: 12 bytes of RIFF header, 8 of chunk header
    // and 18 of payload put "data" at 38, its size at 42 and the samples at 46. The two zero bytes
    // before the tag are the format's extra size. The explicit length 6 is needed because a plain
    // literal would end at the first zero byte.
    if (bytes.size() < 58 || bytes.substr(36, 6) != std::string("\0\0data", 6))
        return "(not a copy)";
    return bytes.substr(46, le32(bytes, 42));
}

} // namespace

// Every track of the disc, frame for frame, in each copy mode and with
// several block counts; an outside reader agrees on the format and length.
TEST_F(CDReader, CopiesTracksFrameForFrame)
{
    insert({{"disc", "--tracks 3 --lengths 2.5,4.04,1.2"}});
    struct Case {
        TMMCDCopyMode mode;
        int blockCount;
    };
    // The last case is round 5, which is why copy5.wav is the file examined at the end.
    const Case cases[] = {{cmNormal, 26}, {cmBurst, 26}, {cmBurst, 5}, {cmSync, 26}, {cmSync, 7}, {cmNormal, 127}};
    int round = 0;
    for (const Case &c : cases) {
        const std::string path = (dir / ("copy" + std::to_string(round++) + ".wav")).string();
        CopyChain chain(path);
        ASSERT_FALSE(chain.reader.Unavailable());
        ASSERT_EQ(chain.reader.DeviceList().size(), 1u);
        chain.reader.SetDeviceID(0);
        ASSERT_TRUE(chain.reader.ReadTOC());
        ASSERT_EQ(chain.reader.TrackList().TrackCount(), 3);
        chain.reader.SetCopyMode(c.mode);
        // Replaces the 26 set by CopyChain's constructor, so each case runs with its own block
        // size.
        chain.reader.SetBlockCount(c.blockCount);
        // The three tracks share one path, so each is compared before the next copy replaces it,
        // and the file is left holding track 3.
        for (int track = 0; track < 3; ++track) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " blocks " + std::to_string(c.blockCount) + " track " +
                         std::to_string(track + 1));
            ASSERT_TRUE(chain.copy(track));
            EXPECT_EQ(chain.stops, 1);
            EXPECT_EQ(chain.errors, 0) << chain.trigger.ErrorText();
            EXPECT_EQ(chain.reader.CurrentFrame(), chain.reader.EndFrame());
            // Compared inside EXPECT_TRUE so that a mismatch does not print whole tracks of binary
            // data.
            EXPECT_TRUE(samplesOf(path) == trackBytes(chain.reader, 0, track));
        }
    }
    const std::string last = (dir / "copy5.wav").string();
    std::string out;
    // soxi is used only where it is installed; the Python check below runs in any case.
    if (testsupport::haveProgram("soxi")) {
        const std::string file = " '" + last + "'";
        ASSERT_EQ(testsupport::runCommand("soxi -r" + file + "; soxi -b" + file + "; soxi -c" + file + "; soxi -s" + file, &out),
                  0);
        // Track 3 lasts 1.2 seconds, or 90 CD frames. A CD frame holds 2352 / 4 = 588 stereo
        // 16-bit samples, so 52920 are expected.
        EXPECT_EQ(out, "44100\n16\n2\n" + std::to_string(90 * 588) + "\n");
        out.clear();
    }
    ASSERT_EQ(testsupport::runCommand("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                      "print(w.getframerate(), w.getsampwidth(), w.getnchannels(), w.getnframes())\" '" +
                                          last + "'",
                                      &out),
              0);
    EXPECT_EQ(out, "44100 2 2 " + std::to_string(90 * 588) + "\n");
}

// Pulled by hand with the main window's sizes: 26-frame blocks into
// 15-frame chain buffers deliver whole buffers until the range ends.
TEST_F(CDReader, FillsChainBuffersAcrossBlocks)
{
    insert({{"disc", "--tracks 1 --lengths 10"}});
    TMMCDReader reader;
    reader.SetDeviceID(0);
    ASSERT_TRUE(reader.ReadTOC());
    EXPECT_EQ(reader.GetDiscID(), 1413u);
    reader.SetBlockCount(26);
    reader.SetRange(Msf00_02_00, cdda::FramesToMSF(100));
    EXPECT_EQ(reader.FirstFrame(), 0);
    EXPECT_EQ(reader.EndFrame(), 100);
    // 35280 bytes are 15 CD frames, which 26-frame blocks do not divide evenly: the second buffer
    // takes the 11 frames left of the first block and 4 of the next.
    reader.SetBufferSize(35280);
    reader.ChainOpen();
    reader.ChainStart();
    std::string got;
    std::vector<std::uint32_t> sizes;
    bool more = true;
    while (more) {
        OwnedChainBuffer buffer(35280);
        // Reset before each load, so the loop goes on only when BufferLoad itself sets it to true.
        more = false;
        reader.BufferLoad(buffer.get(), more);
        sizes.push_back(buffer->dwBytesRecorded);
        got.append(buffer->lpData, buffer->dwBytesRecorded);
    }
    // Six full buffers hold 90 of the 100 frames, and the last load brings the remaining 10.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{35280, 35280, 35280, 35280, 35280, 35280, 10 * 2352}));
    EXPECT_TRUE(got == images[0].substr(0, 100 * 2352));
    reader.ChainStop();
    reader.ChainClose();

    reader.SetRange(Msf00_02_00, 0);  // an empty range has nothing at once
    reader.ChainOpen();
    reader.ChainStart();
    OwnedChainBuffer buffer(35280);
    // Starts as true so that the false expected below must come from the reader.
    more = true;
    reader.BufferLoad(buffer.get(), more);
    EXPECT_EQ(buffer->dwBytesRecorded, 0u);
    EXPECT_FALSE(more);
    reader.ChainClose();
}

TEST_F(CDReader, PropertiesRefusedWhileTheChainIsOpen)
{
    insert({{"disc", "--tracks 1 --lengths 1"}});
    TMMCDReader reader;
    reader.SetDeviceID(0);
    reader.SetDeviceID(0);  // the current value while closed: nothing
    reader.ChainOpen();
    // The device ID is set to the value it already has: closed, that was accepted above, but open,
    // even an unchanged value is refused.
    const std::function<void()> changes[] = {
        [&] { reader.SetDeviceID(0); },
        [&] { reader.SetCopyMode(cmBurst); },
        [&] { reader.SetRange(Msf00_02_00, Msf00_02_00); },
    };
    for (const auto &change : changes) {
        // Caught by hand because the text matters as well as the type; reaching ADD_FAILURE means
        // the call did not throw.
        try {
            change();
            ADD_FAILURE() << "accepted while open";
        } catch (const EMMCDDAError &error) {
            EXPECT_STREQ(error.what(), "Change to property while device was open");
        }
    }
    // Differs from CD audio in the sample rate alone. The chain is still open here, yet the
    // refusal has its own text rather than the one about an open device.
    TWaveFormatEx other = CDAudioFormat();
    other.nSamplesPerSec = 22050;
    try {
        reader.SetWaveFormat(&other);
        ADD_FAILURE() << "format accepted";
    } catch (const EMMCDDAError &error) {
        EXPECT_STREQ(error.what(), "It's not allowed to change the WaveFormat");
    }
    reader.ChainClose();

    // Stored settings out of range are brought into range.
    reader.SetBlockCount(1000);
    EXPECT_EQ(reader.BlockCount(), TMMCDReader::MaxBlockCount);
    reader.SetBlockCount(-3);
    EXPECT_EQ(reader.BlockCount(), TMMCDReader::MinBlockCount);
    reader.SetDeviceType(cdda::TCDDeviceType(200));
    EXPECT_EQ(reader.DeviceType(), cdda::dtAUTO);
    reader.SetDeviceType(cdda::dtSONY);
    EXPECT_EQ(reader.DeviceType(), cdda::dtSONY);
}

// A drive that cannot read some frames ends the copy with the library's
// text, reported on the UI thread.
TEST_F(CDReader, ReadErrorEndsTheCopy)
{
    insert({{"disc", "--tracks 1 --lengths 3"}});
    // Rewritten before the reader is created, so the same image is now served by a drive with a
    // failing range.
    drives->rewrite({testsupport::driveLine(dir / "disc.cue", "fail=100-110")});
    CopyChain chain((dir / "bad.wav").string());
    chain.reader.SetDeviceID(0);
    ASSERT_TRUE(chain.reader.ReadTOC());
    // The result is not checked here; the single stop expected below already shows that the run
    // ended by itself rather than at the time limit.
    chain.copy(0);
    EXPECT_EQ(chain.errors, 1);
    EXPECT_EQ(chain.stops, 1);
    EXPECT_EQ(chain.trigger.ErrorText(), "Unable to read audio data");
    // The reader must not claim the whole range after a failed read.
    EXPECT_LT(chain.reader.CurrentFrame(), chain.reader.EndFrame());
}

TEST(CDReaderWithoutLibrary, AnswersLikeAHandleWithoutDevices)
{
    // An empty folder has no library to load. The unload that follows also drops one that the
    // CDReader tests may have left loaded in this process, so the test does not depend on the
    // order.
    EXPECT_FALSE(LoadCDDALibrary(TempDir().path()));
    UnloadCDDALibrary();
    TMMCDReader reader;
    EXPECT_TRUE(reader.Unavailable());
    EXPECT_TRUE(reader.DeviceList().empty());
    EXPECT_FALSE(reader.GetDeviceReady());
    EXPECT_FALSE(reader.ReadTOC());
    EXPECT_EQ(reader.GetDeviceStatus(), dsNotReady);
    EXPECT_EQ(reader.DeviceName(), "Invalid DeviceID");
    struct Case {
        std::function<void()> call;
        const char *text;
    };
    // With no library, calls that need a device and calls that need an open handle fail with
    // different texts. Even device 0 is refused, since the device list is empty.
    const Case cases[] = {
        {[&] { reader.SetDeviceID(0); }, "Invalid DeviceID"}, {[&] { reader.OpenDevice(); }, "Invalid DeviceID"},
        {[&] { reader.StopAudio(); }, "Invalid DeviceID"},    {[&] { reader.LockMedia(true); }, "Invalid Handle"},
        {[&] { reader.LoadMedia(false); }, "Invalid Handle"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const EMMCDDAError &error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(CDReaderCommandLine, SystemDeviceSwitch)
{
    struct Case {
        std::vector<std::string> parameters;
        bool requested;
    };
    // The switch is one letter g in either case after a slash or a dash, at any place among the
    // parameters. A longer word, a bare letter and an empty list do not count.
    const Case cases[] = {{{"/g"}, true}, {{"x", "-G"}, true}, {{"/Gx"}, false}, {{"G"}, false}, {{}, false}};
    for (const Case &c : cases)
        EXPECT_EQ(SystemDeviceModeRequested(c.parameters), c.requested) << ::testing::PrintToString(c.parameters);
}
