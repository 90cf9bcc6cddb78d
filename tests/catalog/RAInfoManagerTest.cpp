/*
 * Exercises TRAInfoManager, which keeps one numbered section for each title in an INI file. The
 * tests plant file text or add titles, call one operation, and then compare the file's bytes, the
 * remaining ids or the files on disk. They often rewrite the INI file under a live manager and
 * expect the next call to work from the new text. Three questions run through them: which number a
 * title gets, where its stored file name leads, and whether a failed or idle operation leaves
 * files untouched.
 */
#include "tests/catalog/CatalogFixtures.h"

#include "platform/base/Paths.h"
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace catalogtest;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder and a manager pointed at a title file in it. Naming the
// file does not create it; it appears when a test plants text or adds a title.
struct TitleStore {
    testsupport::TempDir dir;
    TRAInfoManager titles;
    TitleStore() { titles.SetIniFileName((dir / "TMXRAFDB.ini").string()); }
    std::string path() const { return titles.IniFileName(); }
    // The default path need not exist, since a title is stored without looking for its file. The
    // file size is fixed at 1000.
    std::string add(const std::string &fileName = "/nowhere/x.ra", int seconds = 0)
    {
        return titles.AddTitle("Artist", "Song", "1:00", "Stereo", "(c)", fileName, 1000, seconds);
    }
};

// GetTitleInfo fills the whole record through its parameters; this keeps the author, which would
// be "No data" for an unknown id.
std::string author(const TRAInfoManager &titles, const std::string &id)
{
    std::string a, t, l, s, c, f;
    int32_t size = 0, seconds = 0;
    titles.GetTitleInfo(id, a, t, l, s, c, f, size, seconds);
    return a;
}

} // namespace

TEST(TitleStore, NewIdFollowsTheLastSectionButNeverTakesAUsedOne)
{
    struct Case {
        const char *shows;
        std::vector<std::string> sections; // in file order; empty = no file
        const char *deleteId;
        const char *expected;
    };
    // The new id is the last section's number plus 1. If that is taken, it is the highest plus 1:
    // for 3, 1, 2 the first try is 3, which is used, so it becomes 4. A result that is not
    // positive (-2 + 1) or would exceed 2147483647 gives 1.
    const Case cases[] = {
        {"no file at all", {}, nullptr, "1"},
        {"deleting the last id frees it", {"1", "2", "3"}, "3", "3"},
        {"deleting a middle id does not", {"1", "2", "3"}, "2", "4"},
        {"the last section decides, not the highest", {"5", "2"}, nullptr, "3"},
        {"last + 1 taken: highest + 1", {"2", "1"}, nullptr, "3"},
        {"last + 1 taken further up", {"3", "1", "2"}, nullptr, "4"},
        {"ids stay positive", {"-2"}, nullptr, "1"},
        {"no overflow past the 32-bit range", {"5", "2147483647"}, nullptr, "1"},
    };
    for (const Case &c : cases) {
        TitleStore store;
        if (!c.sections.empty())
            writeFile(store.path(), titleFileText(c.sections));
        // Deleting comes before adding, so it changes which section is last. Without 3 the last is
        // 2 and the new id is 3; without 2 the last is still 3 and the new id is 4.
        if (c.deleteId)
            store.titles.DeleteTitle(c.deleteId);
        EXPECT_EQ(store.add(), c.expected) << c.shows;
        // An id handed out twice would overwrite a title, so the remaining ones must still have
        // their own authors.
        for (const std::string &id : c.sections) {
            if (c.deleteId && id == c.deleteId)
                continue;
            EXPECT_EQ(author(store.titles, id), "a" + id) << c.shows << ": title " << id << " kept";
        }
    }
    // Unlike the case without a file, here the file can be opened but holds no section.
    TitleStore empty;
    writeFile(empty.path(), "");
    EXPECT_EQ(empty.add(), "1") << "an empty file";
}

TEST(TitleStore, NonNumericLastSectionRaisesAndWritesNothing)
{
    TitleStore store;
    // The last section's name is converted to a number to find the next id. "Settings" cannot be
    // converted, and that happens before the write, so the file keeps its text.
    const std::string text = titleFileText({"1"}) + "[Settings]\r\nx=1\r\n";
    writeFile(store.path(), text);
    EXPECT_THROW(store.add(), EConvertError);
    EXPECT_EQ(readFile(store.path()), text);
}

