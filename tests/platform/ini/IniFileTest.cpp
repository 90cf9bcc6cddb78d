/*
 * Exercises an INI file class and the file writing beneath it, against real files in a temporary
 * folder. A typical test writes raw bytes, loads them into an IniFile, changes values in memory,
 * flushes, and compares the bytes on disk or reads them back through a second object. Changes
 * reach the disk only at a flush, so what a live object answers and what the file holds are
 * checked apart. The expected bytes fix one written layout: CRLF line ends and an empty line after
 * each section. Other tests cover failing writes, links, temporary names and batches of files
 * committed without their own flush. They rely on POSIX calls and /proc, and some change state of
 * the whole process, such as its file-size limit.
 */
#include "platform/ini/IniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// The unit is appended whole, so a two-byte character repeated 300 times gives 300 characters but
// 600 bytes.
std::string repeat(const std::string &unit, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// The order of a directory listing is unspecified, so a caller that expects more than one name has
// to sort the result or compare only its size.
std::vector<std::string> folderEntries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Sections "1" to `count` in the written layout, each holding `lines`.
std::string numberedSections(int count, std::string_view lines)
{
    std::string text;
    for (int s = 1; s <= count; ++s) {
        text += "[" + std::to_string(s) + "]\r\n";
        text += lines;
        text += "\r\n";
    }
    return text;
}

// A file-size limit stands in for a full disk: writes stop at `bytes` and
// the next one is refused.
void expectFlushToFailBeyond(IniFile &ini, rlim_t bytes)
{
    // By default, writing past the limit raises SIGXFSZ, which ends the process. With the signal
    // ignored the write call returns an error instead, which flush can report. The signal stays
    // ignored after the helper returns.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(ini.flush(), FileIoError);
    // EXPECT_THROW records a failure without leaving the function, so this line is reached whether
    // or not the flush threw. Without it, later writes in the same process would hit the small
    // limit too.
    setrlimit(RLIMIT_FSIZE, &old);
}

} // namespace

TEST(IniFile, WritesTheLayoutTheStoresRelyOn)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "a.ini";
    writeFile(file, "[One]\nAuthor=x\nTitle=y\n[Two]\nk=v\n");
    IniFile ini(file);
    ini.writeString("ONE", "title", "new");     // replaced in place, key as spelled now
    ini.writeString("one", "Extra", "e");       // appended at the end of its section
    ini.writeInteger("Three", "Count", -7);     // new section after the last one
    ini.writeString("Four", "k", "v");
    ini.eraseSection("four");
    ini.writeString("Five", "k", "v");
    ini.deleteKey("Five", "K");                 // a section without lines is not written
    ini.flush();
    EXPECT_EQ(readFile(file),
              "[One]\r\nAuthor=x\r\ntitle=new\r\nExtra=e\r\n\r\n"
              "[Two]\r\nk=v\r\n\r\n"
              "[Three]\r\nCount=-7\r\n\r\n");
    // "Five" has lost its only key and is missing from the file, yet the object still lists it.
    // "Four" was erased as a section and is gone from both.
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"One", "Two", "Three", "Five"}));
    // "title" stays second, where "Title" stood, but under the spelling of the latest write.
    EXPECT_EQ(ini.keys("one"), (std::vector<std::string>{"Author", "title", "Extra"}));
    EXPECT_FALSE(ini.modified());
}

TEST(IniFile, MatchesWithoutCaseAndLetsTheFirstDuplicateWin)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "dup.ini";
    // Holds both kinds of duplicate: a key repeated inside one section, and a section [7] that
    // comes back after [8] with another value for the same key.
    writeFile(file, "[7]\r\nFilename=first\r\nfilename=second\r\n[8]\r\na=1\r\n[7]\r\nFileName=later\r\n");
    IniFile ini(file);
    EXPECT_EQ(ini.readString("7", "FILENAME", "-"), "first");
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"7", "8"}));
    EXPECT_FALSE(ini.modified()) << "loading alone changes nothing";
    // The change is made in [8], so whatever happens to the duplicates in [7] comes from the
    // rewrite alone.
    ini.writeString("8", "a", "2");
    ini.flush();
    // A rewrite keeps both "filename" lines of the first [7], as they are lines of a section that
    // is kept, but drops the second [7] with all it holds.
    EXPECT_EQ(readFile(file), "[7]\r\nFilename=first\r\nfilename=second\r\n\r\n[8]\r\na=2\r\n\r\n");
}

