#include "mainwindow/FlavorChoice.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

    // Long parts share the room of one file name; a name at full length
    // gives up a character for each "0".
    const std::string a(200, 'a'), t(200, 't');
    const std::string longName = MakeUniqueRAName(f, a, t);
    EXPECT_EQ(longName, f + "/" + std::string(125, 'a') + "_" + std::string(126, 't') + ".ra");
    EXPECT_EQ(MakeUniqueRAName(f, "Band", std::string(300, 't')), f + "/Band_" + std::string(247, 't') + ".ra");
    testsupport::writeFile(longName, "x");
    EXPECT_EQ(MakeUniqueRAName(f, a, t), f + "/" + std::string(125, 'a') + "_" + std::string(125, 't') + "0.ra");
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

    OverallInput in;
    in.trackRemainingMs = 1000;
    in.elapsedMs = 3000;
    in.trackKB = 2000;
    in.raKBPS = 100;
    in.cddaKBPS = 1000;
    in.remainingMB = 1;
    const OverallFigures all = OverallProgress(in);
    EXPECT_EQ(all.encodeRemainingMs, 20000) << "expected from the track's size";
    EXPECT_EQ(all.totalRemainingMs, 1000 + 1000 + 10000 + 20000);
    EXPECT_EQ(all.percent, 3000 * 100 / (32000 + 3000));
    in.cddaKBPS = in.raKBPS = 0;
    in.elapsedMs = 0;
    in.trackRemainingMs = 0;
    EXPECT_EQ(OverallProgress(in).percent, 0) << "no division by zero";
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
