#include "mainwindow/FlavorChoice.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

TEST(StreamFiles, TitlesBecomeSafeBareNames)
{
    struct Case { const char *title, *expected, *why; };
    const Case cases[] = {
        {"  Hey Jude  ", "Hey Jude", "blanks around are trimmed"},
        {"", "No title provided", "empty title"},
        {"   ", "No title provided", "blank title"},
        {"?!.,", "DumyFileName", "only punctuation"},
        {"../../etc/passwd", "etcpasswd", "no path separator or dot survives"},
        {"Line\r\nTwo\\Three", "LineTwoThree", "no CR, LF or backslash"},
        {"Caf\xC3\xA9 No 5", "Caf No 5", "non-ASCII letters dropped"},
        {". Lead .", "Lead", "trimmed again after filtering"},
    };
    const std::string longTitle(300, 'x');
    EXPECT_EQ(TempWavBaseName(longTitle), std::string(251, 'x')) << "the name with .wav fits the file system";
    for (const auto &c : cases)
        EXPECT_EQ(TempWavBaseName(c.title), c.expected) << c.why;
}

TEST(StreamFiles, UniqueRealAudioNamesStayInTheFolder)
{
    testsupport::TempDir dir;
    // A dot in the folder's path must not be where "0" goes.
    const fs::path folder = dir / "prog.v2/RealAudio files";
    fs::create_directories(folder);
    const std::string f = folder.string();
    EXPECT_EQ(MakeUniqueRAName(f, "AC/DC", "T.N.T."), f + "/ACDC_TNT.ra");
    testsupport::writeFile(f + "/ACDC_TNT.ra", "x");
    EXPECT_EQ(MakeUniqueRAName(f, "AC/DC", "T.N.T."), f + "/ACDC_TNT0.ra");
    testsupport::writeFile(f + "/ACDC_TNT0.ra", "x");
    EXPECT_EQ(MakeUniqueRAName(f, "AC/DC", "T.N.T."), f + "/ACDC_TNT00.ra");
    EXPECT_EQ(MakeUniqueRAName(f, "../x\r\n", "a/../../b"), f + "/x_ab.ra");
    // A name another owner holds is taken although no file has it.
    const auto held = [&](const std::string &path) { return path == f + "/ACDC_TNT00.ra"; };
    EXPECT_EQ(MakeUniqueRAName(f, "AC/DC", "T.N.T.", held), f + "/ACDC_TNT000.ra");

    // Long parts share the room of one file name, with its unfinished
    // ending too; a name at full length gives up a character for each "0".
    const std::string a(200, 'a'), t(200, 't');
    const std::string longName = MakeUniqueRAName(f, a, t);
    EXPECT_EQ(longName, f + "/" + std::string(120, 'a') + "_" + std::string(120, 't') + ".ra");
    EXPECT_EQ(MakeUniqueRAName(f, "Band", std::string(300, 't')), f + "/Band_" + std::string(236, 't') + ".ra");
    testsupport::writeFile(longName, "x");
    const std::string zeroed = MakeUniqueRAName(f, a, t);
    EXPECT_EQ(zeroed, f + "/" + std::string(120, 'a') + "_" + std::string(119, 't') + "0.ra");
    for (const std::string &name : {longName, zeroed}) {
        const std::string unfinished = UnfinishedTitleName(name);
        EXPECT_EQ(fs::path(unfinished).filename().string().size(), 255u);
        EXPECT_TRUE(CreateFileExclusive(unfinished)) << "the file system takes the unfinished name";
        EXPECT_NE(fs::path(unfinished).extension(), ".ra") << "it does not pass for a title";
    }
}