TEST(IniFile, LeavesTheFileUntouchedWhenNothingChanged)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "same.ini";
    const std::string odd = "[S]\nKey = spaced\nX=1\n";  // LF lines, blanks around "="
    writeFile(file, odd);
    IniFile ini(file);
    // Writing the value that is already stored, found here under another case, does not count as a
    // change. The same goes for an integer whose text equals the stored one and for removing what
    // is not there.
    ini.writeString("s", "x", "1");
    ini.writeInteger("S", "X", 1);
    ini.eraseSection("missing");
    ini.deleteKey("S", "missing");
    EXPECT_FALSE(ini.modified());
    ini.flush();
    // The LF line ends are still there, which shows that the flush wrote nothing: a rewrite would
    // have turned them into CRLF.
    EXPECT_EQ(readFile(file), odd);
    // Blanks before "=" do not belong to the key, but the blank after it does belong to the value.
    EXPECT_EQ(ini.readString("S", "key", ""), " spaced");

    IniFile missing(dir / "never.ini");
    missing.flush();
    EXPECT_FALSE(fs::exists(dir / "never.ini")) << "a missing file comes into being only at a write";
}

TEST(IniFile, CutsTextsAt255CharactersButNeverPaths)
{
    testsupport::TempDir dir;
    // The limit counts characters and not bytes. A cut by bytes would halve these texts or split a
    // character in two.
    const std::string longText = repeat("\xC2\xAE", 300); // 300 two-byte characters
    // 7 + 60 * 7 + 8 = 435 characters, well past the limit that applies to texts.
    const std::string longPath = "/music/" + repeat("folder/", 60) + "title.ra";
    IniFile ini(dir / "cut.ini");
    ini.writeString("S", "Author", longText);
    ini.writeString("S", repeat("k", 300), "v");
    // The key takes 250 characters and "=" one more, which leaves 4 of 255 for the value: "vwxyz"
    // is stored as "vwxy".
    ini.writeString("S", repeat("q", 250), "vwxyz");
    ini.writePath("S", "FileName", longPath);
    // The length is given because a plain literal would end at the NUL. CR, LF and NUL each become
    // one blank, so the six characters read back as "a  b c" with two blanks after the "a". Left
    // as they are, the line end would split the value over two lines of the file.
    ini.writeString("S", "Multi", std::string("a\r\nb\0c", 6));
    ini.writeString("Sec\ntion", "k", "v");
    ini.flush();

    // A second object sees only what reached the disk, not what the first one still holds in
    // memory.
    IniFile back(dir / "cut.ini");
    // "Author=" takes 7 of the line's 255 characters.
    EXPECT_EQ(back.readString("S", "author", ""), repeat("\xC2\xAE", 255 - 7));
    EXPECT_TRUE(back.keyExists("S", repeat("K", 255)));
    EXPECT_TRUE(back.keyExists("S", repeat("k", 400))) << "lookups cut the key alike";
    EXPECT_EQ(back.readString("S", repeat("k", 255), "-"), "") << "no room left on the line";
    EXPECT_EQ(back.readString("S", repeat("q", 250), ""), "vwxy");
    EXPECT_EQ(back.readPath("S", "filename", ""), longPath);
    // The path is stored whole; it is readString that cuts its result, and it counts the value
    // alone, without the key. The path is plain ASCII, so 255 characters are 255 bytes.
    EXPECT_EQ(back.readString("S", "FileName", "").size(), 255u);
    EXPECT_EQ(back.readString("S", "Multi", ""), "a  b c");
    // The section name is looked up with the same replacement as when it was written, so the
    // caller can go on using the name with the line break, although the file and sectionNames hold
    // "Sec tion".
    EXPECT_EQ(back.readString("Sec\ntion", "k", ""), "v");
    EXPECT_EQ(back.sectionNames()[1], "Sec tion");
    const std::string bytes = readFile(dir / "cut.ini");
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    EXPECT_EQ(bytes.find("a\r\nb"), std::string::npos);
}

TEST(IniFile, ReadsIntegersOnlyFromDecimalNumbers)
{
    struct Case { const char *stored; int32_t expected; };
    // The fallback -9 is no expected result of a valid number, so getting it back shows that the
    // text was refused. Blanks around the number, one sign and leading zeros are accepted; a
    // number followed by other characters is refused as a whole and not read up to that point. The
    // lowest value is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"42", 42}, {"-42", -42}, {" 17 ", 17}, {"+5", 5},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", -9}, // out of 32-bit range
        {"", -9}, {"12abc", -9}, {"0x10", -9}, {"$10", -9}, {"+-3", -9}, {"1.5", -9},
        {"0", 0}, {"-0", 0}, {"007", 7}, {"-", -9}, {"123456789", 123456789}, {"-999999999", -999999999},
    };
    testsupport::TempDir dir;
    std::string text = "[N]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
    writeFile(dir / "n.ini", text);
    IniFile ini(dir / "n.ini");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.readInteger("N", "k" + std::to_string(i), -9), cases[i].expected)
            << "stored: '" << cases[i].stored << "'";
        // decimal gives the same result as text, in plain form rather than as stored: " 17 " gives
        // "17", "007" gives "7" and "-0" gives "0".
        EXPECT_EQ(ini.value("N", "k" + std::to_string(i)).decimal(-9), std::to_string(cases[i].expected))
            << "stored: '" << cases[i].stored << "'";
    }
    EXPECT_EQ(ini.value("N", "absent").decimal(-9), "-9");
    EXPECT_EQ(ini.readInteger("N", "absent", -9), -9);
}

