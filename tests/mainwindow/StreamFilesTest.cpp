#include "mainwindow/FlavorChoice.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "platform/base/OwnNames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    EXPECT_EQ(TempWavBaseName(longTitle), std::string(219, 'x'))
        << "the working name with .wav fits the file system";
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

    // Long parts share the room of one file name, with the tag and ending
    // of its working name too; a name at full length gives up a character
    // for each "0".
    const std::string a(200, 'a'), t(200, 't');
    const std::string longName = MakeUniqueRAName(f, a, t);
    EXPECT_EQ(longName, f + "/" + std::string(104, 'a') + "_" + std::string(104, 't') + ".ra");
    EXPECT_EQ(MakeUniqueRAName(f, "Band", std::string(300, 't')), f + "/Band_" + std::string(204, 't') + ".ra");
    testsupport::writeFile(longName, "x");
    const std::string zeroed = MakeUniqueRAName(f, a, t);
    EXPECT_EQ(zeroed, f + "/" + std::string(104, 'a') + "_" + std::string(103, 't') + "0.ra");
    for (const std::string &name : {longName, zeroed}) {
        HeldWorkFile work = HeldWorkFile::create(f, fs::path(name).filename().string(), kUnfinishedTitleEnding);
        ASSERT_TRUE(work.held()) << "the file system takes the working name";
        EXPECT_LE(fs::path(work.path()).filename().string().size(), 255u);
        EXPECT_NE(fs::path(work.path()).extension(), ".ra") << "it does not pass for a title";
        work.remove();
    }
}

TEST(StreamFiles, WorkingFileNamesAreTheProgramsOwn)
{
    struct Case { const char *name; bool work; };
    const Case cases[] = {
        {"Track 1.tmw-4711-0123456789abcdef.wav", true},
        {"A_B.ra.tmw-1-ffffffffffffffff.unfinished", true},
        {"Track 1.wav", false},
        {"holiday.wav", false},
        {"notes.unfinished", false},
        {"Demo.ra.unfinished", false},
        {".tmw-4711-0123456789abcdef.wav", false},            // no stem
        {"x.tmw-4711-0123456789ABCDEF.wav", false},           // not as the program writes it
        {"x.tmw-4711-0123456789abcde.wav", false},            // a digit short
        {"x.tmw--0123456789abcdef.wav", false},               // no process id
        {"x.tmw-12345678901-0123456789abcdef.wav", false},    // too long a process id
        {"x.tmw-4711-0123456789abcdef.wav.txt", false},
    };
    for (const Case &c : cases) {
        const std::string name = c.name;
        const std::string ending = name.find(".unfinished") != std::string::npos ? ".unfinished" : ".wav";
        EXPECT_EQ(IsWorkFileName(name, ending), c.work) << name;
    }
}

// A working file is made new, never over a file there, and its name is
// one the clean-up knows as the program's own.
TEST(StreamFiles, WorkingFilesAreMadeNewAndFiledWithoutReplacing)
{
    testsupport::TempDir dir;
    HeldWorkFile first = HeldWorkFile::create(dir.path().string(), "Track 1", ".wav");
    HeldWorkFile second = HeldWorkFile::create(dir.path().string() + "/", "Track 1", ".wav");
    ASSERT_TRUE(first.held());
    ASSERT_TRUE(second.held());
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(IsWorkFileName(fs::path(first.path()).filename().string(), ".wav"));
    EXPECT_EQ(fs::file_size(first.path()), 0u);
    EXPECT_FALSE(HeldWorkFile::create((dir / "missing").string(), "x", ".wav").held());

    // Filing: a name taken since is never replaced; a free one is taken.
    testsupport::writeFile(dir / "A_B.ra", "the user's");
    testsupport::writeFile(first.path(), "title");
    const std::string work = first.path();
    EXPECT_FALSE(first.moveTo((dir / "A_B.ra").string()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testsupport::readFile(dir / "A_B.ra"), "the user's");
    ASSERT_TRUE(first.moveTo((dir / "A_B0.ra").string()));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(testsupport::readFile(dir / "A_B0.ra"), "title");
    // A filed title is no working file: removing the work takes nothing.
    EXPECT_FALSE(first.held());
    first.remove();
    EXPECT_TRUE(fs::exists(dir / "A_B0.ra"));

    // Filing takes only the file made: a link put in its place is neither
    // filed nor kept, and what it names stays where it is.
    HeldWorkFile third = HeldWorkFile::create(dir.path().string(), "C_D.ra", kUnfinishedTitleEnding);
    ASSERT_TRUE(third.held());
    testsupport::writeFile(dir / "outside.txt", "the user's");
    fs::remove(third.path());
    fs::create_symlink(dir / "outside.txt", third.path());
    EXPECT_FALSE(third.moveTo((dir / "C_D.ra").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "C_D.ra")));
    EXPECT_EQ(third.keep(), "");
    EXPECT_TRUE(fs::is_symlink(third.path()));
    EXPECT_EQ(testsupport::readFile(dir / "outside.txt"), "the user's");

    // A working file whose name was taken from it (a clean-up elsewhere) is
    // kept all the same, from what the run holds.
    HeldWorkFile fifth = HeldWorkFile::create(dir.path().string(), "G_H.ra", kUnfinishedTitleEnding);
    testsupport::writeFile(fifth.path(), "encoded too");
    fs::remove(fifth.path());
    EXPECT_EQ(fifth.size(), 11);
    const std::string rescued = fifth.keep();
    ASSERT_FALSE(rescued.empty());
    EXPECT_EQ(testsupport::readFile(rescued), "encoded too");

    // A title that cannot be filed is kept under a name no clean-up takes.
    HeldWorkFile fourth = HeldWorkFile::create(dir.path().string(), "E_F.ra", kUnfinishedTitleEnding);
    testsupport::writeFile(fourth.path(), "encoded");
    const std::string kept = fourth.keep();
    EXPECT_FALSE(fourth.held());
    EXPECT_EQ(fs::path(kept).extension(), ".ra");
    EXPECT_EQ(testsupport::readFile(kept), "encoded");
    testsupport::ageFile(kept, int(platform::kLeftoverQuietTime.count()) * 2);
    EXPECT_EQ(RemoveUnfinishedTitles(dir.path().string()), 0);
    EXPECT_TRUE(fs::exists(kept));

    // Removal takes only the file made: one put in its place stays.
    const std::string secondPath = second.path();
    fs::remove(secondPath);
    testsupport::writeFile(secondPath, "not the run's");
    second.remove();
    EXPECT_TRUE(fs::exists(secondPath));
}

