/*
 * Checks the mkdisc program by the images it writes. The layout and content tests build a disc
 * with makeDisc in a fresh TempDir, load its cue sheet through DiscImage and compare tracks, flags
 * or raw frames with expected values. The last two tests run the staged program directly through
 * runCommand, because there a non-zero exit status is the result wanted.
 */
#include "platform/cdrom/DiscImage.h"
#include "tests/support/Discs.h"

#include <gtest/gtest.h>

using namespace testsupport;
using platform::cdrom::DiscImage;

namespace {

std::string frames(const DiscImage &disc, int32_t first, int32_t count)
{
    // A frame is 2352 bytes, and positions count from the start of the disc, not of a track. A
    // failed read is recorded but does not stop the calling test.
    std::string bytes(size_t(count) * 2352, '\0');
    EXPECT_TRUE(disc.read(first, count, reinterpret_cast<uint8_t *>(bytes.data())));
    return bytes;
}

} // namespace

TEST(Mkdisc, LayoutOfTracksAndFilesAsAsked)
{
    struct Case {
        const char *what;
        std::string args;
        std::vector<std::string> files;
        std::vector<int32_t> starts;
        int32_t leadOut;
        std::vector<bool> audio;
    };
    // Positions are in frames, 75 to the second. Lengths 2,1,3 for four tracks give 150, 75, 225
    // and again 225 frames, so the starts are 0, 150, 225 and 450 and the lead-out is 675. A
    // length of 0.04 s is 3 frames.
    const std::vector<Case> cases = {
        {"one track, default length", "--tracks 1", {"d.bin"}, {0}, 30 * 75, {true}},
        {"lengths per track, last repeats", "--tracks 4 --lengths 2,1,3", {"d.bin"},
         {0, 150, 225, 450}, 675, {true, true, true, true}},
        {"fractional seconds", "--tracks 2 --lengths 0.04,1", {"d.bin"}, {0, 3}, 78, {true, true}},
        {"one bin per track", "--tracks 3 --lengths 1 --per-track-bins",
         {"d-01.bin", "d-02.bin", "d-03.bin"}, {0, 75, 150}, 225, {true, true, true}},
        {"data track last", "--tracks 3 --lengths 1 --data-track", {"d.bin"}, {0, 75, 150}, 225,
         {true, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto cue = makeDisc(dir / "d", c.args);
        for (const auto &f : c.files)
            EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
        const auto disc = DiscImage::load(cue);
        // Must be an ASSERT: the loop below indexes the tracks by the expected count.
        ASSERT_EQ(disc->tracks().size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(disc->tracks()[i].number, int(i + 1));
            EXPECT_EQ(disc->tracks()[i].start, c.starts[i]);
            EXPECT_EQ(disc->tracks()[i].audio(), c.audio[i]);
        }
        EXPECT_EQ(disc->leadOut(), c.leadOut);
    }
}

TEST(Mkdisc, TracksHoldDistinctMusicAndTheSameBytesInOneOrManyBins)
{
    TempDir dir;
    const auto one = DiscImage::load(makeDisc(dir / "one", "--tracks 3 --lengths 2"));
    const auto many = DiscImage::load(makeDisc(dir / "many", "--tracks 3 --lengths 2 --per-track-bins"));
    // Three tracks of 150 frames each, so the comparison covers the whole disc across the joins
    // between bins.
    EXPECT_EQ(frames(*one, 0, 450), frames(*many, 0, 450));

    const std::string t1 = frames(*one, 0, 150), t2 = frames(*one, 150, 150), t3 = frames(*one, 300, 150);
    EXPECT_NE(t1, t2);
    EXPECT_NE(t2, t3);
    // No frame repeats within a track and none is silent.
    for (int f = 1; f < 150; ++f)
        EXPECT_NE(t1.substr(size_t(f) * 2352, 2352), t1.substr(size_t(f - 1) * 2352, 2352));
    EXPECT_NE(t1.find_first_not_of('\0'), std::string::npos);
}

TEST(Mkdisc, FlagsSilenceAndDataSectors)
{
    TempDir dir;
    const auto disc = DiscImage::load(
        makeDisc(dir / "d", "--tracks 4 --lengths 1 --silent 2 --no-copy 3 --pre-emphasis 1 --data-track"));
    const auto &t = disc->tracks();
    EXPECT_EQ(t[0].control, 0x3);  // copy permitted, pre-emphasis
    EXPECT_EQ(t[1].control, 0x2);
    EXPECT_EQ(t[2].control, 0x0);  // copy not permitted
    EXPECT_EQ(t[3].control, 0x4);  // data
    EXPECT_EQ(frames(*disc, 75, 75), std::string(75 * 2352, '\0'));
    // Three tracks of 75 frames come before the data track, so its first sector is frame 225.
    const std::string sector = frames(*disc, 225, 1);
    // The length is given because the text holds null bytes and would otherwise end at the first.
    EXPECT_EQ(sector.substr(0, 12), std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
    EXPECT_EQ(sector.substr(12, 4), std::string("\x00\x05\x00\x01", 4));  // 00:05:00 (225 + 150), mode 1
}

TEST(Mkdisc, SteadyTracksRepeatExactlyEveryPeriod)
{
    for (int period : {1470, 100}) {
        SCOPED_TRACE(period);
        TempDir dir;
        const auto disc = DiscImage::load(
            makeDisc(dir / "d", "--tracks 2 --lengths 1 --steady 2 --period " + std::to_string(period)));
        const std::string tone = frames(*disc, 75, 75);
        // A period counts samples of 4 bytes, so 1470 samples are 5880 bytes, two and a half
        // frames: the tone has to run on across frame borders.
        const size_t periodBytes = size_t(period) * 4;
        // Comparing the track with itself shifted by one period checks every repetition at once,
        // 30 of them for 1470 samples.
        EXPECT_EQ(tone.substr(periodBytes), tone.substr(0, tone.size() - periodBytes));
        // Not a shorter period, not silence, and the music track is untouched.
        EXPECT_NE(tone.substr(periodBytes / 2, 4096), tone.substr(0, 4096));
        EXPECT_NE(tone.find_first_not_of('\0'), std::string::npos);
        const std::string music = frames(*disc, 0, 75);
        EXPECT_NE(music.substr(periodBytes, 4096), music.substr(0, 4096));
    }
}

TEST(Mkdisc, RefusesBadArguments)
{
    TempDir dir;
    const std::string mkdisc = "'" + (stagedProgramFolder() / "mkdisc").string() + "'";
    // Each line holds one fault: no output name, a track count of 0 or 100 (a CD has at most 99),
    // a length that is no number, an unknown option, a period too short.
    for (const std::string args : {"--tracks 3", "--out x --tracks 0", "--out x --tracks 100",
                                   "--out x --tracks 2 --lengths 1,abc", "--out x --tracks 1 --bogus",
                                   "--out x --tracks 1 --steady 1 --period 1"}) {
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_NE(runCommand("cd '" + dir.path().string() + "' && " + mkdisc + " " + args + " 2>/dev/null", &out), 0);
    }
    // All runs share the folder and the name x, so one look covers every case.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.cue"));
}

TEST(Mkdisc, FullDiskFailsEvenWhenOnlyAnEarlierBinIsCut)
{
    // The first track's BIN passes the file size limit, the later ones fit.
    TempDir dir;
    // Ignoring XFSZ, which the program inherits, turns a write past the limit into an error
    // instead of a deadly signal. The limit is 204,800 bytes at most, even with blocks of 1024.
    // The first track needs 225 frames, 529,200 bytes, while the others, at 0.1 s, stay under
    // 20,000.
    const std::string command = "trap '' XFSZ; ulimit -f 200; '" + (stagedProgramFolder() / "mkdisc").string()
                                + "' --out '" + (dir / "d").string()
                                + "' --tracks 3 --lengths 3,0.1 --per-track-bins >/dev/null 2>&1";
    EXPECT_NE(runCommand(command), 0);
}