TEST(IniFile, KeepsOddInputWhole)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "odd.ini";
    std::string garbage;
    // 131 is odd, so the bytes run through all 256 values before they repeat. The 2000 bytes
    // therefore hold NULs, line ends and brackets several times over.
    for (int i = 0; i < 2000; ++i)
        garbage += char((i * 131 + 7) % 256);
    const std::string longLine = repeat("x", 100000);
    const std::string text = "; written by hand\r\n[A]\r\njust a line\r\n" + longLine +
                             "\r\nlong=" + longLine + "\r\n[B]\r\nb=1\r\n";
    writeFile(file, text + garbage);
    IniFile ini(file);
    EXPECT_EQ(ini.readPath("A", "long", ""), longLine);
    EXPECT_EQ(ini.readString("A", "long", "").size(), 255u);
    // A line without "=" has no key to be read by, but it remains a line of its section and
    // survives the rewrite below.
    EXPECT_EQ(ini.sectionLines("a")[0], "just a line");
    EXPECT_EQ(ini.sectionLines("A")[1], longLine);
    ini.writeString("C", "c", "1");
    ini.flush();

    IniFile back(file);
    EXPECT_EQ(back.readPath("A", "long", ""), longLine);
    EXPECT_EQ(back.sectionLines("A")[1], longLine);
    EXPECT_EQ(back.readInteger("B", "b", 0), 1);
    EXPECT_EQ(back.readInteger("C", "c", 0), 1);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // line before the first section belongs to no section and must still be kept at the top.
    EXPECT_EQ(readFile(file).rfind("; written by hand\r\n[A]\r\n", 0), 0u);
}

TEST(IniFile, HashedLookupInLongSectionsFollowsEveryChange)
{
    testsupport::TempDir dir;
    IniFile ini(dir / "long.ini");
    // Writes keys "0" to "99". The reads that follow each change would show a lookup that still
    // points to a removed or replaced line.
    for (int i = 0; i < 100; ++i)
        ini.writeInteger("P", std::to_string(i), i);
    EXPECT_EQ(ini.readInteger("P", "57", -1), 57);
    ini.deleteKey("P", "57");
    EXPECT_EQ(ini.readInteger("P", "57", -1), -1);
    // The neighbour of the deleted key must still be found, though the lines after the deleted one
    // have moved up.
    EXPECT_EQ(ini.readInteger("P", "58", -1), 58);
    ini.writeInteger("P", "58", 1);
    ini.writeString("p", "58", "twice replaced");
    EXPECT_EQ(ini.readString("P", "58", ""), "twice replaced");
    ini.writeInteger("P", "Extra", 5);
    EXPECT_EQ(ini.readInteger("p", "EXTRA", -1), 5);
    ini.flush();
    ini.open(dir / "long.ini"); // what was read before is gone, the file is read anew
    EXPECT_EQ(ini.readString("P", "58", ""), "twice replaced");
    // 100 keys were written, "57" was deleted and "Extra" added, which makes 100 again. The two
    // writes to "58" replaced its line and added none.
    EXPECT_EQ(ini.keys("P").size(), 100u);
    ini.eraseSection("P");
    EXPECT_EQ(ini.readInteger("P", "1", -1), -1);
    ini.writeInteger("P", "1", 9);
    // After the section is erased, none of its old keys may come back when a section of the same
    // name is written again.
    EXPECT_EQ(ini.keys("P"), std::vector<std::string>{"1"});
}

TEST(IniFile, ReportsUnreadableAndUnwritablePathsWithThePath)
{
    testsupport::TempDir dir;
    fs::create_directory(dir / "folder.ini");
    try {
        IniFile ini(dir / "folder.ini");
        FAIL() << "a folder cannot be read as an INI file";
    } catch (const FileIoError &e) {
        EXPECT_NE(std::string(e.what()).find((dir / "folder.ini").string()), std::string::npos) << e.what();
    }

    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    try {
        IniFile ini(dir / "pipe.ini");
        FAIL() << "a named pipe cannot be read as an INI file";
    } catch (const FileIoError &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read the file: " + (dir / "pipe.ini").string() + " (not a regular file)");
    }

    const fs::path nowhere = dir / "no such folder" / "x.ini";
    // Loading a path that does not exist is no error, even if its folder is missing. The failure
    // comes at the flush, the first time something has to be written.
    IniFile ini(nowhere);
    ini.writeString("S", "k", "v");
    try {
        ini.flush();
        FAIL() << "writing into a missing folder must fail";
    } catch (const FileIoError &e) {
        EXPECT_NE(std::string(e.what()).find(nowhere.string()), std::string::npos) << e.what();
        EXPECT_EQ(e.path(), nowhere);
    }
    EXPECT_TRUE(ini.modified()) << "a failed flush keeps the changes";

    // Root may read a file whatever its permission bits say, so the check would fail when the
    // tests run as root.
    if (::geteuid() != 0) {
        writeFile(dir / "locked.ini", "secret");
        ::chmod((dir / "locked.ini").c_str(), 0);
        EXPECT_THROW(IniFile(dir / "locked.ini"), FileIoError);
    }
}