// The start clean-up: working files in the program's naming that no run
// holds and no title names; never a file of the user's.
TEST(StreamFiles, CleanUpTakesOnlyUnheldWorkingFiles)
{
    testsupport::TempDir ours, users;
    const std::string made = EnsurePrivateTempFolder(ours.path().string());
    ASSERT_FALSE(made.empty());
    // The user's own private folder of the same name.
    ASSERT_EQ(::mkdir((users / "Temp").c_str(), 0700), 0);
    for (const fs::path &folder : {ours / "Temp", users / "Temp"})
        for (const char *name : {"Track 1.wav", "LOUD.WAV", "holiday.wav", "notes.txt"})
            testsupport::writeFile(folder / name, "x");
    // What a killed run left: its process is gone, and it has not changed
    // for long.
    const std::string ended = std::to_string(testsupport::endedProcessId());
    const int old = int(platform::kLeftoverQuietTime.count()) + 60;
    auto leftBehind = [&](const fs::path &folder, const std::string &stem, const std::string &ending, int age) {
        const fs::path path = folder / (stem + ".tmw-" + ended + "-0123456789abcdef" + ending);
        testsupport::writeFile(path, "x");
        testsupport::ageFile(path, age);
        return path.string();
    };
    const std::string leftPath = leftBehind(ours / "Temp", "Track 2", ".wav", old);
    leftBehind(users / "Temp", "Track 2", ".wav", old);
    // Changed a moment ago: a live run on another machine over a share
    // whose locks do not reach here.
    const std::string recentPath = leftBehind(ours / "Temp", "Track 5", ".wav", 5);
    HeldWorkFile held = HeldWorkFile::create(made, "Track 3", ".wav");
    testsupport::ageFile(held.path(), old);
    // A link in the program's naming is no file of the program's.
    fs::create_symlink(users / "Temp/Track 1.wav", ours / "Temp/Track 4.tmw-1-0123456789abcdef.wav");

    EXPECT_EQ(RemoveTempWavs(ours.path().string()), 1);
    EXPECT_FALSE(fs::exists(leftPath));
    EXPECT_TRUE(fs::exists(held.path())) << "a file a run holds stays";
    EXPECT_TRUE(fs::exists(recentPath)) << "a file changed lately stays";
    EXPECT_TRUE(fs::is_symlink(ours / "Temp/Track 4.tmw-1-0123456789abcdef.wav"));
    EXPECT_EQ(RemoveTempWavs(users.path().string()), 0) << "a folder the program did not make";
    EXPECT_EQ(RemoveTempWavs((ours / "nowhere").string()), 0);
    for (const fs::path &folder : {ours / "Temp", users / "Temp"})
        for (const char *name : {"Track 1.wav", "LOUD.WAV", "holiday.wav", "notes.txt"})
            EXPECT_TRUE(fs::exists(folder / name)) << name << " of the user's is gone";

    testsupport::TempDir titles;
    const std::string t = titles.path().string();
    for (const char *name : {"A_B.ra", "notes.unfinished", "Demo.ra.unfinished", "TMXRAFDB.ini", "x.unfinished.ra"})
        testsupport::writeFile(titles / name, "x");
    const std::string strayPath = leftBehind(titles.path(), "C_D.ra", kUnfinishedTitleEnding, old);
    const std::string namedPath = leftBehind(titles.path(), "E_F.ra", kUnfinishedTitleEnding, old);
    HeldWorkFile writing = HeldWorkFile::create(t, "G_H.ra", kUnfinishedTitleEnding);
    testsupport::ageFile(writing.path(), old);
    // The pid of a process that runs: not the program's leftover.
    const fs::path lookalike = titles / "notes.tmw-1-00000000deadbeef.unfinished";
    testsupport::writeFile(lookalike, "x");
    testsupport::ageFile(lookalike, old);
    EXPECT_EQ(RemoveUnfinishedTitles(t, [&](const std::string &path) { return path == namedPath; }), 1);
    EXPECT_FALSE(fs::exists(strayPath));
    for (const std::string &kept : {namedPath, writing.path(), lookalike.string()})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    for (const char *name : {"A_B.ra", "notes.unfinished", "Demo.ra.unfinished", "TMXRAFDB.ini", "x.unfinished.ra"})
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
