/*
 * Writes cue sheets and BIN files into temporary folders, loads them with DiscImage::load, and
 * checks either the tracks and lead-out of the disc or the text of the std::runtime_error that
 * refuses it. The tests are tables of cases: a loop puts the case's name into the failure trace,
 * creates the inputs, loads the sheet and compares. Refusals are matched by their message, often
 * with the path and sheet line at its front, so the wording of those errors is part of what is
 * held fixed here. Accepted sizes at the very limit stand next to refused ones just past it.
 */
#include "platform/cdrom/DiscImage.h"
#include "tests/support/Discs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace testsupport;
using platform::cdrom::DiscImage;

// Hand-written cue sheets over BIN files of a given number of frames.
TEST(DiscImage, CueSheetsGiveTracksThatFollowEachOtherOrAnError)
{
    // An empty tracks list turns the case round: the load must throw, error must occur in the
    // message, and leadOut is not looked at.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, int>> bins;   // name, frames
        std::string cue;
        std::vector<std::pair<int, int32_t>> tracks;     // number, start; empty: refused
        int32_t leadOut = 0;
        const char *error = "";
    };
    // INDEX times are minutes:seconds:frames at 75 frames a second. In the first case INDEX 00 at
    // 00:01:00 is frame 75 of a.bin, but track 2 starts at INDEX 01, frame 0 of b.bin, so at 100
    // on the disc, and the lead-out is 100 + 50. In the third, 00:01:30 is frame 105 of a
    // 100-frame file; it must be refused although b.bin would make the disc long enough.
    // 954437:10:46 comes to 4294967296 frames, exactly 2 to the 32nd, which 32 bits would hold as
    // 0.
    const Case cases[] = {
        {"pregap at the end of the previous file",
         {{"a.bin", 100}, {"b.bin", 50}},
         "FILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 02 AUDIO\r\n    INDEX 00 00:01:00\r\n"
         "FILE \"b.bin\" BINARY\r\n    INDEX 01 00:00:00\r\n",
         {{1, 0}, {2, 100}}, 150},
        {"last track starts past the end of a short BIN",
         {{"a.bin", 100}},
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n",
         {}, 0, "outside its file"},
        {"a track starts past the end of its file",
         {{"a.bin", 100}, {"b.bin", 300}},
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:01:30\n"
         "FILE b.bin BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n",
         {}, 0, "outside its file"},
        {"a negative start, which the minutes' parse wraps round",
         {{"a.bin", 300}},
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 -1:00:00\n",
         {}, 0, "outside its file"},
        {"starts that go back",
         {{"a.bin", 300}},
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n TRACK 02 AUDIO\n  INDEX 01 00:01:00\n",
         {}, 0, "does not start after track 1"},
        {"a WAVE file, whose header is no frame",
         {{"a.wav", 100}},
         "FILE a.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
         {}, 0, "unsupported file type WAVE"},
        {"a byte-order mark before the first line, as editors elsewhere write",
         {{"a.bin", 100}},
         "\xEF\xBB\xBF" "FILE a.bin BINARY\r\n TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n",
         {{1, 0}}, 100},
        {"minutes too large for a disc, which would wrap round to frame 0",
         {{"a.bin", 300}},
         "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 954437:10:46\n",
         {}, 0, "disc.cue:3: bad INDEX"},
        {"track numbers that go back",
         {{"a.bin", 300}},
         "FILE a.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n",
         {}, 0, "follows track 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The BINs are written at 2352 bytes a frame, so that the frame counts of the table become
        // the file sizes the loader works from.
        for (const auto &[name, frames] : c.bins)
            writeFile(dir / name, std::string(size_t(frames) * 2352, '\x11'));
        writeFile(dir / "disc.cue", c.cue);
        std::shared_ptr<DiscImage> disc;
        std::string error;
        try {
            disc = DiscImage::load(dir / "disc.cue");
        } catch (const std::runtime_error &e) {
            error = e.what();
        }
        // A refused sheet must leave disc null, and the message goes to the output when it is not
        // the expected one.
        if (c.tracks.empty()) {
            EXPECT_FALSE(disc);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        // An unexpected refusal fails this case alone and lets the later ones run.
        if (!disc) {
            ADD_FAILURE() << error;
            continue;
        }
        // Equal sizes are a precondition of the loop below, which indexes both lists with the same
        // i.
        ASSERT_EQ(disc->tracks().size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(disc->tracks()[i].number, c.tracks[i].first);
            EXPECT_EQ(disc->tracks()[i].start, c.tracks[i].second);
        }
        EXPECT_EQ(disc->leadOut(), c.leadOut);
    }
}

// A folder would pass for a disc of one frame, a named pipe would block the
// load (and every read after it) until something writes to it.
TEST(DiscImage, BinsAndSheetsThatAreNoRegularFilesAreRefused)
{
    // An ASSERT inside make leaves only the lambda, not the test; the load that follows still
    // runs.
    struct Case {
        const char *what;
        std::function<void(const std::filesystem::path &)> make;
    };
    const Case cases[] = {
        {"a folder", [](const std::filesystem::path &p) { std::filesystem::create_directory(p); }},
        {"a named pipe", [](const std::filesystem::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The sheet is an ordinary file here and only the BIN it names is odd, so the refusal has
        // to come from the check on the BIN.
        c.make(dir / "a.bin");
        writeFile(dir / "disc.cue", "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
        try {
            DiscImage::load(dir / "disc.cue");
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error &e) {
            const std::string expected = (dir / "disc.cue").string() + ":1: " + (dir / "a.bin").string();
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }

        // The sheet itself.
        TempDir other;
        // A second folder is needed because the name disc.cue is already taken in the first. No
        // sheet line can be blamed now, so only the sheet's path is asked for.
        c.make(other / "disc.cue");
        try {
            DiscImage::load(other / "disc.cue");
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find((other / "disc.cue").string()), std::string::npos) << e.what();
        }
    }
}

// BIN files are counted in 64 bits and may hold no more than an audio disc;
// sparse files stand for the large ones.
TEST(DiscImage, BinsPastWhatAnAudioDiscHoldsAreRefusedWithTheReason)
{
    using platform::cdrom::FrameBytes;
    using platform::cdrom::MaxDiscFrames;
    struct Case {
        const char *what;
        std::vector<int64_t> bins; // frames in each
        int refusedLine;           // 0: taken
    };
    const Case cases[] = {
        {"two files that fill a disc to its last frame", {MaxDiscFrames - 1000, 1000}, 0},
        {"one frame more than a disc holds", {MaxDiscFrames - 1000, 1001}, 4},
        {"files whose frames pass the 32-bit range together", {1000, (int64_t(1) << 31) - 1000}, 4},
        {"one file of more frames than the 32-bit range", {int64_t(1) << 31}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string cue;
        for (size_t i = 0; i < c.bins.size(); ++i) {
            const std::string name = "part" + std::to_string(i) + ".bin";
            writeFile(dir / name, "");
            // Growing an empty file sets its size without writing data. The product is formed in
            // 64 bits, as 2147483648 frames take about 5 TB.
            std::filesystem::resize_file(dir / name, uintmax_t(c.bins[i]) * FrameBytes);
            cue += "FILE " + name + " BINARY\n TRACK 0" + std::to_string(i + 1) + " AUDIO\n  INDEX 01 00:00:00\n";
        }
        writeFile(dir / "disc.cue", cue);
        try {
            const auto disc = DiscImage::load(dir / "disc.cue");
            // Reaching this line means the sheet was taken, which only a case with refusedLine 0
            // allows. The values below belong to that case: the second file's 1000 frames end on
            // the last frame a disc may have.
            EXPECT_EQ(c.refusedLine, 0) << "loaded with a lead-out at " << disc->leadOut();
            EXPECT_EQ(disc->leadOut(), MaxDiscFrames);
            EXPECT_EQ(disc->tracks().back().start, MaxDiscFrames - 1000);
        } catch (const std::runtime_error &e) {
            const std::string where = (dir / "disc.cue").string() + ":" + std::to_string(c.refusedLine) + ": ";
            EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("more than an audio disc"), std::string::npos) << e.what();
        }
    }
}

// A cue sheet is read no further than the longest one taken: a real sheet
// with a long tail of remarks, and a pseudo-file that never ends, are
// refused as too long instead of held and parsed whole.
TEST(DiscImage, SheetsLongerThanTheLimitAreRefusedUnread)
{
    TempDir dir;
    const auto cue = makeDisc(dir / "d", "--tracks 2 --lengths 1");
    const std::string sheet = readFile(cue);
    std::string tail;
    // Each remark is 100 bytes with its line end, so the loop stops at most 100 bytes past the
    // limit. Cutting the tail below then gives a sheet of exactly MaxCueSheetBytes.
    while (sheet.size() + tail.size() <= DiscImage::MaxCueSheetBytes)
        tail += "REM " + std::string(95, 'x') + "\n";
    writeFile(dir / "long.cue", sheet + tail);
    // The limit itself is fine: the same sheet with a shorter tail loads.
    writeFile(dir / "fits.cue", sheet + tail.substr(0, DiscImage::MaxCueSheetBytes - sheet.size()));
    EXPECT_EQ(DiscImage::load(dir / "fits.cue")->tracks().size(), 2u);

    struct Case { const char *what; std::filesystem::path sheet; };
    // Files under /proc report a size of 0, so the second case is caught only if the limit counts
    // the bytes read and not the size the file claims.
    const Case cases[] = {
        {"a sheet with a long tail of remarks", dir / "long.cue"},
        {"a pseudo-file that grows as it is read", "/proc/self/pagemap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            DiscImage::load(c.sheet);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error &e) {
            // The whole message is compared: it carries the path but no line number, as the sheet
            // is refused before its lines matter.
            EXPECT_EQ(std::string(e.what()), c.sheet.string() + " is longer than a cue sheet may be (256 KiB)");
        }
    }
}