TEST(IniFile, RewritesAtomicallyAndKeepsPermissionsAndLinks)
{
    testsupport::TempDir dir;
    const fs::path target = dir / "real.ini";
    writeFile(target, "[S]\r\nk=old\r\n");
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, dir / "link.ini");
    IniFile ini(dir / "link.ini");
    ini.writeString("S", "k", "new");
    ini.flush();
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readFile(target), "[S]\r\nk=new\r\n\r\n");
    // The mode 0640 set above must survive although the content was replaced: a file newly created
    // in its place would otherwise get default permissions.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto names = folderEntries(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "real.ini"})) << "no temporary file is left";
}

// A file whose name already takes the whole room of one file name is
// saved too: its temporary name is cut to fit, between characters, and
// bears the program's mark.
TEST(IniFile, FilesWithTheLongestNamesAreSavedThroughATemporaryNameThatFits)
{
    testsupport::TempDir dir;
    std::string accents;
    // Stops at 254 bytes, 127 characters of two bytes each, since one more would exceed 255. Such
    // a name can be cut correctly only at an even number of bytes.
    while (accents.size() + 2 <= 255)
        accents += "\xC3\xA9";
    // The second name has 247 bytes: it is valid itself but leaves room for just 8 more, so a
    // longer addition for the temporary name would not fit either.
    for (const std::string &name : {std::string(255, 't'), std::string(244, 'a') + ".ra", accents}) {
        const fs::path target = dir / name;
        const fs::path temp = temporaryNameBeside(target);
        EXPECT_LE(temp.filename().string().size(), 255u);
        EXPECT_GT(temporaryNameOwner(temp.filename().string()), 0) << temp;
        saveFileAtomically(target, "bytes");
        EXPECT_EQ(readFile(target), "bytes");
        fs::remove(target);
    }
    EXPECT_TRUE(folderEntries(dir.path()).empty()) << "no temporary file is left";
}

// The settings and the disc database keep their own file: a link put in its
// place is neither read nor written through, and gives way to a file.
TEST(IniFile, ReplacingLinksNeverTouchesWhatTheLinkPointsTo)
{
    testsupport::TempDir dir;
    const fs::path elsewhere = dir / "someone's notes.txt";
    writeFile(elsewhere, "[S]\r\nk=theirs\r\n");
    fs::create_symlink(elsewhere, dir / "cdplayer.ini");
    IniFile ini(dir / "cdplayer.ini", IniFile::Links::Replace);
    // With Links::Replace the link counts as a file that is not there: loading raises no error and
    // the fallback comes back.
    EXPECT_EQ(ini.readString("S", "k", "none"), "none") << "read through the link";
    ini.writeString("S", "k", "ours");
    ini.flush();
    EXPECT_EQ(readFile(elsewhere), "[S]\r\nk=theirs\r\n");
    // symlink_status looks at the entry itself, whereas status would follow a link and report on
    // its target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "cdplayer.ini")));
    EXPECT_EQ(readFile(dir / "cdplayer.ini"), "[S]\r\nk=ours\r\n\r\n");
}

// Another program of the user's swaps a link to a file of theirs in for the
// settings file and back, over and over: whenever the swap lands (between a
// look at the name and the read, or between the read and the append), the
// link is neither read nor written through.
TEST(IniFile, ALinkSwappedInAtAnyMomentIsNeitherReadNorWrittenThrough)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "Tunemill.ini";
    const fs::path elsewhere = dir / "someone's notes.ini";
    // The section name differs from the one in the user's own file, so finding [Theirs] in a
    // loaded object proves that the link was followed.
    const std::string theirs = "[Theirs]\r\nk=1\r\n\r\n";
    writeFile(elsewhere, theirs);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const fs::path link = dir / "swap.link", own = dir / "swap.file";
        while (!stop) {
            ::unlink(link.c_str());
            (void)::symlink(elsewhere.c_str(), link.c_str());
            ::rename(link.c_str(), file.c_str());
            writeFile(own, "[Ours]\r\nk=1\r\n\r\n");
            ::rename(own.c_str(), file.c_str());
        }
    });
    // Enough rounds for the swap to land in every gap many times over.
    constexpr int kRounds = 3000;
    int readThrough = 0;
    // Ends at the first sign of trouble in either direction, so that a failing run does not go
    // through the remaining rounds.
    for (int round = 0; round < kRounds && readThrough == 0 && readFile(elsewhere) == theirs; ++round) {
        IniFile ini(file, IniFile::Links::Replace);
        if (ini.readString("Theirs", "k", "none") != "none")
            ++readThrough;
        // A name of its own for each round makes sure that the flush has a new section to write,
        // whichever content the round happened to load.
        ini.writeString("Round " + std::to_string(round), "k", "v");
        ini.flush();
    }
    // Has to come before the join, as the thread leaves its loop only on this flag. The other file
    // is checked after the join, when nobody touches the folder any more.
    stop = true;
    swapper.join();
    EXPECT_EQ(readThrough, 0) << "read through the link";
    EXPECT_EQ(readFile(elsewhere), theirs) << "written through the link";
}

