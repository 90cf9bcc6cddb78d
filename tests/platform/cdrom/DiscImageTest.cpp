#include "platform/cdrom/DiscImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using platform::cdrom::DiscImage;

// Hand-written cue sheets over BIN files of a given number of frames.
TEST(DiscImage, CueSheetsGiveTracksThatFollowEachOtherOrAnError)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, int>> bins;   // name, frames
        std::string cue;
        std::vector<std::pair<int, int32_t>> tracks;     // number, start; empty: refused
        int32_t leadOut = 0;
        const char *error = "";
    };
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
        {"track numbers that go back",
         {{"a.bin", 300}},
         "FILE a.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n",
         {}, 0, "follows track 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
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
        if (c.tracks.empty()) {
            EXPECT_FALSE(disc);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        if (!disc) {
            ADD_FAILURE() << error;
            continue;
        }
        ASSERT_EQ(disc->tracks().size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(disc->tracks()[i].number, c.tracks[i].first);
            EXPECT_EQ(disc->tracks()[i].start, c.tracks[i].second);
        }
        EXPECT_EQ(disc->leadOut(), c.leadOut);
    }
}
