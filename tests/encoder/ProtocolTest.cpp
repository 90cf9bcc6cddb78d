// The job file, the flavor transfer and the atom job: what the two
// programs exchange, read back the way the other side reads it.

#include "encoder/protocol/AtomJob.h"
#include "encoder/protocol/FlavorTransfer.h"
#include "encoder/protocol/JobFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace encoder;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The reader finds fields by line number, so a break inside one would push all later fields down.
// The writer turns each CR, LF and NUL into one space, which is why the CR LF in the title comes
// back as two spaces.
TEST(JobFileTest, RoundTripIsEightCrLfLinesAndNoFieldShiftsThem)
{
    TempDir dir;
    EncodeJob job;
    job.flavorIndex = 9;
    job.title = "Line\r\nbreak\nin title\r";
    // The length is given because a plain literal would end at the NUL: 3 + 1 + 6 = 10 characters.
    job.author = std::string("nul\0inside", 10);
    job.copyright = "© 1999";
    job.wavPath = "/tmp/Temp/Track 1.wav";
    job.raPath = "/x/RealAudio files/Artist_Track 1.ra";
    job.perfectPlay = true;
    ASSERT_TRUE(writeJobFile(dir.path(), job));

    EXPECT_EQ(readFile(dir / "RAXDAT.txt"), "9\r\nLine  break in title \r\nnul inside\r\n© 1999\r\n"
                                            "/tmp/Temp/Track 1.wav\r\n/x/RealAudio files/Artist_Track 1.ra\r\n1\r\n0\r\n");
    JobFileRead read = readJobFile(dir.path());
    ASSERT_EQ(read.status, JobFileStatus::Ok);
    EXPECT_EQ(read.job.flavorIndex, 9);
    EXPECT_EQ(read.job.title, "Line  break in title ");
    EXPECT_EQ(read.job.raPath, job.raPath);
    EXPECT_TRUE(read.job.perfectPlay);
    EXPECT_FALSE(read.job.selectiveRecording);
    // Only the job file is left: the temporary one was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Blanks are forgiven around the flavor index but not around a switch, where just "1" alone means
// on. Text fields keep their blanks: the third row's title is "t " with the space. That row also
// shows that a lone CR or LF ends a line and that the eighth line needs no ending.
TEST(JobFileTest, ReadingRules)
{
    struct Case {
        const char *what;
        std::string text;
        JobFileStatus status;
        int index;
        bool perfectPlay, selectiveRecording;
        const char *title;
    } cases[] = {
        {"blanks around line 1", " 3 \r\nt\r\na\r\nc\r\nw\r\nr\r\n1\r\n1\r\n", JobFileStatus::Ok, 3, true, true, "t"},
        {"\"1 \" is off", "0\r\nt\r\na\r\nc\r\nw\r\nr\r\n1 \r\n0\r\n", JobFileStatus::Ok, 0, false, false, "t"},
        {"LF and CR endings, last line unended", "-1\nt \r a\rc\nw\nr\n0\n1", JobFileStatus::Ok, -1, false, true, "t "},
        {"seven lines", "0\r\nt\r\na\r\nc\r\nw\r\nr\r\n1\r\n", JobFileStatus::TooShort, 0, false, false, ""},
        {"empty file", "", JobFileStatus::TooShort, 0, false, false, ""},
        {"line 1 no integer", "x3\r\nt\r\na\r\nc\r\nw\r\nr\r\n1\r\n1\r\n", JobFileStatus::BadFlavorIndex, 0, false,
         false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "RAXDAT.txt", c.text);
        JobFileRead read = readJobFile(dir.path());
        EXPECT_EQ(read.status, c.status);
        // A refused file has no job to compare; the remaining values in those rows only fill the
        // table.
        if (c.status != JobFileStatus::Ok)
            continue;
        EXPECT_EQ(read.job.flavorIndex, c.index);
        EXPECT_EQ(read.job.perfectPlay, c.perfectPlay);
        EXPECT_EQ(read.job.selectiveRecording, c.selectiveRecording);
        EXPECT_EQ(read.job.title, c.title);
    }
}

// The file name counts in any mix of upper and lower case, so a folder on a case-sensitive file
// system can hold several job files at once. Writing has to clear them all, or a later read could
// pick up an old job.
TEST(JobFileTest, AnySpellingIsFoundAndReplaced)
{
    TempDir dir;
    EXPECT_EQ(readJobFile(dir.path()).status, JobFileStatus::Missing);
    writeFile(dir / "RAXDAT.TXT", "1\r\nold\r\na\r\nc\r\nw\r\nr\r\n0\r\n0\r\n");
    writeFile(dir / "raxdat.txt", "2\r\nolder\r\na\r\nc\r\nw\r\nr\r\n0\r\n0\r\n");
    // Only the status is checked, because either of the two files may be the one found.
    EXPECT_EQ(readJobFile(dir.path()).status, JobFileStatus::Ok);

    EncodeJob job;
    job.flavorIndex = 4;
    job.title = "new";
    ASSERT_TRUE(writeJobFile(dir.path(), job));
    EXPECT_FALSE(fs::exists(dir / "RAXDAT.TXT"));
    EXPECT_FALSE(fs::exists(dir / "raxdat.txt"));
    EXPECT_EQ(readJobFile(dir.path()).job.title, "new");

    ASSERT_TRUE(deleteJobFile(dir.path()));
    EXPECT_FALSE(findJobFile(dir.path()));
}

// A pair's job file lies in the desktop's private folder under the pair's
// key: writing, reading and removing it never touch the shared job file in
// the program folder, nor another pair's, nor what a link at its name
// points to.
TEST(JobFileTest, APairsJobFileIsItsOwnAlone)
{
    testsupport::IsolatedEnvironment env;
    TempDir program;
    const std::string key = newPairingKey(), otherKey = newPairingKey();
    ASSERT_TRUE(validPairingKey(key));
    ASSERT_NE(key, otherKey);
    // The two channels differ only in their key, so whatever tells their files apart must come
    // from it.
    const auto mine = pairedJobChannel(key), other = pairedJobChannel(otherKey);
    ASSERT_TRUE(mine && other);
    EXPECT_EQ(mine->folder, env.desktop());
    EXPECT_EQ(mine->windowName, key);

    writeFile(program / "RAXDAT.txt", "the shared one\r\n");
    writeFile(other->file(), "another pair's\r\n");
    writeFile(env.root() / "victim", "kept");
    // The link is planted before the write. Opening the path for writing would follow it and
    // overwrite "victim"; the job has to take the place of the link itself.
    std::filesystem::create_symlink(env.root() / "victim", mine->file());
    EncodeJob job;
    job.flavorIndex = 3;
    job.title = "Title";
    job.wavPath = "/tmp/a.wav";
    job.raPath = "/tmp/a.ra";
    ASSERT_TRUE(writeJobFile(*mine, job));
    EXPECT_EQ(readFile(env.root() / "victim"), "kept") << "written through a link";
    // The job file is readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(std::filesystem::status(mine->file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const JobFileRead read = readJobFile(*mine);
    ASSERT_EQ(read.status, JobFileStatus::Ok);
    EXPECT_EQ(read.job.flavorIndex, 3);
    EXPECT_EQ(read.job.raPath, "/tmp/a.ra");

    ASSERT_TRUE(deleteJobFile(*mine));
    EXPECT_FALSE(findJobFile(*mine));
    EXPECT_EQ(readJobFile(*mine).status, JobFileStatus::Missing);
    // Checked after the delete, so these two lines cover writing, reading and removing at once.
    EXPECT_EQ(readFile(other->file()), "another pair's\r\n");
    EXPECT_EQ(readFile(program / "RAXDAT.txt"), "the shared one\r\n");

    // The last two keys are both 24 characters long, so neither differs from the other in length:
    // one ends in a letter that is no hex digit, the other holds path parts that would lead out of
    // the folder. Each refusal must also fill in the error text.
    for (const char *bad : {"", "0123", "0123456789abcdef0123456G", "../../0123456789abcdef01"}) {
        std::string error;
        EXPECT_FALSE(pairedJobChannel(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// The chunk sizes in the table are the text length cut at 200: 449 gives 200, 200 and 49, while
// 199 fits in one chunk. The cuts ignore the CRs between names, so a name may be split across two
// chunks and the receiver has to join the text before it splits the list.
TEST(FlavorTransferTest, ChunksOfAtMost200CharactersRebuildTheList)
{
    auto namesOfLength = [](size_t total) {
        // Names of 9 characters joined by CR: 10 characters each, the last 9.
        std::vector<std::string> names;
        // For a total of 449 the loop runs while n * 10 < 450, which makes 45 names: 45 * 9
        // characters and 44 CRs are 449. The totals in the table therefore all end in 9.
        for (size_t n = 0; n * 10 < total + 1; ++n)
            names.push_back(std::string(8, char('a' + n % 26)) + char('0' + n % 10));
        return names;
    };
    struct Case {
        size_t length;
        std::vector<size_t> chunkSizes;
    } cases[] = {{449, {200, 200, 49}}, {199, {199}}, {209, {200, 9}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        auto names = namesOfLength(c.length);
        std::string text = joinFlavors(names);
        ASSERT_EQ(text.size(), c.length);
        auto chunks = cutFlavorChunks(text);
        ASSERT_EQ(chunks.size(), c.chunkSizes.size());
        FlavorListAssembler receiver;
        std::optional<std::vector<std::string>> list;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].text.size(), c.chunkSizes[i]);
            EXPECT_EQ(chunks[i].last, i + 1 == chunks.size());
            // The receiver must hold back until the chunk marked last; a list handed over earlier
            // would lack names.
            list = receiver.add(chunks[i].text, chunks[i].last);
            EXPECT_EQ(list.has_value(), chunks[i].last);
        }
        EXPECT_EQ(*list, names);
    }

    // Exactly 200 characters is one last chunk; nothing is one empty last chunk.
    auto exact = cutFlavorChunks(std::string(200, 'x'));
    // The boundary case: a full chunk with nothing after it must itself be marked last, with no
    // empty chunk behind it.
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_TRUE(exact[0].last);
    auto none = cutFlavorChunks("");
    ASSERT_EQ(none.size(), 1u);
    // Empty text has to give a list without names, not a list with one empty name.
    EXPECT_TRUE(FlavorListAssembler().add(none[0].text, true)->empty());
}

// The limit counts characters, not bytes. With a limit of 100, the 300 bytes of text are cut after
// 100 characters, which is byte 200, and the other 50 characters make the second chunk. A cut by
// bytes could fall inside a two-byte character.
TEST(FlavorTransferTest, CutsCountCharactersAndKeepThemWhole)
{
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "é";  // two bytes each
    auto chunks = cutFlavorChunks(text, 100);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text.size(), 200u);
    EXPECT_EQ(chunks[1].text, std::string(text, 200));
    // A name's NUL ends it, a CR inside a name cannot split the list.
    EXPECT_EQ(joinFlavors({std::string("a\0junk", 6), "b\rc"}), "a\rb c");
}

// Five CRs separate six fields and the last field takes the rest, so a CR in the output path
// survives. The same rule cannot help the other fields, where a CR would start the next one.
TEST(AtomJobTest, ParsesSixFieldsOrDropsTheText)
{
    auto job = parseAtomJob("3\rTitle\rAuthor\r(C)\r/a/b.wav\r/a/b\rc.ra");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->flavorIndex, 3);
    EXPECT_EQ(job->title, "Title");
    EXPECT_EQ(job->wavPath, "/a/b.wav");
    EXPECT_EQ(job->raPath, "/a/b\rc.ra") << "the output path is everything after the fifth CR";

    // One bad field drops the whole text; no partly filled job comes back.
    const char *dropped[] = {
        "3\rT\rA\rC\r\r/a.ra",   // empty WAV path
        "3\rT\rA\rC\r/a.wav",    // four CRs
        "x\rT\rA\rC\r/w\r/r",    // no integer
        "\rT\rA\rC\r/w\r/r",     // empty index
        "",
    };
    for (const char *text : dropped)
        EXPECT_FALSE(parseAtomJob(text)) << text;
}

} // namespace