// A batch of copies committed without their own flush goes to disk in one
// flush of the folder's file system, whose failure names the folder. A batch
// file's write-out runs behind the commit; by the end of the flush it holds
// no handle of the file any more.
TEST(FileIo, SkippedFlushesAreMadeUpByOneFlushOfTheFolder)
{
    testsupport::TempDir dir;
    // Counts the entries of the process's own descriptor folder. The iterator's own handle is
    // counted each time, so it cancels out when two counts are compared.
    auto openHandles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto handlesBefore = openHandles();
    const std::string big(300'000, 'b');
    for (const auto flush : {AtomicFileWriter::Flush::Skip, AtomicFileWriter::Flush::Batch}) {
        for (int i = 0; i < 20; ++i) {
            AtomicFileWriter out(dir / ("title" + std::to_string(i) + ".ra"));
            // Odd files get 300,000 bytes and even ones 5, so both large and tiny files pass
            // through each way of committing.
            out.write(i % 2 ? std::string_view(big) : std::string_view("bytes"));
            out.commit(flush);
        }
        EXPECT_NO_THROW(syncFileSystemOf(dir.path()));
        // Counted only after the folder flush, because a Batch commit may return while its
        // write-out still holds the file.
        EXPECT_EQ(openHandles(), handlesBefore) << "no handle stays open after the flush";
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(readFile(dir / ("title" + std::to_string(i) + ".ra")), i % 2 ? big : "bytes") << i;
        EXPECT_EQ(folderEntries(dir.path()).size(), 20u) << "no temporary file is left";
        // The second round uses the same names. Without the removal, its checks could be met by
        // files left from the first.
        for (int i = 0; i < 20; ++i)
            fs::remove(dir / ("title" + std::to_string(i) + ".ra"));
    }

    writeFile(dir / "plain", "x");
    // A missing folder and a plain file in place of a folder must both be refused, with the path
    // exactly as it was passed in.
    for (const fs::path &bad : {dir / "no such folder", dir / "plain"}) {
        try {
            syncFileSystemOf(bad);
            ADD_FAILURE() << "no folder to flush: " << bad;
        } catch (const FileIoError &e) {
            EXPECT_EQ(e.path(), bad) << e.what();
        }
    }
}

TEST(IniFile, LargeFilesReadBackWholeAndRewriteUnchanged)
{
    // Many short sections and one long one, so sections straddle the blocks
    // the loader keeps lines in.
    testsupport::TempDir dir;
    // The text is built in the written layout from the start, so a rewrite has nothing to
    // normalise and any difference at the end is a lost or altered byte.
    std::string text;
    for (int s = 0; s < 700; ++s)
        text += "[" + std::to_string(s) + "]\r\na=" + std::to_string(s) + "\r\nb=x\r\nc=y\r\n\r\n";
    text += "[long]\r\n";
    for (int k = 0; k < 5000; ++k)
        text += std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
    text += "\r\n[tail]\r\nz=1\r\n\r\n";
    writeFile(dir / "big.ini", text);

    IniFile ini(dir / "big.ini");
    // One flag gathers 5700 lookups, so a fault gives one failure rather than thousands. The
    // lookups stop at the first miss.
    bool allFound = true;
    for (int s = 0; s < 700; ++s)
        allFound = allFound && ini.readInteger(std::to_string(s), "A", -1) == s;
    for (int k = 0; k < 5000; ++k)
        allFound = allFound && ini.readString("long", std::to_string(k), "") == "v" + std::to_string(k);
    EXPECT_TRUE(allFound);
    EXPECT_EQ(ini.readInteger("TAIL", "z", 0), 1);
    // The value goes to 2 and back to 1, so the flush follows real changes while the content ends
    // up as it was loaded.
    ini.writeString("tail", "z", "2");
    ini.writeString("tail", "z", "1");
    ini.flush();
    EXPECT_EQ(readFile(dir / "big.ini"), text);
}

TEST(IniFile, RewriteKeepsSectionsInTheWrittenLayoutAndNormalisesTheOthers)
{
    // Each case stands between two sections already in the written layout;
    // a change in the last one makes the file rewritten.
    struct Case { std::string what, loaded, written; };
    // Long sections, where the odd line may stand anywhere in the section.
    auto longWith = [](int at, const std::string &odd) {
        std::string text = "[S]\r\n";
        for (int i = 0; i < 12; ++i)
            text += (i == at ? odd : "") + "key" + std::to_string(i) + "=value\r\n";
        return text + "\r\n";
    };
    const std::string longSection = longWith(-1, "");
    const int middle = 5, nearEnd = 11;
    // In short, each kept line ends in CRLF, lines that are empty or hold only blanks vanish, and
    // one empty line closes the section. Indentation of a key line is kept, while that of a header
    // is not. A CR alone ends a line, so "a=1\rx" becomes two lines. A missing bracket is added,
    // but text after the bracket stays.
    const Case cases[] = {
        {"long section in written layout", longSection, longSection},
        {"LF line in a long section", longWith(middle, "x=1\n"), longWith(middle, "x=1\r\n")},
        {"empty line in a long section", longWith(middle, "\r\n"), longSection},
        {"indented line near the end", longWith(nearEnd, " y=2\r\n"), longWith(nearEnd, " y=2\r\n")},
        {"empty line near the end", longWith(nearEnd, "\r\n"), longSection},
        {"written layout", "[S]\r\na=1\r\nb=2\r\n\r\n", "[S]\r\na=1\r\nb=2\r\n\r\n"},
        {"LF lines", "[S]\na=1\nb=2\n\n", "[S]\r\na=1\r\nb=2\r\n\r\n"},
        {"one LF line", "[S]\r\na=1\nb=2\r\n\r\n", "[S]\r\na=1\r\nb=2\r\n\r\n"},
        {"no empty line after", "[S]\r\na=1\r\n", "[S]\r\na=1\r\n\r\n"},
        {"empty lines inside", "[S]\r\n\r\na=1\r\n \t\r\nb=2\r\n\r\n\r\n", "[S]\r\na=1\r\nb=2\r\n\r\n"},
        {"indented line kept", "[S]\r\n  a=1\r\n\r\n", "[S]\r\n  a=1\r\n\r\n"},
        {"a CR inside a line ends it", "[S]\r\na=1\rx\r\n\r\n", "[S]\r\na=1\r\nx\r\n\r\n"},
        {"lines ended by a lone CR", "[S]\ra=1\rb=2\r\r", "[S]\r\na=1\r\nb=2\r\n\r\n"},
        {"lone CR in a long section", longWith(middle, "x=1\ry=2\r\n"), longWith(middle, "x=1\r\ny=2\r\n")},
        {"header with blanks and a tail", "  [S] ; note\r\na=1\r\n\r\n", "[S] ; note\r\na=1\r\n\r\n"},
        {"header with a bracket in its tail", "[S] ; see [T]\r\na=1\r\n\r\n", "[S] ; see [T]\r\na=1\r\n\r\n"},
        {"header without bracket", "[S\r\na=1\r\n\r\n", "[S]\r\na=1\r\n\r\n"},
        {"section without lines", "[S]\r\n\r\n", ""},
        {"repeated section dropped", "[S]\r\na=1\r\n\r\n[first]\r\nb=2\r\n\r\n", "[S]\r\na=1\r\n\r\n"},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        const fs::path file = dir / "layout.ini";
        // The neighbours share the file with the case, so a section that runs into the next one or
        // swallows its header shows up in the comparison.
        writeFile(file, std::string("[first]\r\nk=1\r\n\r\n") + c.loaded + "[last]\r\nk=1\r\n\r\n");
        IniFile ini(file);
        ini.writeString("last", "k", "2");
        ini.flush();
        EXPECT_EQ(readFile(file), std::string("[first]\r\nk=1\r\n\r\n") + c.written + "[last]\r\nk=2\r\n\r\n")
            << c.what;
    }
}

TEST(IniFile, SeveralKeysInOnePassReadAsSingleReadsDo)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "pass.ini";
    const std::string longValue(300, 'v');
    // Each section holds a trap: [A] a repeated key, a line without "=" and blanks around "Size";
    // the second [A] a value that must stay hidden; [H] only lone CRs; [F] a longer key that
    // starts with "name", and a bare "name", both before the real one. [G] ends the file without a
    // line end.
    writeFile(file, "[A]\nname=first\r\nNAME=second\r\n\r\nno equals sign\r\n  Size = 42 \r\nlong=" + longValue +
                        "\r\n[b]\r\nsize=x\r\n[A]\r\nname=hidden\r\n[C]\r\nname=c\r\n"
                        "[H]\rname=h\rsize=3\r[T] ; see [x]\r\nname=t\r\n"
                        "[F]\r\nnamex=wrong\r\nname\r\nName=right\r\nsize=\r\nsize=9\r\n[G]\r\nsize=\r\nname=");
    IniFile ini(file);
    ini.writeString("C", "Size", "7");      // a changed section is read from its new lines
    ini.writeString("D", "name", "new");    // and so is a new one
    constexpr std::string_view Keys[] = {"Name", "size", "LONG", "absent"};

    std::vector<std::string> seen;
    // The values come in the order of Keys, not in that of the lines, and each is compared with
    // what the single reads give for the same section and key.
    ini.forEachSection(Keys, [&](std::string_view name, std::span<const IniValue> values) {
        seen.emplace_back(name);
        // A failed ASSERT leaves only this callback, not the test. It stands before the loop so
        // that a wrong size cannot lead to an index outside Keys.
        ASSERT_EQ(values.size(), std::size(Keys));
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string where = std::string(name) + "/" + std::string(Keys[i]);
            EXPECT_EQ(values[i].found(), ini.keyExists(name, Keys[i])) << where;
            EXPECT_EQ(values[i].text("-"), ini.readString(name, Keys[i], "-")) << where;
            EXPECT_EQ(values[i].path("-"), ini.readPath(name, Keys[i], "-")) << where;
            EXPECT_EQ(values[i].integer(-1), ini.readInteger(name, Keys[i], -1)) << where;
        }
    });
    // Sections come in file order with new ones last. The second [A] is not visited, and [T] goes
    // by its name without the tail.
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "b", "C", "H", "T", "F", "G", "D"}));

    IniValue values[std::size(Keys)];
    ini.values("a", Keys, values);
    EXPECT_EQ(values[0].text(""), "first") << "the first of two equal keys counts";
    EXPECT_EQ(values[1].integer(0), 42);
    EXPECT_EQ(values[2].path(""), longValue);
    EXPECT_EQ(values[2].text("").size(), 255u);
    EXPECT_FALSE(values[3].found());
    // The array still holds the results for "a". A missing section must overwrite them, or the old
    // "first" would show through here.
    ini.values("missing", Keys, values);
    EXPECT_EQ(values[0].text("default"), "default");
    ini.writeString("E", "a b", "1");
    ini.writeString("E", "c d", "2");
    constexpr std::string_view OddKeys[] = {"a\nb", "c\rd"}; // looked up as they would be written
    IniValue odd[2];
    ini.values("E", OddKeys, odd);
    // "a b" holds 1 and "c d" holds 2, so 1 * 10 + 2 = 12 comes out only if each key is found and
    // lands in its own slot.
    EXPECT_EQ(odd[0].integer(0) * 10 + odd[1].integer(0), 12);
    ini.values("h", Keys, values);
    EXPECT_EQ(values[0].text("") + values[1].text(""), "h3") << "lines ended by a lone CR";
    ini.values("t", Keys, values);
    EXPECT_EQ(values[0].text(""), "t") << "a section whose header has a tail";
    ini.values("f", Keys, values);
    EXPECT_EQ(values[0].text(""), "right");
    EXPECT_TRUE(values[1].found());
    // The empty first "size" wins over the later 9: the key is found, but as its text is no
    // number, the fallback is returned.
    EXPECT_EQ(values[1].integer(-1), -1) << "the first, empty size counts";
    ini.values("G", Keys, values);
    EXPECT_TRUE(values[0].found() && values[1].found());
    // A key that is present but empty gives an empty text; the fallback "-" is for keys that are
    // absent.
    EXPECT_EQ(values[0].text("-") + values[1].text("-"), "");
    EXPECT_EQ(ini.lastSectionName(), "E");
    ini.eraseSection("e");
    // Erasing the last section makes the one before it the last again.
    EXPECT_EQ(ini.lastSectionName(), "D");
}

