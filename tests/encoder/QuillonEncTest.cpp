// QuillonEnc.dll over the real engine: real WAV files in, real Ogg Opus
// files out, read back with libopusfile.

#include "encoder/library/EncodeProgress.h"
#include "encoder/library/QuillonEnc.h"
#include "platform/engines/encoder/EncoderEngine.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Opens and closes a session of its own, so a test can call it before starting one. Each call
// starts with an initialisation, which also clears the library's last error code.
std::vector<std::string> flavorNames()
{
    uint32_t h = _Quillon_Initialize();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < _Quillon_GetNumFlavors(h); ++i) {
        // The first call, without a buffer, only asks for the length. That length leaves out the
        // closing NUL, so the buffer is one byte larger and is cut back after the second call.
        uint32_t len = _Quillon_GetFlavorName(h, i, nullptr, 0);
        std::string name(len + 1, '\0');
        _Quillon_GetFlavorName(h, i, name.data(), uint32_t(name.size()));
        name.resize(len);
        names.push_back(name);
    }
    _Quillon_Terminate(h);
    return names;
}

// Only the name is folded to upper case, so the word has to be given in capitals.
bool contains(const std::string &name, const char *word)
{
    std::string upper = name;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(word) != std::string::npos;
}

// Picks by name rather than by index, so the tests do not depend on the order of the table.
// Without a match it falls back to index 0.
uint32_t firstFlavor(int channels)
{
    auto names = flavorNames();
    for (uint32_t i = 0; i < names.size(); ++i)
        if (contains(names[i], "STER") == (channels == 2))
            return i;
    return 0;
}

// Progress values the routine saw, and when it answers stop.
struct ProgressLog {
    std::vector<int32_t> values;
    // Counted from 1: a value of 1 stops at the first call, and the default is out of reach, so
    // the encode runs to its end.
    size_t stopAtCall = SIZE_MAX;
};
// The progress routine gets two numbers and no pointer of the caller's, so the log has to be
// reached through a global. The fixture points it at its own log for the length of one test.
ProgressLog *g_log = nullptr;

// For _Quillon_EncodeFile2: any answer but 0 stops the encode.
int32_t logProgress500(uint32_t, int32_t value)
{
    g_log->values.push_back(value);
    return g_log->values.size() >= g_log->stopAtCall ? 1 : 0;
}

// For _Quillon_EncodeFile, where the answer has the opposite sense: 0 stops and 1 goes on.
int32_t logPercent(uint32_t, int32_t value)
{
    g_log->values.push_back(value);
    return g_log->values.size() >= g_log->stopAtCall ? 0 : 1;
}

class QuillonEncTest : public ::testing::Test {
protected:
    TempDir dir;
    ProgressLog log;
    void SetUp() override { g_log = &log; }
    void TearDown() override
    {
        g_log = nullptr;
        // A failed ASSERT leaves a test early; without this the engine failure it had set would
        // carry over into the next test.
        unsetenv("TUNEMILL_PNC_FAIL");
    }

    // Runs one encode in a session of its own. The error code outlives the session, so a test can
    // still ask for it afterwards.
    int32_t encode2(const fs::path &wav, uint32_t flavor, const fs::path &ra, const char *title = "Title",
                    const char *author = "Author", const char *copyright = "(C) 1999")
    {
        uint32_t h = _Quillon_Initialize();
        int32_t rc = _Quillon_EncodeFile2(h, flavor, title, author, copyright, 0, 1, wav.c_str(), ra.c_str(),
                                          logProgress500);
        _Quillon_Terminate(h);
        return rc;
    }
};