TEST(TitleStore, WritesReadsAndEditsRecordsInKeyOrder)
{
    TitleStore store;
    // Longer than the 255 characters that limit the text lines, to show that a path is stored
    // whole.
    const std::string longPath = "/music/" + std::string(300, 'p') + "/song.ra";
    const std::string id = store.titles.AddTitle("Ann", "Song", "1:02:03", "Stereo", "(c) 1999",
                                                 longPath, 123456, 3723);
    EXPECT_EQ(id, "1");
    EXPECT_EQ(readFile(store.path()),
              "[1]\r\nAuthor=Ann\r\nTitle=Song\r\nLength=1:02:03\r\nStreamMode=Stereo\r\n"
              "Copyright=(c) 1999\r\nFileName=" + longPath + "\r\nFileSize=123456\r\nSeconds=3723\r\n\r\n");

    EXPECT_TRUE(store.titles.EditTitle("1", "Bob", std::string(300, 't'), "(c) 2000"));
    platform::IniFile ini(store.path());
    const auto lines = ini.sectionLines("1");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Author=Bob");
    // "Title=" takes 6 of the 255 characters, so 249 of the 300 remain. The FileName line has 324
    // characters (9 for the key and its sign, 315 for the path) and is not cut.
    EXPECT_EQ(lines[1], "Title=" + std::string(249, 't')) << "a text line holds at most 255 characters";
    EXPECT_EQ(lines[5], "FileName=" + longPath) << "the export still finds FileName sixth";

    std::string a, t, l, s, c, f;
    int32_t size = 0, seconds = 0;
    store.titles.GetTitleInfo("1", a, t, l, s, c, f, size, seconds);
    EXPECT_EQ(a + "|" + l + "|" + s + "|" + c + "|" + f, "Bob|1:02:03|Stereo|(c) 2000|" + longPath);
    EXPECT_EQ(size, 123456);
    EXPECT_EQ(seconds, 3723);

    // The variables still hold title 1's values, so this also shows that an unknown id overwrites
    // them, with "No data" for the texts and 0 for the numbers.
    store.titles.GetTitleInfo("9", a, t, l, s, c, f, size, seconds);
    EXPECT_EQ(a + t + l + s + c + f, "No dataNo dataNo dataNo dataNo dataNo data");
    EXPECT_EQ(size + seconds, 0);

    // Editing an unknown id is not refused: it creates a section with the three edited keys and no
    // FileName, FileSize or Seconds.
    store.titles.EditTitle("9", "x", "y", "z");
    EXPECT_EQ(platform::IniFile(store.path()).sectionLines("9"),
              (std::vector<std::string>{"Author=x", "Title=y", "Copyright=z"}));
}

TEST(TitleStore, ListsAndSumsInFileOrder)
{
    TitleStore store;
    // Section 7 spells the key "Filename" and has a Seconds value that is not a number, which
    // reads as 0. Sections 5 and 2 have no file name or size.
    writeFile(store.path(), titleFileText({"5", "2"}) + "[7]\r\nFilename=/a/b.ra\r\nFileSize=12\r\nSeconds=x\r\n");
    TStringList ids, authors, titles, lengths, modes, copyrights, files, sizes, seconds;
    // The lists must be emptied before they are filled, or this entry would push the ids out of
    // step with the other lists.
    ids.push_back("stale");
    store.titles.LoadAllTitles(ids, authors, titles, lengths, modes, copyrights, files, sizes, seconds);
    EXPECT_EQ(ids, (TStringList{"5", "2", "7"}));
    EXPECT_EQ(authors, (TStringList{"a5", "a2", "No data"}));
    EXPECT_EQ(files, (TStringList{"No data", "No data", "/a/b.ra"})) << "FileName matches without case";
    EXPECT_EQ(sizes, (TStringList{"0", "0", "12"}));
    EXPECT_EQ(seconds, (TStringList{"50", "20", "0"}));
    // Titles without a Title line still get an entry, so one index fits all nine lists.
    EXPECT_EQ(titles.size(), 3u);

    TStringList listed;
    store.titles.ListTitleIds(listed);
    EXPECT_EQ(listed, ids);

    struct Case { TStringList ids; int64_t seconds; };
    // A repeated id counts each time, 50 + 50 + 20 = 120, and the unknown 99 adds nothing.
    const Case cases[] = {{{}, 0}, {{"5"}, 50}, {{"5", "5", "2"}, 120}, {{"5", "99"}, 50}};
    for (const Case &c : cases)
        EXPECT_EQ(store.titles.TotalSeconds(c.ids), c.seconds);
    // Title 7 counts twice and title 5 has no size: 12 + 12 + 0 = 24.
    EXPECT_EQ(store.titles.TotalFileSize({"7", "7", "5"}), 24);

    TRAInfoManager unreadable;
    unreadable.SetIniFileName(store.dir.path().string()); // a folder: any read fails
    EXPECT_EQ(unreadable.TotalSeconds({}), 0) << "an empty list does not open the file";
    EXPECT_THROW(unreadable.TotalSeconds({"1"}), platform::FileIoError);
}