TEST(IniFile, FullDiskLeavesTheOldFileWhole)
{
    // A change inside the file rewrites it; new sections alone are appended
    // to it. Either write stops part-way.
    const std::string value(200, 'v');
    for (const bool edit : {true, false}) {
        testsupport::TempDir dir;
        const fs::path file = dir / "full.ini";
        const std::string text = numberedSections(2000, "Author=someone\r\nTitle=something\r\n");
        writeFile(file, text);
        IniFile ini(file);
        if (edit)
            ini.writeString("1000", "Title", "changed");
        ini.writeString("new", "k", value);
        // A rewrite is stopped halfway through the text. The append gets 100 bytes past the old
        // end, while the new section needs 213 (7 for the header, 204 for the key line, 2 for the
        // empty line), so it breaks off inside the value and the part already written has to be
        // taken back.
        expectFlushToFailBeyond(ini, edit ? text.size() / 2 : text.size() + 100);
        EXPECT_EQ(readFile(file), text) << (edit ? "rewrite" : "append");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"full.ini"}) << "no temporary file is left";
        EXPECT_TRUE(ini.modified());
        // The limit is lifted again by now. The same object still holds its changes, so a second
        // flush completes what the first could not.
        ini.flush();
        EXPECT_EQ(IniFile(file).readString("1000", "title", ""), edit ? "changed" : "something");
        EXPECT_EQ(IniFile(file).readPath("new", "k", ""), value);
    }
}

