/*
 * Runs TCDInfoManager against a cdplayer.ini in an isolated Windows folder and compares the file
 * byte for byte with what each call should leave. SelectDisc decides whether a disc's section is
 * kept, completed or filled with placeholders; the getters and setters then work on that current
 * disc, which is "-1" until a disc is selected. Later tests put obstacles in the file's place: a
 * folder, a link, a folder open to others, a folder without write permission.
 */
#include "tests/catalog/CatalogFixtures.h"

#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace catalogtest;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// The environment is declared before the manager, so it is set up first and torn down last. The
// constructor gives a bare file name, which the manager resolves to the path that file() returns.
struct DiscDatabase {
    testsupport::IsolatedEnvironment env; // its Windows folder does not exist yet
    TCDInfoManager discs;
    DiscDatabase() { discs.SetIniFileName("cdplayer.ini"); }
    fs::path file() const { return env.windowsFolder() / "cdplayer.ini"; }
};

} // namespace

TEST(DiscDatabase, NewDiscGetsAnEntryInTheCdPlayerLayout)
{
    DiscDatabase db;
    EXPECT_EQ(db.discs.FullPath(), db.file().string());
    EXPECT_EQ(db.discs.CurrentDisc(), "-1");
    db.discs.SelectDisc("2A0B3C04", 3);
    // The select alone writes the whole entry. Track keys count from 0 while the placeholder
    // titles count from 1, so three tracks give the keys 0 to 2, "Track 1" to "Track 3" and the
    // order "0 1 2".
    EXPECT_EQ(readFile(db.file()),
              "[2A0B3C04]\r\nEntryType=1\r\nartist=New artist\r\ntitle=New title\r\nnumtracks=3\r\n"
              "0=Track 1\r\n1=Track 2\r\n2=Track 3\r\norder=0 1 2\r\nnumplay=3\r\n\r\n");
    EXPECT_EQ(db.discs.GetArtist(), "New artist");
    EXPECT_EQ(db.discs.GetTitle(), "New title");
    EXPECT_EQ(db.discs.TrackTitles(), (TStringList{"Track 1", "Track 2", "Track 3"}));

    // With no tracks the entry has no title lines and an empty order, but the other keys are still
    // written.
    db.discs.SelectDisc("0F00", 0);
    EXPECT_EQ(testsupport::readFile(db.file()).substr(readFile(db.file()).find("[0F00]")),
              "[0F00]\r\nEntryType=1\r\nartist=New artist\r\ntitle=New title\r\nnumtracks=0\r\norder=\r\nnumplay=0\r\n\r\n");

    // The order for 99 tracks runs from 0 to 98: 10 one-digit and 89 two-digit numbers make 188
    // digits, and 98 spaces bring it to 286 characters. Its last six characters show whether the
    // tail survived.
    db.discs.SelectDisc("ABCD", 99);
    platform::IniFile ini(db.file());
    const std::string order = ini.readPath("ABCD", "order", "");
    EXPECT_EQ(order.substr(order.size() - 6), " 97 98") << "a long order text is not cut";
}

TEST(DiscDatabase, WhichSectionIsTheDiscAndWhenItCountsAsKnown)
{
    // The entry that a select of "2A0B" with two tracks writes when the disc has no section yet.
    const std::string fresh = "[2A0B]\r\nEntryType=1\r\nartist=New artist\r\ntitle=New title\r\nnumtracks=2\r\n"
                              "0=Track 1\r\n1=Track 2\r\norder=0 1\r\nnumplay=2\r\n\r\n";
    struct Case {
        const char *shows;
        std::string stored, expected;
        TStringList titles;
    };
    // EntryType=1 keeps an entry as it is. Without that mark the stored numtracks decides: 2
    // equals the count asked for, so artist and titles stay and just the mark changes; 1 does not,
    // so the values are overwritten. Keys that already have a line keep their place, and missing
    // ones (EntryType and 1 in the third case) go to the end of the section.
    const Case cases[] = {
        {"the section name matches without case",
         "[2a0b]\r\nEntryType=1\r\nartist=Band\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n",
         "[2a0b]\r\nEntryType=1\r\nartist=Band\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n", {"One", "Two"}},
        {"only EntryType 1 marks a known disc",
         "[2A0B]\r\nEntryType=0\r\nartist=Band\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n",
         "[2A0B]\r\nEntryType=1\r\nartist=Band\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n", {"One", "Two"}},
        {"an unmarked entry of another track count gets placeholders in place",
         "[2A0B]\r\nartist=Band\r\ntitle=Album\r\nnumtracks=1\r\n0=One\r\norder=0\r\nnumplay=1\r\n\r\n",
         "[2A0B]\r\nartist=New artist\r\ntitle=New title\r\nnumtracks=2\r\n0=Track 1\r\norder=0 1\r\n"
         "numplay=2\r\nEntryType=1\r\n1=Track 2\r\n\r\n",
         {"Track 1", "Track 2"}},
        {"a longer id is another disc",
         "[2A0B0]\r\nEntryType=1\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n",
         "[2A0B0]\r\nEntryType=1\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n" + fresh, {"Track 1", "Track 2"}},
    };
    for (const Case &c : cases) {
        DiscDatabase db;
        fs::create_directories(db.env.windowsFolder());
        writeFile(db.file(), c.stored);
        // The id and the track count are the same in each case, so a difference in the result
        // comes from the stored text.
        db.discs.SelectDisc("2A0B", 2);
        EXPECT_EQ(readFile(db.file()), c.expected) << c.shows;
        EXPECT_EQ(db.discs.TrackTitles(), c.titles) << c.shows;
    }
}