// The next start's clean-up: the WAV copies in the temporary folder the
// program made, and the unfinished titles; never a file of the user's.
TEST(StreamFiles, LeftoversOfAKilledRunGoAndNothingElse)
{
    testsupport::TempDir ours, users;
    const std::string made = EnsurePrivateTempFolder(ours.path().string());
    ASSERT_FALSE(made.empty());
    // The user's own private folder of the same name.
    ASSERT_EQ(::mkdir((users / "Temp").c_str(), 0700), 0);
    for (const fs::path &folder : {ours / "Temp", users / "Temp"})
        for (const char *name : {"Track 1.wav", "LOUD.WAV", "notes.txt"})
            testsupport::writeFile(folder / name, "x");
    fs::create_symlink(users / "Temp/Track 1.wav", ours / "Temp/link.wav");

    EXPECT_EQ(RemoveTempWavs(ours.path().string()), 3);
    EXPECT_EQ(RemoveTempWavs(users.path().string()), 0) << "a folder the program did not make";
    EXPECT_EQ(RemoveTempWavs((ours / "nowhere").string()), 0);
    EXPECT_TRUE(fs::exists(ours / "Temp/notes.txt"));
    for (const char *name : {"Track 1.wav", "LOUD.WAV", "notes.txt"})
        EXPECT_TRUE(fs::exists(users / "Temp" / name)) << name << " of the user's is gone";

    testsupport::TempDir titles;
    for (const char *name : {"A_B.ra", "A_B0.ra.unfinished", "TMXRAFDB.ini", "x.unfinished.ra"})
        testsupport::writeFile(titles / name, "x");
    EXPECT_EQ(RemoveUnfinishedTitles(titles.path().string()), 1);
    for (const char *name : {"A_B.ra", "TMXRAFDB.ini", "x.unfinished.ra"})
        EXPECT_TRUE(fs::exists(titles / name)) << name;
}

TEST(StreamFiles, TempRootWithMostFreeSpaceEarlierWinsTies)
{
    EXPECT_EQ(PickTempRoot({}), -1);
    EXPECT_EQ(PickTempRoot({{"a", -1}, {"b", 0}}), -1) << "no positive free space";
    EXPECT_EQ(PickTempRoot({{"a", 5}, {"b", 9}, {"c", 9}}), 1);
    EXPECT_EQ(PickTempRoot({{"a", int64_t(1) << 40}, {"b", 3}}), 0) << "large volumes are not truncated";
}

TEST(StreamFiles, PrivateTempFolderIsOursAloneOrRefused)
{
    testsupport::TempDir dir;
    const std::string made = EnsurePrivateTempFolder(dir.path().string());
    ASSERT_EQ(made, (dir / "Temp").string() + "/");
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(EnsurePrivateTempFolder(dir.path().string()), made) << "an existing private folder is reused";

    // A temp folder others can enter, or a link planted in its place, is not used.
    testsupport::TempDir open;
    fs::create_directory(open / "Temp");
    fs::permissions(open / "Temp", fs::perms::all);
    EXPECT_EQ(EnsurePrivateTempFolder(open.path().string()), "");
    testsupport::TempDir linked;
    fs::create_directory_symlink(dir.path(), linked / "Temp");
    EXPECT_EQ(EnsurePrivateTempFolder(linked.path().string()), "");
    EXPECT_EQ(EnsurePrivateTempFolder((dir / "missing/deeper").string()), "");

    // Exclusive creation refuses an existing file and a link.
    const std::string wav = made + "Track.wav";
    EXPECT_TRUE(CreateFileExclusive(wav));
    EXPECT_FALSE(CreateFileExclusive(wav));
    fs::remove(wav);
    fs::create_symlink(dir / "elsewhere", wav);
    EXPECT_FALSE(CreateFileExclusive(wav));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(StreamEstimates, RoundingRules)
{
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(MulDiv(5, 1, 2), 3) << "half away from zero";
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 3, 0), -1);
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000) << "64-bit product";
}

TEST(StreamEstimates, TimeTextsAndSizes)
{
    EXPECT_EQ(MillisecondsText(0), "0:00");
    EXPECT_EQ(MillisecondsText(10000), "0:10");
    EXPECT_EQ(MillisecondsText(3599999), "59:59");
    EXPECT_EQ(MillisecondsText(3600000), "1:00:00");
    EXPECT_EQ(MillisecondsText(-5), "0:00");
    EXPECT_EQ(TrackKBFromFrames(75), 172);
    // 446 frames is 1.0004 MB; 222 frames 0.498 MB: summed exactly, not as
    // the rounded "1.0 MB" and "0.5 MB" texts the list shows.
    EXPECT_EQ(RemainingMBFromFrames({446, 222}), 1);
    EXPECT_EQ(RemainingMBFromFrames({}), 0);
    EXPECT_EQ(RemainingMBFromFrames({75u * 60 * 74}), 747) << "a full disc";
}