TEST(IniFile, SectionsAddedAtTheEndGiveTheBytesOfAWholeRewrite)
{
    // Adding sections may append them only where a rewrite would keep every
    // loaded byte; anything else is rewritten whole.
    const std::string added = "[N]\r\nk=v\r\n\r\n";
    struct Case { const char *loaded, *rewritten; bool appended = false; };
    // The first case is the one that must be appended to. The others show what stands in the way,
    // such as a missing empty line, LF line ends, a section without lines, a repeated section or a
    // lone CR: there the old part itself has to come out changed.
    const Case cases[] = {
        {"[A]\r\nk=1\r\n\r\n", "[A]\r\nk=1\r\n\r\n", true},
        {"[A]\r\nk=1\r\n", "[A]\r\nk=1\r\n\r\n"},
        {"[A]\nk=1\n\n", "[A]\r\nk=1\r\n\r\n"},
        {"[A]\r\nk=1\r\n\r\n[E]\r\n\r\n", "[A]\r\nk=1\r\n\r\n"},
        {"[A]\r\nk=1\r\n\r\n[a]\r\nk=2\r\n\r\n", "[A]\r\nk=1\r\n\r\n"},
        {"; note\r\n[A]\r\nk=1\r\n\r\n", "; note\r\n[A]\r\nk=1\r\n\r\n"},
        {"[A]\r\nk=1\rj=2\r\n\r\n", "[A]\r\nk=1\r\nj=2\r\n\r\n"},
        {"[A] ; note\r\nk=1\r\n\r\n", "[A] ; note\r\nk=1\r\n\r\n"},
        {"", ""},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        const fs::path file = dir / "added.ini";
        writeFile(file, c.loaded);
        struct stat before {};
        ::stat(file.c_str(), &before);
        IniFile ini(file);
        ini.writeString("N", "k", "v");
        ini.flush();
        EXPECT_EQ(readFile(file), c.rewritten + added) << "loaded: " << c.loaded;
        if (c.appended) {
            struct stat after {};
            ::stat(file.c_str(), &after);
            // The inode number tells the two ways apart: appending keeps the file, while putting a
            // new file in its place by a rename would give the name another inode.
            EXPECT_EQ(after.st_ino, before.st_ino) << "a file already in the layout is appended to";
        }
        fs::remove(file);
    }
    EXPECT_TRUE(folderEntries(dir.path()).empty()) << "no temporary file is left";
}