TEST(TitleStore, DeleteRemovesTheFileAndTheSection)
{
    TitleStore store;
    // One title for each way a stored name can lead to a file: a full path, a bare name, a path
    // with nothing there and an empty name.
    writePattern(store.dir / "full.ra", 10);
    // A bare name lies in the program's folder (here the test's own).
    const std::string bare = "delete-test-" + std::to_string(::getpid()) + ".ra";
    // The process id in the name keeps test runs at the same time from touching each other's file
    // in this shared folder.
    const fs::path inProgramFolder = platform::programFolder() / bare;
    writePattern(inProgramFolder, 10);
    const std::string full = store.add((store.dir / "full.ra").string());
    const std::string relative = store.add(bare);
    const std::string gone = store.add((store.dir / "gone.ra").string());
    // An empty name joined to the program's folder gives the folder itself, so deleting this title
    // must not remove anything from the disk.
    const std::string unnamed = store.titles.AddTitle("a", "b", "c", "d", "e", "", 0, 0);

    // A missing file does not keep the section from being deleted, and "42", which no title has,
    // is passed over without an error.
    for (const std::string &id : {full, relative, gone, unnamed, std::string("42")})
        store.titles.DeleteTitle(id);
    EXPECT_FALSE(fs::exists(store.dir / "full.ra"));
    EXPECT_FALSE(fs::exists(inProgramFolder));
    EXPECT_TRUE(fs::is_directory(platform::programFolder())) << "an empty name never takes the folder";
    TStringList ids;
    store.titles.ListTitleIds(ids);
    EXPECT_TRUE(ids.empty());
}