// Checks the names against the rules their readers depend on: the split at " - ", no CR, which
// separates names in the transfer, and "STER" just where the engine's own record has two channels.
TEST_F(QuillonEncTest, FlavorTableHasNamedMonoAndStereoFlavorsAndOneDualIsdnStereoDefault)
{
    auto names = flavorNames();
    ASSERT_GE(names.size(), 4u);
    int dualIsdnStereo = 0;
    std::string joined;
    uint32_t h = _Quillon_Initialize();
    for (uint16_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        SCOPED_TRACE(name);
        size_t dash = name.find(" - ");
        // The separator is three characters long, so dash + 3 is where the description starts, and
        // it must not be empty.
        EXPECT_TRUE(dash != std::string::npos && dash > 0 && dash + 3 < name.size()) << "<rate> - <description>";
        EXPECT_EQ(name.find('\r'), std::string::npos);
        dualIsdnStereo += contains(name, "DUAL") && contains(name, "ISDN") && contains(name, "STEREO");
        // Tunemill refuses a mono file with any flavor naming "STER": the
        // names must tell the channel count truthfully.
        PncFlavor flavor = 0;
        const void *record = nullptr;
        uint16_t size = 0;
        ASSERT_EQ(pnc_GetFlavor(h, i, &flavor), PNC_OK);
        ASSERT_EQ(pnc_GetFlavorProperty(h, flavor, PNC_PROP_FORMAT, &record, &size), PNC_OK);
        uint16_t channels = 0;
        // The channel count is a 16-bit value at byte 8 of the record. It is copied out because
        // the record is an untyped pointer that need not be aligned for a direct read.
        std::memcpy(&channels, static_cast<const char *>(record) + 8, 2);
        EXPECT_EQ(channels, contains(name, "STER") ? 2 : 1);
        joined += name + "\r";
    }
    _Quillon_Terminate(h);
    EXPECT_EQ(dualIsdnStereo, 1);
    // Long enough that the flavor transfer has to cut it into chunks.
    EXPECT_GT(joined.size(), 200u);
}

// The library is told of 8 bytes while the array holds 12. The last four are marked with '#', so a
// write past the stated size shows up as a changed mark.
TEST_F(QuillonEncTest, FlavorNameNeverWritesPastTheBuffer)
{
    uint32_t h = _Quillon_Initialize();
    uint32_t len = _Quillon_GetFlavorName(h, 0, nullptr, 0);
    ASSERT_GT(len, 8u);
    char buffer[8 + 4];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(_Quillon_GetFlavorName(h, 0, buffer, 8), len) << "the result is the full length";
    // Seven characters and the closing NUL fill the 8 bytes: a name that is too long is cut but
    // still ended.
    EXPECT_EQ(std::strlen(buffer), 7u);
    EXPECT_EQ(std::string(buffer + 8, 4), "####");

    // The upper 16 bits of an index are ignored.
    EXPECT_EQ(_Quillon_GetFlavorName(h, 0x10000, nullptr, 0), len);

    // An index beyond the table gives length 0, and only the error code tells this from an empty
    // name.
    EXPECT_EQ(_Quillon_GetFlavorName(h, 999, buffer, 8), 0u);
    EXPECT_EQ(_Quillon_GetError(), QuillonNoFlavorName);
    _Quillon_Terminate(h);
}