TEST(IniFile, AFileChangedSinceItWasLoadedIsRewrittenFromWhatWasLoaded)
{
    // Two objects on one file, as the stores use it: the later flush writes
    // the whole file it holds, it never appends to bytes it has not seen.
    testsupport::TempDir dir;
    const fs::path file = dir / "two.ini";
    writeFile(file, "[A]\r\nk=1\r\n\r\n");
    // Both objects load the file before either of them writes, so neither knows of the section the
    // other one adds.
    IniFile first(file), second(file);
    second.writeString("B", "k", "2");
    second.flush();
    first.writeString("C", "k", "3");
    first.flush();
    // [B] is gone: the last flush wins with the content its object holds, and the two sets of
    // changes are not merged.
    EXPECT_EQ(readFile(file), "[A]\r\nk=1\r\n\r\n[C]\r\nk=3\r\n\r\n");
    first.writeString("D", "k", "4"); // after a flush, the file is the one written
    first.flush();
    EXPECT_EQ(readFile(file), "[A]\r\nk=1\r\n\r\n[C]\r\nk=3\r\n\r\n[D]\r\nk=4\r\n\r\n");
}

TEST(IniFile, ManySmallSectionsAreAllFoundAndTheFirstOfTwoWins)
{
    // Sections far smaller than the loader sizes its tables for, so the
    // tables grow while loading and while writing.
    testsupport::TempDir dir;
    std::string text;
    for (int s = 0; s < 5000; ++s)
        text += "[" + std::to_string(s) + "]\nk=" + std::to_string(s) + "\n";
    // Repeats a section from far up in the file, so the duplicate has to be noticed among
    // thousands of others.
    text += "[17]\nk=later\n";
    writeFile(dir / "small.ini", text);
    IniFile ini(dir / "small.ini");
    for (int s = 5000; s < 6000; ++s)
        ini.writeInteger(std::to_string(s), "k", s);
    // 5000 loaded sections and 1000 written ones make 6000; the repeated [17] is not counted.
    bool allFound = ini.sectionCount() == 6000;
    for (int s = 0; s < 6000; ++s)
        allFound = allFound && ini.readInteger(std::to_string(s), "K", -1) == s;
    EXPECT_TRUE(allFound);
    ini.eraseSection("4999");
    // After the removal of another section, [17] must still give its first value and not "later",
    // which as text would give the fallback -1.
    EXPECT_EQ(ini.readInteger("17", "k", -1), 17);
    EXPECT_FALSE(ini.sectionExists("4999"));
    EXPECT_EQ(ini.sectionCount(), 5999u);
}