// A new title's file must not take a name a title already holds, also when
// that title's file is gone: deleting either title would take the other's.
TEST(TitleStore, KnowsWhichFileNamesItsTitlesHold)
{
    TitleStore store;
    const std::string folder = (store.dir / "RealAudio files").string();
    // The folder is not created either, so the names have to be compared as paths, without relying
    // on the disk.
    store.add(folder + "/Band_Song.ra"); // no such file
    store.add("Bare.ra");
    store.titles.AddTitle("a", "b", "c", "d", "e", "", 0, 0);
    const std::string programFolder = platform::programFolder().string();
    struct Case {
        std::string path;
        bool named;
        const char *why;
    };
    // Both sides are brought to full, tidied paths before comparing, so "//" and "/./" make no
    // difference while the letter case does. The last case would match if an empty name were
    // simply joined to the program's folder.
    const Case cases[] = {
        {folder + "/Band_Song.ra", true, "a title whose file is gone still holds its name"},
        {store.dir.path().string() + "//RealAudio files/./Band_Song.ra", true, "the same file spelt otherwise"},
        {folder + "/Band_Song0.ra", false, "another name"},
        {folder + "/band_song.ra", false, "names differ in case on this file system"},
        {programFolder + "/Bare.ra", true, "a bare name lies in the program's folder"},
        {folder + "/Bare.ra", false, "not in another folder"},
        {programFolder, false, "an empty name holds nothing"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store.titles.NamesFile(c.path), c.named) << c.why;

    // Confined to a Jukecrate folder, bare names lie there.
    store.titles.SetTitleFolder(folder);
    // The same path belonged to no title a moment ago. Setting the title folder changed where
    // "Bare.ra" leads, not the stored record.
    EXPECT_TRUE(store.titles.NamesFile(folder + "/Bare.ra"));
}

// Runs the purge over the same records twice, with and without a folder for bare names, and
// compares which ids are left.
TEST(TitleStore, PurgeKeepsOnlyTitlesWhoseFilesExist)
{
    TitleStore store;
    const fs::path folder = store.dir / "jukecrate";
    fs::create_directories(folder / "sub");
    writePattern(store.dir / "full.ra", 1);
    writePattern(folder / "bare.ra", 1);
    // Opening a pipe to see whether it exists would wait for a writer, and reading /dev/zero never
    // ends. Such names have to be judged by their file type.
    ASSERT_EQ(::mkfifo((store.dir / "pipe.ra").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", store.dir / "zero.ra");
    fs::create_symlink(store.dir / "full.ra", store.dir / "link.ra");
    // The two flags differ for "bare.ra" alone, which can be found just when the folder is given.
    // Full paths do not depend on it.
    struct Case { const char *shows; std::string fileName; bool keptWithFolder; bool keptWithout; };
    const Case cases[] = {
        {"full path that exists", (store.dir / "full.ra").string(), true, true},
        {"full path that is gone", (store.dir / "gone.ra").string(), false, false},
        {"bare name found in the folder", "bare.ra", true, false},
        {"bare name found nowhere", "other.ra", false, false},
        {"a folder is no file", "sub", false, false},
        {"empty name", "", false, false},
        {"a named pipe is no file", (store.dir / "pipe.ra").string(), false, false},
        {"a device is no file", "/dev/zero", false, false},
        {"nor is a link to one", (store.dir / "zero.ra").string(), false, false},
        {"a link to a file is one", (store.dir / "link.ra").string(), true, true},
    };
    // The folder is passed with a blank on either side, which the purge has to strip before it can
    // find "bare.ra".
    for (bool withFolder : {true, false}) {
        std::string text;
        // A case at index i becomes section i + 1, and the checks below look it up by that number.
        for (size_t i = 0; i < std::size(cases); ++i)
            text += "[" + std::to_string(i + 1) + "]\r\nFileName=" + cases[i].fileName + "\r\n";
        // A section with no FileName line at all must go like one with an empty name.
        text += "[99]\r\nAuthor=no file name\r\n";
        // Written anew for each round, because the first purge has already removed sections.
        writeFile(store.path(), text);
        // Jukecrate's folder comes without a trailing slash from the platform layer.
        store.titles.PurgeMissingFiles(withFolder ? " " + folder.string() + " " : "");
        TStringList ids;
        store.titles.ListTitleIds(ids);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const bool kept = std::find(ids.begin(), ids.end(), std::to_string(i + 1)) != ids.end();
            EXPECT_EQ(kept, withFolder ? cases[i].keptWithFolder : cases[i].keptWithout)
                << cases[i].shows << (withFolder ? " (with folder)" : " (without folder)");
        }
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "99"), 0);
    }

    // Plain LF line ends and no closing blank line differ from the layout the store writes itself,
    // which makes a rewrite visible.
    const std::string untouched = "[1]\nFileName=" + (store.dir / "full.ra").string() + "\n";
    writeFile(store.path(), untouched);
    store.titles.PurgeMissingFiles("");
    EXPECT_EQ(readFile(store.path()), untouched) << "nothing purged, nothing rewritten";
}

