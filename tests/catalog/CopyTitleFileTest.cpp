/*
 * Checks how CopyTitleFile copies a title into a folder, what it tells the progress window, and
 * what remains after a cancel, a copy onto itself or an error. It returns "FileName=" with the
 * bare name. The tests compare file contents and the events recorded by RecordingProgress; the
 * last one covers the helper that shortens a doubled slash.
 */
#include "tests/catalog/CatalogFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace catalogtest;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

TEST(CopyTitleFile, CopiesInChunksWithOneStepEach)
{
    struct Case { size_t size; int started; int steps; };
    // A chunk is 100000 bytes. The announced count is size / 100000 + 1, while one step is made
    // for each chunk or rest actually copied. So 200000 bytes announce 3 and make 2 steps, and
    // 250001 bytes announce 3 and make 3.
    const Case cases[] = {
        {0, 1, 0},
        {99999, 1, 1},
        {100000, 2, 1},
        {200000, 3, 2}, // two chunks, no rest
        {250001, 3, 3},
        {1'234'567, 13, 13}, // chunk ends off page boundaries, a rest
        {409'600, 5, 5},     // the file ends on a page boundary
    };
    // Within one file system the kernel copies; from another (a tmpfs) the
    // bytes may have to go through the program.
    testsupport::TempDir dir;
    std::vector<fs::path> sourceFolders = {dir / "from"};
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own buffer.
    // Where /dev/shm cannot be used it returns null, and just the first source folder is tested.
    std::string shm = "/dev/shm/tunemill-copy-XXXXXX";
    if (::mkdtemp(shm.data()))
        sourceFolders.push_back(shm);
    for (const fs::path &from : sourceFolders)
    for (const Case &c : cases) {
        // Emptied for each case, so that the result of an earlier copy cannot pass for this one.
        fs::remove_all(dir / "to");
        fs::create_directories(dir / "to");
        fs::create_directories(from);
        const fs::path source = from / "title.ra";
        writePattern(source, c.size);
        RecordingProgress progress;
        // The destination ends in a slash here and has none in the other tests; both forms must
        // work.
        EXPECT_EQ(CopyTitleFile(source.string(), (dir / "to/").string(), &progress), "FileName=title.ra");
        EXPECT_EQ(readFile(dir / "to/title.ra"), readFile(source)) << c.size << " from " << source;
        EXPECT_EQ(progress.events.front(), "name title.ra");
        EXPECT_EQ(progress.events.at(1), "start " + std::to_string(c.started)) << c.size;
        EXPECT_EQ(progress.count("step"), c.steps) << c.size;
    }
    // mkdtemp leaves the removal of its folder to the caller.
    if (sourceFolders.size() > 1)
        fs::remove_all(sourceFolders.back());
}

TEST(CopyTitleFile, CancelOverwriteAndSelfCopyKeepFilesWhole)
{
    testsupport::TempDir dir;
    // 350000 bytes make four chunks, so a cancel at the second step falls in the middle of the
    // copy.
    writePattern(dir / "song.ra", 350000);
    const std::string original = readFile(dir / "song.ra");
    fs::create_directory(dir / "to");
    writeFile(dir / "to/song.ra", "an older copy");

    RecordingProgress cancelling(2);
    CopyTitleFile((dir / "song.ra").string(), (dir / "to").string(), &cancelling);
    EXPECT_EQ(cancelling.count("step"), 2);
    EXPECT_EQ(readFile(dir / "to/song.ra"), "an older copy") << "a cancelled copy replaces nothing";
    // One entry in the folder means that the cancelled copy left no partial file beside the old
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "to"), fs::directory_iterator()), 1);

    // The progress window is optional: null copies without reporting.
    CopyTitleFile((dir / "song.ra").string(), (dir / "to").string(), nullptr);
    EXPECT_EQ(readFile(dir / "to/song.ra"), original) << "an existing file is overwritten";

    // Onto itself, also through a doubled slash and a link.
    fs::create_symlink(dir / "to", dir / "link");
    // Source and destination are one file here although their path texts differ. A plain
    // comparison of the texts would miss that, and emptying the destination would then destroy the
    // source.
    const std::string doubled = dir.path().string() + "//to/song.ra";
    EXPECT_EQ(CopyTitleFile(doubled, (dir / "link").string(), nullptr), "FileName=song.ra");
    CopyTitleFile((dir / "to/song.ra").string(), (dir / "to").string(), nullptr);
    EXPECT_EQ(readFile(dir / "to/song.ra"), original);
}

TEST(CopyTitleFile, ReportsFilesItCannotUse)
{
    testsupport::TempDir dir;
    writePattern(dir / "song.ra", 10);
    // The last field is the path the error must name: the source in the first two cases, and in
    // the third the file that was to be created, not just its folder.
    struct Case { const char *shows; std::string source; std::string folder; std::string named; };
    const Case cases[] = {
        {"missing source", (dir / "gone.ra").string(), dir.path().string(), (dir / "gone.ra").string()},
        {"source is a folder", (dir / "sub").string(), (dir / "out").string(), (dir / "sub").string()},
        {"missing destination folder", (dir / "song.ra").string(), (dir / "nowhere").string(),
         (dir / "nowhere/song.ra").string()},
    };
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "out");
    for (const Case &c : cases) {
        try {
            CopyTitleFile(c.source, c.folder, nullptr);
            ADD_FAILURE() << c.shows;
        } catch (const platform::FileIoError &e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.shows << ": " << e.what();
        }
    }
}

TEST(CollapseDoubleBackslash, CollapsesTheFirstDoubledSlashOnly)
{
    struct Case { const char *in, *out; };
    // One slash is taken out and the result is not looked at again, so "///" becomes "//", which
    // still holds a doubled slash.
    const Case cases[] = {
        {"/music//a.ra", "/music/a.ra"},
        {"//a//b", "/a//b"},
        {"/a/b", "/a/b"},
        {"", ""},
        {"///", "//"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollapseDoubleBackslash(c.in), c.out) << c.in;
}