// The environment variable names the engine operation that is to fail. Each failure shows up in a
// different library call, so the test has to make the call that reaches it.
TEST_F(QuillonEncTest, EngineFailuresBecomeErrorCodes)
{
    struct Case {
        const char *operation;
        int32_t code;
    } cases[] = {{"init", 1}, {"create", 2}, {"destroy", 3}, {"count", 4}, {"property", 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        setenv("TUNEMILL_PNC_FAIL", c.operation, 1);
        uint32_t h = _Quillon_Initialize();
        // Codes 1 and 2 arise while the session is being opened, so there is no handle and nothing
        // to terminate.
        if (c.code <= 2) {
            EXPECT_EQ(h, 0u);
        } else {
            EXPECT_NE(h, 0u);
            if (c.code == 4) {
                EXPECT_EQ(_Quillon_GetNumFlavors(h), 0u);
            }
            if (c.code == 6) {
                EXPECT_EQ(_Quillon_GetFlavorName(h, 0, nullptr, 0), 0u);
            }
            // For "destroy" this is the call that fails. For codes 4 and 6 it succeeds, and must
            // not wipe out the code set before it.
            _Quillon_Terminate(h);
        }
        EXPECT_EQ(_Quillon_GetError(), c.code);
        unsetenv("TUNEMILL_PNC_FAIL");
        // The code stays until the next initialisation clears it.
        EXPECT_EQ(_Quillon_GetError(), c.code);
        // The variable is unset by now, so this session opens and closes without a failure and
        // leaves 0.
        _Quillon_Terminate(_Quillon_Initialize());
        EXPECT_EQ(_Quillon_GetError(), 0);
    }
}

// Follows one encode from end to end: the length and channels show that the sound arrived, the
// tags that the texts kept their UTF-8, and the progress values that the scale of 500 was used to
// its end.
TEST_F(QuillonEncTest, StereoEncodeIsOggOpusWithTagsDurationAndProgressTo500)
{
    WavSpec spec;
    spec.seconds = 2.5;
    spec.fmtSize = 18;  // the layout of recorded tracks
    writeWav(dir / "in.wav", spec);
    auto names = flavorNames();
    uint32_t flavor = firstFlavor(2);
    ASSERT_EQ(encode2(dir / "in.wav", flavor, dir / "out.ra", "Grüße ®", "Ärtist", "© 1999 Someone"), 0);

    OggOpusInfo info = readOggOpus(dir / "out.ra");
    ASSERT_TRUE(info.opened);
    EXPECT_TRUE(info.decodedToEnd);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.inputRate, 44100u);
    EXPECT_NEAR(info.seconds(), 2.5, kOpusFrameSeconds);
    EXPECT_EQ(info.tags["TITLE"], "Grüße ®");
    EXPECT_EQ(info.tags["ARTIST"], "Ärtist");
    EXPECT_EQ(info.tags["COPYRIGHT"], "© 1999 Someone");
    EXPECT_EQ(info.tags["FLAVOR"], names[flavor]);

    ASSERT_FALSE(log.values.empty());
    // Values may repeat but never go back.
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    EXPECT_EQ(log.values.back(), 500);
}

// Each case: a WAV file (or none), a flavor, and what the encode gives.
TEST_F(QuillonEncTest, InputsGiveTheirErrorCodes)
{
    const uint32_t stereo = firstFlavor(2), mono = firstFlavor(1);
    // One past the last index, so it stays out of range when flavors are added.
    const uint32_t beyond = uint32_t(flavorNames().size());
    // Starts from the default spec and changes only what the case is about, so each row shows its
    // one difference from a plain file.
    auto with = [](auto change) {
        WavSpec spec;
        change(spec);
        return spec;
    };
    struct Case {
        const char *what;
        std::optional<WavSpec> wav;  // none: the file does not exist
        uint32_t flavor;
        int32_t code;
        double seconds;   // length of the output, < 0: no output file
        int channels;
    } cases[] = {
        {"missing WAV file", std::nullopt, stereo, 11, -1, 0},
        {"not RIFF", with([](WavSpec &s) { s.riffId = "RIFX"; }), stereo, 0, -1, 0},
        // RIFF chunks come in any order.
        {"LIST before fmt", with([](WavSpec &s) { s.listBeforeFmt = true; }), stereo, 0, 1.0, 2},
        {"data before fmt", with([](WavSpec &s) { s.dataBeforeFmt = true; }), stereo, 0, 1.0, 2},
        {"data of odd size before fmt, with its pad byte",
         with([](WavSpec &s) { s.dataBeforeFmt = true, s.bits = 8, s.channels = 1, s.rate = 11025; }), mono, 0,
         1.0, 1},
        {"data of odd size before fmt, pad left out",
         with([](WavSpec &s) { s.dataBeforeFmt = true, s.bits = 8, s.channels = 1, s.rate = 11025,
                               s.padOddChunks = false; }), mono, 0, 1.0, 1},
        {"data size beyond the end of the file", with([](WavSpec &s) { s.declaredData = 100'000'000; }), stereo, 0,
         1.0, 2},
        {"zero block alignment is not read", with([](WavSpec &s) { s.blockAlign = 0; }), stereo, 0, 1.0, 2},
        {"zero sample rate", with([](WavSpec &s) { s.rate = 0; }), stereo, 9, -1, 0},
        {"24-bit samples", with([](WavSpec &s) { s.bits = 24; }), stereo, 9, -1, 0},
        {"8-bit mono with a stereo flavor", with([](WavSpec &s) { s.bits = 8, s.channels = 1; }), stereo, 8, -1, 0},
        {"8-bit mono 11025 Hz with a mono flavor",
         with([](WavSpec &s) { s.bits = 8, s.channels = 1, s.rate = 11025; }), mono, 0, 1.0, 1},
        {"stereo file with a mono flavor", with([](WavSpec &) {}), mono, 0, 1.0, 1},
        {"fact chunk ahead of data", with([](WavSpec &s) { s.factBeforeData = true; }), stereo, 0, 1.0, 2},
        {"LIST of odd size with its pad byte", with([](WavSpec &s) { s.listBeforeData = "INFOx"; }), stereo, 0, 1.0,
         2},
        {"odd format chunk with its pad byte", with([](WavSpec &s) { s.fmtSize = 17; }), stereo, 0, 1.0, 2},
        {"LIST of odd size, pad left out",
         with([](WavSpec &s) { s.listBeforeData = "INFOx", s.padOddChunks = false; }), stereo, 0, 1.0, 2},
        {"LIST of odd size, pad left out, then a fact chunk",
         with([](WavSpec &s) { s.listBeforeData = "INFOx", s.padOddChunks = false, s.factBeforeData = true; }),
         stereo, 0, 1.0, 2},
        {"odd data size", with([](WavSpec &s) { s.bits = 8, s.channels = 2, s.declaredData = 8001; }), stereo, 0,
         8000 / 2 / 44100.0, 2},
        {"no flavor at the index", with([](WavSpec &) {}), beyond, 7, -1, 0},
    };
    // A code of 0 does not promise an output: a file that is not RIFF ends with 0 and leaves
    // nothing behind. Where the declared data size is wrong, whole blocks that are really there
    // count: 8001 bytes at 2 bytes a block give 4000 frames, about 0.09 s, and a size far beyond
    // the end still gives the full second.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path wav = dir / "in.wav", ra = dir / "out.ra";
        // Both files go before each case; a leftover WAV would spoil the missing-file case, and a
        // leftover title would pass for a new output.
        fs::remove(wav);
        fs::remove(ra);
        if (c.wav)
            writeWav(wav, *c.wav);
        EXPECT_EQ(encode2(wav, c.flavor, ra), c.code);
        if (c.seconds < 0) {
            EXPECT_FALSE(fs::exists(ra));
            continue;
        }
        OggOpusInfo info = readOggOpus(ra);
        ASSERT_TRUE(info.opened);
        EXPECT_TRUE(info.decodedToEnd);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_NEAR(info.seconds(), c.seconds, kOpusFrameSeconds);
    }
}

