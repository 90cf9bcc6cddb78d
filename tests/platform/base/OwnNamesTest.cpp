/*
 * Checks how the program marks files as its own, how it clears away leftovers, and how it tells
 * whether a name still leads to an open file. An own name is a stem, the mark, a process id,
 * sixteen lower-case hex digits and an ending. One function makes such names, another reads the
 * process id back, and the clean-up relies on that form together with the file's kind, age and
 * lock. The tests use real files, links and locks, since the answers depend on them.
 */
#include "platform/base/OwnNames.h"
#include "platform/base/SameFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

using namespace platform;

TEST(OwnNames, OnlyTheProgramsFormWithAStrictProcessIdIsOwn)
{
    // No owner means the name is not the program's own, so the clean-up has to leave the file
    // alone.
    struct Case { const char *name, *ending; std::optional<pid_t> owner; };
    // The ending is the one the caller asks for and has to close the name: ".wav.txt" fails for
    // ".wav". The process id is accepted from 1 to 2147483647, in the one spelling without leading
    // zeros.
    const Case cases[] = {
        {"Track 1.tmw-4711-0123456789abcdef.wav", ".wav", 4711},
        {"A_B.ra.tmw-1-ffffffffffffffff.unfinished", ".unfinished", 1},
        {".b.tmw-2147483647-0123456789abcdef.tmp", ".tmp", 2147483647},
        {".b.tmw-2147483648-0123456789abcdef.tmp", ".tmp", std::nullopt},   // beyond pid_t
        {".b.tmw-99999999999-0123456789abcdef.tmp", ".tmp", std::nullopt},  // eleven digits
        {"x.tmw-04711-0123456789abcdef.wav", ".wav", std::nullopt},         // a leading zero
        {"x.tmw-0-0123456789abcdef.wav", ".wav", std::nullopt},
        {"x.tmw--0123456789abcdef.wav", ".wav", std::nullopt},
        {".tmw-4711-0123456789abcdef.wav", ".wav", std::nullopt},           // no stem
        {"x.tmw-4711-0123456789ABCDEF.wav", ".wav", std::nullopt},          // not as written
        {"x.tmw-4711-0123456789abcde.wav", ".wav", std::nullopt},           // a digit short
        {"x.tmw-4711-0123456789abcdef.wav.txt", ".wav", std::nullopt},
        {"x.tmw-4711-0123456789abcdef.wav", ".tmp", std::nullopt},          // another ending
        {"x.tmp-4711-0123456789abcdef.wav", ".wav", std::nullopt},          // no mark
        // Names users give their own files.
        {".notes.tmp-2024-12", ".tmp", std::nullopt},
        {".draft.txt.tmp-77777-1", ".tmp", std::nullopt},
        {".b.tmp-2147483648-0", ".tmp", std::nullopt},
        {"holiday.wav", ".wav", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ownNameOwner(c.name, c.ending), c.owner) << c.name;
}

// Whatever the stem, the name fits one file name, is cut between
// characters, is new each time and reads back as this process's.
TEST(OwnNames, MadeNamesFitTheFileSystemAndReadBack)
{
    testsupport::TempDir dir;
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xE2\x82\xAC"; // three bytes each
    // The long stems are 300, 300 and 255 bytes. The last would fit as a file name by itself but
    // leaves no room for what is added, so it has to be cut as well.
    for (const std::string &stem : {std::string("Track 1"), std::string(300, 'x'), euros, "." + std::string(254, 'n')}) {
        const std::string name = makeOwnName(stem, ".unfinished");
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_EQ(ownNameOwner(name, ".unfinished"), ::getpid()) << name;
        // What stands before the mark is the part of the stem that was kept.
        const std::string kept = name.substr(0, name.find(kOwnNameMark));
        EXPECT_EQ(stem.compare(0, kept.size(), kept), 0) << "the stem's start stays";
        // Each euro sign takes three bytes, so a kept length that is no multiple of three means a
        // split character. For the other stems the remainder by 1 is always 0.
        EXPECT_EQ(kept.size() % (stem == euros ? 3 : 1), 0u) << "cut inside a character";
        EXPECT_NE(makeOwnName(stem, ".unfinished"), name);
        // Creating the file shows that the file system takes the name, which the length constant
        // alone would not prove.
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << "the file system refuses " << name << ": " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
}

// The clean-up rule: a regular file in the program's form, of a process
// gone, unchanged for long, locked by nobody. A live run's file on another
// machine, whose locks and process ids mean nothing here, is known only by
// its recent change.
TEST(OwnNames, OnlyQuietUnheldLeftoversOfEndedProcessesGo)
{
    testsupport::TempDir dir;
    const std::string ended = std::to_string(testsupport::endedProcessId());
    const std::string self = std::to_string(::getpid());
    // A minute past the quiet time, so that the age is clearly beyond the limit.
    const int old = int(kLeftoverQuietTime.count()) + 60;
    testsupport::writeFile(dir / "outside.txt", "the user's");
    int held = -1;
    struct Case {
        const char *why;
        std::string name;
        int agedSeconds;
        bool goes;
        enum { File, Link, Folder, Held } kind = File;
    };
    const std::string random = "-0123456789abcdef";
    // The first row meets the whole rule and is the only one to go. An age of -3600 puts the
    // change an hour into the future, which must not pass for a long quiet time.
    const Case cases[] = {
        {"a leftover of an ended process, long unchanged", "A.tmw-" + ended + random + ".wav", old, true},
        {"changed recently: a live run elsewhere", "B.tmw-" + ended + random + ".wav", 5, false},
        {"changed ahead of the clock", "C.tmw-" + ended + random + ".wav", -3600, false},
        {"its process runs", "D.tmw-" + self + random + ".wav", old, false},
        {"process 1 runs", "notes.tmw-1-00000000deadbeef.wav", old, false},
        {"a run holds it", "E.tmw-" + ended + random + ".wav", old, false, Case::Held},
        {"a link in the program's form", "F.tmw-" + ended + random + ".wav", old, false, Case::Link},
        {"a folder in the program's form", "G.tmw-" + ended + random + ".wav", old, false, Case::Folder},
        {"a process id beyond pid_t", "H.tmw-2147483648" + random + ".wav", old, false},
        {"a user's name", ".notes.tmp-2024-12", old, false},
        {"another ending", "I.tmw-" + ended + random + ".wav.bak", old, false},
    };
    for (const Case &c : cases) {
        const fs::path path = dir / c.name;
        if (c.kind == Case::Link)
            fs::create_symlink(dir / "outside.txt", path);
        else if (c.kind == Case::Folder)
            fs::create_directory(path);
        else
            testsupport::writeFile(path, "x");
        if (c.kind == Case::Held) {
            // The descriptor stays open until after the clean-up loop, since closing it would drop
            // the lock. Such a lock belongs to this opening of the file, so it also stands against
            // another opening in the same process. Being shared, it only blocks an exclusive
            // request.
            held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_SH), 0);
        }
        // The age is set last, because writing the file sets its time to now.
        testsupport::ageFile(path, c.agedSeconds);
    }
    for (const Case &c : cases) {
        EXPECT_EQ(removeOwnLeftover(dir.path(), c.name, ".wav"), c.goes) << c.why;
        std::error_code ec;
        // The status of the link itself is asked for; following it would report on outside.txt and
        // hide a removed link.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name, ec)), !c.goes) << c.why;
    }
    // Neither the link's removal nor its target's is allowed, so the text behind it must be
    // intact.
    EXPECT_EQ(testsupport::readFile(dir / "outside.txt"), "the user's");
    ::close(held);
}

TEST(SameFile, ANameGivesTheFileOnlyWhileNothingTookItsPlace)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "a", other = dir / "b", link = dir / "l";
    testsupport::writeFile(path, "a");
    testsupport::writeFile(other, "b");
    fs::create_symlink(path, link);
    // The descriptor stays with this file whatever happens to its name, and the names are compared
    // against it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(nameGivesOpenFile(path, fd));
    EXPECT_FALSE(nameGivesOpenFile(link, fd)) << "a link is not the file it names";
    EXPECT_TRUE(nameGivesOpenFile(link, fd, NameLookup::FollowLinks));
    // The rename puts the second file under the first one's name. The first lives on only through
    // the descriptor, so the same path now leads to a different file.
    fs::rename(other, path);
    EXPECT_FALSE(nameGivesOpenFile(path, fd)) << "another file took the name";
    fs::remove(path);
    // A name that leads nowhere gives false rather than an error, and so does an invalid
    // descriptor.
    EXPECT_FALSE(nameGivesOpenFile(path, fd));
    EXPECT_FALSE(nameGivesOpenFile(path, -1));
    ::close(fd);
}