// With a title folder set, the purge is stricter than above: a title stays if its name has no
// folder part and leads, links followed, to a regular file inside that folder which is not
// reserved.
TEST(TitleStore, PurgeInATitleFolderKeepsOnlyBareNamesOfItsOwnRegularFiles)
{
    TitleStore store;
    const fs::path folder = store.dir / "jukecrate";
    fs::create_directories(folder / "sub");
    writePattern(store.dir / "outside.ra", 1);
    writePattern(folder / "bare.ra", 1);
    writePattern(folder / "own.ra", 1);
    writePattern(folder / "sub" / "deep.ra", 1);
    // The links cover each outcome: an absolute and a relative one that stay inside, one that
    // leads out, one with no target and one to a folder.
    fs::create_symlink(folder / "bare.ra", folder / "inner-link.ra");
    fs::create_symlink("bare.ra", folder / "relative-link.ra");
    fs::create_symlink(store.dir / "outside.ra", folder / "out-link.ra");
    fs::create_symlink(folder / "gone.ra", folder / "dangling.ra");
    fs::create_symlink(folder / "sub", folder / "dir-link");
    ASSERT_EQ(::mkfifo((folder / "pipe.ra").c_str(), 0600), 0);
    // One flag is enough here, since the title folder is the same for each case.
    struct Case { const char *shows; std::string fileName; bool kept; };
    const Case cases[] = {
        {"a regular file of the folder", "bare.ra", true},
        {"names match with their case", "BARE.ra", false},
        {"a link to a file of the folder", "inner-link.ra", true},
        {"a relative link within the folder", "relative-link.ra", true},
        {"a link leading out", "out-link.ra", false},
        {"a dangling link", "dangling.ra", false},
        {"a link to a folder", "dir-link", false},
        {"a folder", "sub", false},
        {"a pipe", "pipe.ra", false},
        {"a name with a folder part", "sub/deep.ra", false},
        {"a name leading out", "../outside.ra", false},
        {"a full path", (store.dir / "outside.ra").string(), false},
        {"the folder itself", ".", false},
        {"its parent", "..", false},
        {"one of the player's own files", "own.ra", false},
        {"a missing file", "missing.ra", false},
        {"an empty name", "", false},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "[" + std::to_string(i + 1) + "]\r\nFileName=" + cases[i].fileName + "\r\n";
    writeFile(store.path(), text);
    // Reached through a link, as a folder the player runs in may be.
    fs::create_directory_symlink(folder, store.dir / "folder-link");
    // The folder is named through a link while inner-link.ra points to the real path. The folder
    // must be resolved too, or the link's target would seem to lie outside it.
    store.titles.SetTitleFolder((store.dir / "folder-link").string());
    // own.ra is a regular file of the folder and would be kept; the callback alone makes the purge
    // drop its title.
    store.titles.SetReservedFileNames([](std::string_view name) { return name == "own.ra"; });
    // No folder is passed, so the one set by SetTitleFolder decides.
    store.titles.PurgeMissingFiles("");
    TStringList ids;
    store.titles.ListTitleIds(ids);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool kept = std::find(ids.begin(), ids.end(), std::to_string(i + 1)) != ids.end();
        EXPECT_EQ(kept, cases[i].kept) << cases[i].shows;
    }

    // A title folder that is gone keeps no title.
    store.titles.SetTitleFolder((store.dir / "no such folder").string());
    store.titles.PurgeMissingFiles("");
    // The list still holds the ids of the first purge; ListTitleIds empties it before filling it.
    store.titles.ListTitleIds(ids);
    EXPECT_TRUE(ids.empty());
}

TEST(TitleStore, TitlesOfAMovedFolderPointIntoTheNewOneAndOnlyVanishedOnesArePurged)
{
    TitleStore store;
    const fs::path now = store.dir / "new place" / "RealAudio files";
    // Also makes a folder named like a title file, for the case where the name is found but is not
    // a file.
    fs::create_directories(now / "sub.ra");
    // here.ra exists both in the new folder and at its stored path. If the search looked in the
    // new folder first, its title would be moved without need.
    for (const char *name : {"moved.ra", "bare.ra", "here.ra"})
        writePattern(now / name, 1);
    writePattern(store.dir / "here.ra", 1);
    const std::string old = "/old place/RealAudio files/";
    struct Case { const char *shows; std::string stored; std::string after; bool kept; };
    // When the stored path has no file, its last part is looked for in the new folder, and if a
    // file is there the full new path is stored. A bare name becomes a full path in the same way.
    // The last case ends in a slash and so has no last part to look for.
    const Case cases[] = {
        {"full path gone, its name in the folder", old + "moved.ra", (now / "moved.ra").string(), true},
        {"a path that exists is left alone", (store.dir / "here.ra").string(), (store.dir / "here.ra").string(), true},
        {"a bare name found in the folder", "bare.ra", (now / "bare.ra").string(), true},
        {"gone everywhere: left for the purge", old + "gone.ra", old + "gone.ra", false},
        {"a folder of that name is no file", old + "sub.ra", old + "sub.ra", false},
        {"a stored folder names no file", old, old, false},
    };
    std::string text;
    // Each record gets its own author, to show that relocating changes FileName and leaves the
    // rest of the section alone.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "[" + std::to_string(i + 1) + "]\r\nAuthor=a" + std::to_string(i + 1) + "\r\nFileName=" +
                cases[i].stored + "\r\n";
    writeFile(store.path(), text);

    // Relocating has to run before the purge, which would otherwise remove the titles whose files
    // have just moved.
    store.titles.RelocateMissingFiles(now.string());
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string a, t, l, m, c, f;
        int32_t size = 0, seconds = 0;
        store.titles.GetTitleInfo(std::to_string(i + 1), a, t, l, m, c, f, size, seconds);
        EXPECT_EQ(f, cases[i].after) << cases[i].shows;
        EXPECT_EQ(a, "a" + std::to_string(i + 1)) << cases[i].shows;
    }
    // No folder is needed: the titles that were found now hold full paths.
    store.titles.PurgeMissingFiles("");
    TStringList ids;
    store.titles.ListTitleIds(ids);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::count(ids.begin(), ids.end(), std::to_string(i + 1)), cases[i].kept ? 1 : 0) << cases[i].shows;

    // The path exists, so there is nothing to change, and the LF line ends would give a rewrite
    // away.
    const std::string untouched = "[1]\nFileName=" + (store.dir / "here.ra").string() + "\n";
    writeFile(store.path(), untouched);
    store.titles.RelocateMissingFiles(now.string());
    EXPECT_EQ(readFile(store.path()), untouched) << "nothing moved, nothing rewritten";
}