// The first round puts a folder where the file should be, the second a plain file where the
// Windows folder should be. In both, reading as well as writing has to fail.
TEST(DiscDatabase, UnusableFileIsReportedWithItsPath)
{
    // Both hold also for root, whom no permission stops.
    for (const bool folderAsFile : {true, false}) {
        DiscDatabase db;
        const fs::path windows = db.env.windowsFolder();
        if (folderAsFile) {
            fs::create_directories(db.file());
        } else {
            // The name must be free before a plain file can take it; remove_all does not mind if
            // nothing is there.
            fs::remove_all(windows);
            writeFile(windows, "not a folder");
        }
        const std::string path = db.file().string();
        // Passes when the operation throws FileIoError with the full path in its text. A normal
        // return is recorded as a failure and the test goes on, while another exception type would
        // leave the lambda and end the test.
        auto expectReported = [&](auto &&operation, const char *what) {
            try {
                operation();
                ADD_FAILURE() << what << " on " << path;
            } catch (const platform::FileIoError &e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << what << ": " << e.what();
            }
        };
        // The three calls share one manager, so a failed select must not keep the later getter and
        // setter from reporting the error themselves.
        expectReported([&] { db.discs.SelectDisc("1234", 2); }, "SelectDisc");
        expectReported([&] { db.discs.GetArtist(); }, "GetArtist");
        expectReported([&] { db.discs.SetTitle("x"); }, "SetTitle");
        // The failed calls must leave the obstacle as it was, not replace it with a new file.
        if (folderAsFile)
            EXPECT_TRUE(fs::is_directory(db.file()));
        else
            EXPECT_EQ(readFile(windows), "not a folder");
    }
}

// A Windows folder that others can write is refused: nothing is read from it
// or written to it, and the store says why.
TEST(DiscDatabase, AFolderOthersCanWriteIsRefused)
{
    // DiscDatabase does not fit here, because its constructor names the file at once. The folder
    // has to exist with its open permissions before SetIniFileName is called.
    testsupport::IsolatedEnvironment env;
    const fs::path windows = env.windowsFolder();
    fs::create_directories(windows);
    // Set explicitly, because the process's umask may take write permission away from a newly made
    // folder.
    fs::permissions(windows, fs::perms::all);
    writeFile(windows / "cdplayer.ini", "[1234]\r\nEntryType=1\r\nartist=Planted\r\n");
    TCDInfoManager discs;
    discs.SetIniFileName("cdplayer.ini");
    EXPECT_EQ(discs.FolderRefusal(), windows.string() + " can be written by other users");
    discs.SelectDisc("1234", 2);
    // "New Artist" with a capital A is the read default; a stored placeholder would read "New
    // artist". The spelling shows that neither the planted entry nor a newly written one was read.
    EXPECT_EQ(discs.GetArtist(), "New Artist") << "read from a refused folder";
    // The setter is expected to return without an exception and to leave the file alone.
    discs.SetArtist("Mine");
    EXPECT_EQ(readFile(windows / "cdplayer.ini"), "[1234]\r\nEntryType=1\r\nartist=Planted\r\n");
}

TEST(DiscDatabase, ALinkInPlaceOfTheFileIsReplacedNotWrittenThrough)
{
    DiscDatabase db;
    const fs::path elsewhere = db.env.root() / "notes.txt";
    writeFile(elsewhere, "mine\n");
    fs::create_directories(db.env.windowsFolder());
    // An ordinary open for writing would follow this link and change notes.txt, which lies outside
    // the Windows folder.
    fs::create_symlink(elsewhere, db.file());
    db.discs.SelectDisc("2A0B", 1);
    EXPECT_EQ(readFile(elsewhere), "mine\n");
    // symlink_status looks at the name itself, whereas status would follow a link and describe its
    // target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(db.file())));
    EXPECT_NE(readFile(db.file()).find("[2A0B]\r\nEntryType=1"), std::string::npos);
}