TEST_F(QuillonEncTest, HeaderCutShortOrOutputUnwritable)
{
    std::string full = makeWav({});
    // The RIFF header takes 12 bytes and the chunk header 8, so 30 bytes leave 10 of the 16 format
    // bytes.
    writeFile(dir / "cut.wav", full.substr(0, 30));  // ends inside the format chunk
    EXPECT_EQ(encode2(dir / "cut.wav", 0, dir / "cut.ra"), 0);
    EXPECT_FALSE(fs::exists(dir / "cut.ra"));

    writeFile(dir / "in.wav", full);
    // The input is the complete file here, so the code can only come from the output path.
    EXPECT_EQ(encode2(dir / "in.wav", firstFlavor(2), dir / "no such folder" / "out.ra"), 10);

    // A folder where the WAV file should be cannot be opened as one; nor a
    // named pipe, which no one writes to and must not hang the encode.
    fs::create_directory(dir / "folder.wav");
    EXPECT_EQ(encode2(dir / "folder.wav", 0, dir / "f.ra"), 11);
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(encode2(dir / "pipe.wav", 0, dir / "p.ra"), 11);
    EXPECT_FALSE(fs::exists(dir / "p.ra"));
}

// Tunemill's working files (names in its own form) are used only as the
// files Tunemill made: a link or a second name of an outside file put in
// their place is neither written nor read, and a missing one is not made.
TEST_F(QuillonEncTest, WorkingFilesAreUsedOnlyAsTheFilesTunemillMade)
{
    // This tag, with the process id and 16 hex digits, is what marks a name as a working file.
    // Both paths below carry it.
    const std::string tag = ".tmw-" + std::to_string(::getpid()) + "-0123456789abcdef";
    const fs::path wav = dir / ("Track 1" + tag + ".wav"), title = dir / ("A_B.ra" + tag + ".unfinished");
    const fs::path outside = dir / "outside.txt", outsideWav = dir / "outside.wav";
    const std::string theirs = "the user's";
    writeWav(outsideWav, lasting(0.5));
    // The bytes are kept from before the first case, to show at the end of each that the outside
    // WAV was not touched.
    const std::string theirWav = readFile(outsideWav);
    struct Case {
        const char *why;
        // Puts the files of the case in place. It creates links, which fails if the name is taken,
        // so each case relies on the clean-up after the one before.
        std::function<void()> plant;
        int32_t code;
    };
    const Case cases[] = {
        {"no title file made", [&] { writeWav(wav, lasting(0.5)); }, QuillonCannotOpenOutput},
        {"a link in place of the title",
         [&] {
             writeWav(wav, lasting(0.5));
             fs::create_symlink(outside, title);
         },
         QuillonCannotOpenOutput},
        {"a second name of an outside file in place of the title",
         [&] {
             writeWav(wav, lasting(0.5));
             fs::create_hard_link(outside, title);
         },
         QuillonCannotOpenOutput},
        {"a title that holds bytes already",
         [&] {
             writeWav(wav, lasting(0.5));
             writeFile(title, "earlier");
         },
         QuillonCannotOpenOutput},
        {"a link in place of the WAV copy",
         [&] {
             fs::create_symlink(outsideWav, wav);
             writeFile(title, "");
         },
         QuillonCannotOpenWav},
        {"a second name of an outside WAV in place of the copy",
         [&] {
             fs::create_hard_link(outsideWav, wav);
             writeFile(title, "");
         },
         QuillonCannotOpenWav},
        {"the files Tunemill made",
         [&] {
             writeWav(wav, lasting(0.5));
             writeFile(title, "");
         },
         QuillonOk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Written afresh each time, so damage done in one case is not reported again in the next.
        writeFile(outside, theirs);
        c.plant();
        EXPECT_EQ(encode2(wav, firstFlavor(2), title), c.code);
        EXPECT_EQ(readFile(outside), theirs);
        EXPECT_EQ(readFile(outsideWav), theirWav);
        std::error_code ec;
        if (c.code == QuillonOk) {
            EXPECT_NEAR(readOggOpus(title).seconds(), 0.5, kOpusFrameSeconds);
        } else if (c.code == QuillonCannotOpenWav) {
            // The title was planted empty and must stay so: a single byte in it would mean that
            // the outside WAV had been read.
            EXPECT_EQ(readFile(title), "") << "encoded from an outside file";
        }
        // Removing a link or a second name takes away that name only; the outside files stay for
        // the next case.
        fs::remove(wav, ec);
        fs::remove(title, ec);
    }
    // Names of the caller's own are written as asked, but not through a link.
    fs::create_symlink(outside, dir / "mine.ra");
    // The output name has no tag, so the rules for working files do not apply, yet the link is
    // refused with the same code.
    EXPECT_EQ(encode2(outsideWav, firstFlavor(2), dir / "mine.ra"), QuillonCannotOpenOutput);
    EXPECT_EQ(readFile(outside), theirs);
}

TEST_F(QuillonEncTest, FullDiskFailsAndLeavesNoFileThatPassesForAnEncode)
{
    // A file size limit stands in for a full disk: no room for the first
    // page, and room that runs out in the middle.
    writeWav(dir / "in.wav", lasting(6));
    // Only the soft limit is lowered below. The hard limit stays, which is what allows the process
    // to raise the soft one again.
    struct rlimit unlimited {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error, as on a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const rlim_t room : {rlim_t(0), rlim_t(4096)}) {
        struct rlimit limited = unlimited;
        limited.rlim_cur = room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const int32_t rc = encode2(dir / "in.wav", firstFlavor(2), dir / "out.ra");
        // Put back before any check, since the limit holds for every file this process writes, a
        // test log among them.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        EXPECT_EQ(rc, QuillonEngineFailed) << room << " bytes of room";
        EXPECT_FALSE(fs::exists(dir / "out.ra")) << room << " bytes of room";
    }
    std::signal(SIGXFSZ, oldHandler);
}

// With no frames there is nothing to report, so the routine must not be called even once, but the
// result is still 0 and the output a complete Ogg Opus file.
TEST_F(QuillonEncTest, EmptyDataMakesNoProgressCallAndAPlayableFile)
{
    // Also at the codec's own rate, where nothing is resampled.
    for (const uint32_t rate : {44100u, 48000u, 22050u}) {
        for (const int channels : {1, 2}) {
            const std::string what = std::to_string(rate) + " Hz to " + std::to_string(channels) + " channel(s)";
            WavSpec spec = lasting(0);
            spec.rate = rate;
            writeWav(dir / "empty.wav", spec);
            // The six encodes share the fixture's log, so values of an earlier one would be blamed
            // on this one.
            log.values.clear();
            EXPECT_EQ(encode2(dir / "empty.wav", firstFlavor(channels), dir / "empty.ra"), 0) << what;
            EXPECT_TRUE(log.values.empty()) << what;
            const OggOpusInfo info = readOggOpus(dir / "empty.ra");
            EXPECT_TRUE(info.opened && info.decodedToEnd) << what;
            // The length need not be exactly 0; less than one frame is accepted.
            EXPECT_LT(info.seconds(), kOpusFrameSeconds) << what;
        }
    }
}

// Stopping is not a failure that removes the output: what was encoded up to then is closed
// properly and plays to its end. The input lasts 6 s, so a length under 3 s shows that the encode
// did not simply run on.
TEST_F(QuillonEncTest, StopAnswerEndsWithUserBreakAndAPlayableFile)
{
    writeWav(dir / "in.wav", lasting(6));
    log.stopAtCall = 1;
    EXPECT_EQ(encode2(dir / "in.wav", firstFlavor(2), dir / "out.ra"), QuillonUserBreak);
    EXPECT_EQ(log.values.size(), 1u);
    // The session is closed by now; the code is still there because only an initialisation clears
    // it.
    EXPECT_EQ(_Quillon_GetError(), QuillonUserBreak);
    OggOpusInfo info = readOggOpus(dir / "out.ra");
    ASSERT_TRUE(info.opened);
    EXPECT_TRUE(info.decodedToEnd);
    EXPECT_LT(info.seconds(), 3.0) << "the first block only";
}

// The older scale runs to 100. The first encode answers 1 throughout and must finish, which a
// library that read the answers in the other sense would not do.
TEST_F(QuillonEncTest, PercentScaleStopsOnZeroAnswer)
{
    writeWav(dir / "in.wav", lasting(4));
    uint32_t h = _Quillon_Initialize();
    EXPECT_EQ(_Quillon_EncodeFile(h, firstFlavor(2), "t", "a", "c", 0, 0, (dir / "in.wav").c_str(),
                                  (dir / "a.ra").c_str(), logPercent),
              0);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));

    // Clears the values and the stop point alike. The object stays where it is, so g_log remains
    // valid.
    log = {};
    log.stopAtCall = 2;
    EXPECT_EQ(_Quillon_EncodeFile(h, firstFlavor(2), "t", "a", "c", 0, 0, (dir / "in.wav").c_str(),
                                  (dir / "b.ra").c_str(), logPercent),
              QuillonUserBreak);
    // No call may follow the one that was answered with stop.
    EXPECT_EQ(log.values.size(), 2u);
    _Quillon_Terminate(h);
}

// The counts go up to the largest 32-bit value, so the multiplication needs more than 32 bits:
// 50,000,000 * 100 is 5,000,000,000, already above 4,294,967,295.
TEST(EncodeProgressTest, ScalesWithoutOverflow)
{
    EXPECT_EQ(quillon::percentDone(50'000'000, 100'000'000), 50);
    EXPECT_EQ(quillon::percentDone(4'294'967'295u, 4'294'967'295u), 100);
    EXPECT_EQ(quillon::percentDone(99, 100), 99);
    EXPECT_EQ(quillon::fiveHundredthsDone(4'294'967'295u, 4'294'967'295u), 500);
    // Parts are dropped, not rounded: 500 / 3 is 166.67 and gives 166. This way the full 500 is
    // reached only when everything is done.
    EXPECT_EQ(quillon::fiveHundredthsDone(1, 3), 166);
    EXPECT_EQ(quillon::fiveHundredthsDone(2'000'000'000, 4'000'000'000u), 250);
}

} // namespace