TEST(TitleStore, SurvivesDamagedFilesAndReportsBadPaths)
{
    TitleStore store;
    std::string garbage;
    // One damaged line: no byte of it ends a line (CR, LF).
    for (int i = 0; i < 4000; ++i) {
        const char c = char((i * 37 + 11) % 256);
        garbage += c == '\n' || c == '\r' ? 'n' : c;
    }
    // Far longer than the limit for stored text, to show that a foreign line is not cut when the
    // file is rewritten.
    const std::string longLine(100000, 'L');
    // The damage stands in section 2 before its Author line, which must still be found. Section 1
    // appears twice and reads as one title, and 3 comes last, so the next id is 4.
    writeFile(store.path(), titleFileText({"1"}) + "[2]\r\n" + garbage + "\r\nno equals sign here\r\n" +
                                longLine + "\r\nAuthor=a2\r\n" + titleFileText({"1"}) + "[3]\r\nAuthor=a3\r\n");
    EXPECT_EQ(author(store.titles, "1"), "a1");
    EXPECT_EQ(author(store.titles, "2"), "a2");
    EXPECT_EQ(store.add(), "4");
    const std::string after = readFile(store.path());
    // A piece from the middle is enough to show that the unreadable bytes went through the rewrite
    // unchanged.
    EXPECT_NE(after.find(garbage.substr(1000, 500)), std::string::npos) << "the damaged lines are kept";
    EXPECT_NE(after.find("\r\nno equals sign here\r\n" + longLine + "\r\n"), std::string::npos);
    EXPECT_EQ(author(store.titles, "3"), "a3");
    EXPECT_EQ(author(store.titles, "4"), "Artist");

    // A folder in place of the title file cannot be read, and AddTitle has to read it before it
    // can choose an id.
    TRAInfoManager folderAsFile;
    folderAsFile.SetIniFileName(store.dir.path().string());
    try {
        folderAsFile.AddTitle("a", "b", "c", "d", "e", "f", 1, 1);
        FAIL() << "a folder cannot be read as the title file";
    } catch (const platform::FileIoError &e) {
        EXPECT_NE(std::string(e.what()).find(store.dir.path().string()), std::string::npos);
    }
    // The store does not create a missing folder for its file; adding and editing both report it.
    TRAInfoManager nowhere;
    nowhere.SetIniFileName((store.dir / "missing folder" / "TMXRAFDB.ini").string());
    EXPECT_THROW(nowhere.AddTitle("a", "b", "c", "d", "e", "f", 1, 1), platform::FileIoError);
    EXPECT_THROW(nowhere.EditTitle("1", "a", "b", "c"), platform::FileIoError);
}