TEST(StreamEstimates, ProgressFigures)
{
    EXPECT_EQ(EncodeRemainingMs(250, 10000), 10000) << "half done after 10 s";
    EXPECT_EQ(EncodeRemainingMs(0, 10000), 0);
    EXPECT_EQ(MeasuredEncodeKBPS(500, 1000000, 1000), 1000);
    EXPECT_EQ(SmoothedKBPS(1000, 100), 280);
    EXPECT_EQ(SmoothedKBPS(0, 100), 100);
    EXPECT_EQ(SmoothedKBPS(100, INT32_MAX), 1717986937) << "the largest stored rate does not overflow";

    const CopyFigures copy = CopyProgressFigures(1000, 750, 1500, 2000);
    EXPECT_EQ(copy.kbps, 250);
    EXPECT_EQ(copy.speedText, "5.0 X") << "750 frames in 2 s is five times real time";
    EXPECT_EQ(copy.remainingMs, 2000);
    EXPECT_EQ(CopyProgressFigures(1000, 0, 1500, 2000).speedText, "0.0 X");

}

// The overall gauge follows the tracks done and the current one; the time
// left comes from what the finished tracks took, not from stored speeds.
TEST(StreamEstimates, OverallProgressFollowsTheTracks)
{
    struct Case {
        const char *why;
        OverallInput in;
        int32_t percent;
        int64_t totalRemainingMs;
    };
    // Stored speeds far too slow for this machine: a real-time drive and
    // 100 KB/s of encoding for 5 MB tracks.
    auto run = [](int done, int count, int64_t elapsed, int64_t trackElapsed, int32_t trackRemaining,
                  int32_t encodeRemaining) {
        OverallInput in;
        in.tracksDone = done;
        in.trackCount = count;
        in.elapsedMs = elapsed;
        in.trackElapsedMs = trackElapsed;
        in.trackRemainingMs = trackRemaining;
        in.encodeRemainingMs = encodeRemaining;
        in.trackKB = 5000;
        in.remainingMB = 5 * std::max(count - done - 1, 0);
        in.cddaKBPS = 150;
        in.raKBPS = 100;
        return in;
    };
    const Case cases[] = {
        {"fifth of eight starting, four done in 8 s", run(4, 8, 8000, 0, 500, 0), 50, 500 + 3 * 2000},
        {"fifth of eight half done", run(4, 8, 9000, 1000, 0, 1000), 56, 1000 + 3 * 2000},
        {"last of eight nearly done", run(7, 8, 14900, 900, 0, 100), 98, 100},
        {"first track, nothing done yet: the stored speeds", run(0, 2, 1000, 1000, 1000, 3000), 10,
         1000 + 3000 + 5 * 1000000 / 150 + 5 * 1000000 / 100},
        {"first track, encode expected from its size", run(0, 1, 0, 0, 0, -1), 0, 5000 * 1000 / 100},
        {"no run", run(0, 0, 0, 0, 0, 0), 0, 0},
    };
    for (const Case &c : cases) {
        const OverallFigures f = OverallProgress(c.in);
        EXPECT_EQ(f.percent, c.percent) << c.why;
        EXPECT_EQ(f.totalRemainingMs, c.totalRemainingMs) << c.why;
    }
}

TEST(FlavorChoice, StoredOrDefaultIndexes)
{
    const std::vector<std::string> list = {"28.8 - Mono", "56 - Stereo", "112 - Dual ISDN Music Stereo",
                                           "20 - Voice"};
    struct Case { int cd, wav, wantCd, wantWav; const char *why; };
    const Case cases[] = {
        {-1, -1, 2, 2, "both unset take the dual ISDN stereo flavor"},
        {4, -1, 2, 2, "an index equal to the count is unusable"},
        {3, -1, 3, 3, "the WAV page follows the CD page"},
        {1, 0, 1, 0, "both stored"},
        {1, 9, 1, 1, "a WAV index past the list follows the CD page"},
    };
    for (const auto &c : cases) {
        const FlavorSelection s = ChooseFlavors(list, c.cd, c.wav);
        EXPECT_EQ(s.cd, c.wantCd) << c.why;
        EXPECT_EQ(s.wav, c.wantWav) << c.why;
    }
    EXPECT_EQ(DefaultFlavorIndex({"a", "Stereo ISDN"}), 0) << "all three words are needed";
    EXPECT_EQ(DefaultFlavorIndex({}), 0);
}