TEST(DiscDatabase, KnownAndHalfKnownDiscs)
{
    DiscDatabase db;
    fs::create_directories(db.env.windowsFolder());
    // The known entry is incomplete on purpose: it claims ten tracks but has titles for two. The
    // section before it is no disc and must survive as well.
    const std::string known = "[Settings]\r\nSaveSettingsOnExit=1\r\n\r\n"
                              "[1234]\r\nEntryType=1\r\nartist=Band\r\ntitle=Album\r\nnumtracks=10\r\n"
                              "0=Intro\r\n1=Song\r\norder=0 1\r\nnumplay=10\r\n\r\n";
    writeFile(db.file(), known + "[5678]\r\nartist=Half\r\nnumtracks=2\r\n0=One\r\n1=Two\r\n\r\n");

    // Twelve tracks are asked for although the entry says ten. The mark wins, so nothing is
    // corrected in the file, and TrackTitles returns twelve titles with a filler for those not
    // stored.
    db.discs.SelectDisc("1234", 12);
    EXPECT_EQ(readFile(db.file()).substr(0, known.size()), known) << "a known entry is never touched";
    const TStringList titles = db.discs.TrackTitles();
    ASSERT_EQ(titles.size(), 12u);
    EXPECT_EQ(titles[0], "Intro");
    EXPECT_EQ(titles[2], "No title information");
    EXPECT_EQ(titles[11], "No title information");
    EXPECT_EQ(db.discs.GetArtist(), "Band");

    // The track count matches, so the stored artist and titles are kept and the select adds
    // nothing but the missing mark.
    db.discs.SelectDisc("5678", 2);
    EXPECT_EQ(readFile(db.file()).substr(known.size()),
              "[5678]\r\nartist=Half\r\nnumtracks=2\r\n0=One\r\n1=Two\r\nEntryType=1\r\n\r\n");
    EXPECT_EQ(db.discs.TrackTitles(), (TStringList{"One", "Two"}));
    EXPECT_EQ(db.discs.GetTitle(), "New Title") << "the read default, as no title is stored";
}

TEST(DiscDatabase, SettersReplaceLinesInPlace)
{
    DiscDatabase db;
    // Before a select the setter writes to the section of the current disc, "-1", and creates the
    // file for it.
    db.discs.SetArtist("Before any disc");
    EXPECT_EQ(readFile(db.file()), "[-1]\r\nArtist=Before any disc\r\n\r\n");

    db.discs.SelectDisc("00AB", 2);
    db.discs.SetArtist("The Band");
    db.discs.SetTitle("Live");
    db.discs.SetTrackTitles({"Opening", "Encore"});
    const std::string after = readFile(db.file());
    // The select wrote "artist" and "title" in lower case and the setters write "Artist" and
    // "Title". Keys match without case, so each line is replaced where it stands, with the new
    // spelling, and no second one is added.
    EXPECT_NE(after.find("[00AB]\r\nEntryType=1\r\nArtist=The Band\r\nTitle=Live\r\nnumtracks=2\r\n"
                         "0=Opening\r\n1=Encore\r\norder=0 1\r\nnumplay=2\r\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(db.discs.GetArtist(), "The Band");

    try {
        // The number of titles must equal the track count given to SelectDisc. The check comes
        // before the write, so the file stays as it was.
        db.discs.SetTrackTitles({"only one"});
        FAIL() << "one title for two tracks";
    } catch (const ECatalogError &e) {
        EXPECT_STREQ(e.what(), "Incorrect number of titles");
    }
    EXPECT_EQ(readFile(db.file()), after);
    db.discs.SetTrackTitles({"Opening", "Encore"});
    EXPECT_EQ(readFile(db.file()), after) << "unchanged titles do not rewrite";

    writeFile(db.file(), "[00AB]\r\nEntryType=1\r\n");
    // The file keeps its own permissions and just the folder loses write access. That this stops
    // the setter shows that saving needs to create or replace a name in the folder.
    fs::permissions(db.env.windowsFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not stopped by permissions, so for root the call is left out and the last check
    // holds trivially.
    if (::geteuid() != 0) {
        try {
            db.discs.SetArtist("x");
            ADD_FAILURE() << "the folder is read-only";
        } catch (const platform::FileIoError &e) {
            EXPECT_NE(std::string(e.what()).find(db.file().string()), std::string::npos) << e.what();
        }
    }
    // Given back because files cannot be removed from a folder without write permission.
    fs::permissions(db.env.windowsFolder(), fs::perms::owner_all);
    EXPECT_EQ(readFile(db.file()), "[00AB]\r\nEntryType=1\r\n");
}