TEST(TitleStore, SavesTitleFilesToAFolder)
{
    TitleStore store;
    const fs::path dest = store.dir / "dest";
    fs::create_directory(dest);
    writePattern(store.dir / "one.ra", 250000);
    writePattern(store.dir / "two.ra", 5);
    const std::string bare = "save-test-" + std::to_string(::getpid()) + ".ra";
    // This title is stored by its bare name, so its file has to lie in the program's folder to be
    // found.
    writePattern(platform::programFolder() / bare, 7);
    const std::string one = store.add((store.dir / "one.ra").string());
    const std::string missing = store.add((store.dir / "missing.ra").string());
    const std::string two = store.add((store.dir / "two.ra").string());
    const std::string relative = store.add(bare);

    // A pipe and a device exist as names but have no content that could be copied to an end, so
    // they must be sorted out before they are opened for copying.
    ASSERT_EQ(::mkfifo((store.dir / "pipe.ra").c_str(), 0600), 0);
    const std::string pipe = store.add((store.dir / "pipe.ra").string());
    const std::string device = store.add("/dev/zero");
    const std::string before = readFile(store.path());

    RecordingProgress progress;
    // The titles without a usable file stand between good ones and the last id is good, so the
    // copy must carry on after each of them. Their stored names come back in the order of the ids.
    const std::vector<std::string> notCopied =
        store.titles.CopyTitlesToFolder(dest.string(), {one, missing, pipe, two, device, relative}, &progress);
    // Removed right after the copy, because the program's folder is not a temporary one.
    fs::remove(platform::programFolder() / bare);
    EXPECT_EQ(readFile(dest / "one.ra"), readFile(store.dir / "one.ra"));
    EXPECT_EQ(readFile(dest / "two.ra"), readFile(store.dir / "two.ra"));
    EXPECT_EQ(fs::file_size(dest / bare), 7u);
    EXPECT_EQ(notCopied, (std::vector<std::string>{(store.dir / "missing.ra").string(), (store.dir / "pipe.ra").string(),
                                                   "/dev/zero"}))
        << "a missing file, a pipe and a device are named, not copied";
    EXPECT_FALSE(fs::exists(dest / "pipe.ra"));
    EXPECT_FALSE(fs::exists(dest / "zero"));
    // The three steps belong to one.ra, two.ra and the bare name.
    EXPECT_EQ(progress.count("overall"), 3) << "the titles not copied make no step";
    // Copying reads the title file and must not change it.
    EXPECT_EQ(readFile(store.path()), before);

    // two.ra has 5 bytes and is done in one step, the one that sets the cancel. Its copy is
    // complete and stays, its overall step is made, and the next title is not begun.
    RecordingProgress cancelling(1);
    fs::remove_all(dest);
    fs::create_directory(dest);
    EXPECT_TRUE(store.titles.CopyTitlesToFolder(dest.string(), {two, one, missing}, &cancelling).empty())
        << "what a cancel leaves is not named";
    EXPECT_TRUE(fs::exists(dest / "two.ra"));
    EXPECT_FALSE(fs::exists(dest / "one.ra")) << "cancelled after the first title";
    EXPECT_EQ(cancelling.count("overall"), 1);
}

// An export copies the title files and writes their records to JukecrateRAData.ini in the target
// folder. This test runs it first with and then without Append on the same folder.
TEST(TitleStore, ExportAppendsOneRecordATitleWithBareFileNames)
{
    TitleStore store;
    const fs::path exportFolder = store.dir / "export";
    fs::create_directory(exportFolder);
    writePattern(store.dir / "two.ra", 150000);
    writePattern(store.dir / "seven.ra", 3);
    writeFile(store.path(), titleFileText({"1"}));
    // Gets id 2, the one after the planted section 1.
    store.titles.AddTitle("New", "Two", "0:02", "Mono", "c", (store.dir / "two.ra").string(), 150000, 2);
    std::string text = readFile(store.path());
    // Planted by hand to leave a gap in the numbers and to have no closing blank line.
    text += "[7]\r\nAuthor=Seven\r\nTitle=t\r\nLength=l\r\nStreamMode=s\r\nCopyright=c\r\nFileName=" +
            (store.dir / "seven.ra").string() + "\r\nFileSize=3\r\nSeconds=7\r\n";
    writeFile(store.path(), text);
    // The old records are shorter than exported ones and title 2 has another author, so a replaced
    // or rewritten record would show.
    const std::string oldData = "[1]\r\nAuthor=Old one\r\nFileName=one.ra\r\n[2]\r\nAuthor=Old two\r\nFileName=two.ra\r\n";
    writeFile(exportFolder / "JukecrateRAData.ini", oldData);

    // The lines of the stored section in the same order, with the path in FileName cut down to the
    // bare name.
    const std::string seven =
        "[7]\r\nAuthor=Seven\r\nTitle=t\r\nLength=l\r\nStreamMode=s\r\nCopyright=c\r\n"
        "FileName=seven.ra\r\nFileSize=3\r\nSeconds=7\r\n";

    // Title 2 is there already (edited there since), title 7 is listed twice:
    // one record each, the old one kept as it is.
    RecordingProgress progress;
    // Title 2 is passed over with its file, and title 7 is written the first time it is listed.
    // The progress still makes a step for each of the three entries, so the bar reaches its end.
    store.titles.ExportToPlayerFolder(exportFolder.string(), {"2", "7", "7"}, &progress, true);
    EXPECT_EQ(readFile(exportFolder / "JukecrateRAData.ini"), oldData + seven);
    EXPECT_EQ(readFile(exportFolder / "seven.ra"), readFile(store.dir / "seven.ra"));
    EXPECT_FALSE(fs::exists(exportFolder / "two.ra")) << "the record kept names the file it has";
    EXPECT_EQ(progress.count("overall"), 3) << "one step for every entry";

    // Reads the result through a second manager, to show that the exported file works as a title
    // file.
    TRAInfoManager jukecrate;
    jukecrate.SetIniFileName((exportFolder / "JukecrateRAData.ini").string());
    EXPECT_EQ(author(jukecrate, "2"), "Old two");
    EXPECT_EQ(author(jukecrate, "7"), "Seven");

    // Now the old records are dropped, the order follows the list, and the second 7 adds nothing.
    // Title 2 is written from the store this time, so two.ra is copied too.
    store.titles.ExportToPlayerFolder(exportFolder.string(), {"7", "2", "7"}, &progress, false);
    EXPECT_EQ(readFile(exportFolder / "JukecrateRAData.ini"),
              seven + "[2]\r\nAuthor=New\r\nTitle=Two\r\nLength=0:02\r\nStreamMode=Mono\r\nCopyright=c\r\n"
                      "FileName=two.ra\r\nFileSize=150000\r\nSeconds=2\r\n")
        << "without Append it starts anew, one record a title";
    EXPECT_EQ(readFile(exportFolder / "two.ra"), readFile(store.dir / "two.ra"));
}

// The data file must appear only after the whole list has gone through, so that it does not
// describe an export that stopped halfway.
TEST(TitleStore, ExportThatFailsOrIsCancelledWritesNoDataFile)
{
    TitleStore store;
    const fs::path exportFolder = store.dir / "export";
    fs::create_directory(exportFolder);
    writePattern(store.dir / "big.ra", 300000);
    const std::string big = store.add((store.dir / "big.ra").string());
    const std::string dataFile = (exportFolder / "JukecrateRAData.ini").string();

    // big.ra has 300000 bytes, three chunks, so a cancel at the first step stops inside its copy.
    RecordingProgress cancelling(1);
    store.titles.ExportToPlayerFolder(exportFolder.string(), {big, big}, &cancelling, false);
    EXPECT_FALSE(fs::exists(dataFile));
    EXPECT_FALSE(fs::exists(exportFolder / "big.ra")) << "a cancelled copy leaves no partial title";
    // Also rules out a temporary file under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(exportFolder), fs::directory_iterator()), 0);

    // A section with one line has no sixth line, where the export expects FileName, and this
    // raises EListError.
    writeFile(store.path(), readFile(store.path()) + "[2]\r\nAuthor=short\r\n");
    RecordingProgress progress;
    // big comes first and is fine, so its record was ready when title 2 failed, and still no data
    // file is written.
    EXPECT_THROW(store.titles.ExportToPlayerFolder(exportFolder.string(), {big, "2"}, &progress, false), EListError);
    EXPECT_FALSE(fs::exists(dataFile));
    // An id without a section has no lines at all and ends in the same error.
    EXPECT_THROW(store.titles.ExportToPlayerFolder(exportFolder.string(), {"404"}, &progress, false), EListError);

    // Append onto a data file that cannot be read must not replace it.
    fs::create_directory(dataFile);
    // Append has to read the old records first. With a folder under that name the read fails, and
    // the export stops before it writes.
    EXPECT_THROW(store.titles.ExportToPlayerFolder(exportFolder.string(), {big}, &progress, true),
                 platform::FileIoError);
    EXPECT_TRUE(fs::is_directory(dataFile));
}
