// The disc record of the CD page, without any window: filled from a table of
// contents and the stored titles, edited, and summed over a selection.

#include "mainwindow/CDDisc.h"

#include "cdda/MMCDATyp.h"

#include <gtest/gtest.h>

namespace {

// Lengths are given in frames, 75 to a second, and stored as MSF. The length text and the title
// are markers: the first has to come through SetTracks untouched, the second has to be thrown
// away.
CDDiscTrack track(int number, uint32_t startFrames, uint32_t lengthFrames, bool audio = true)
{
    CDDiscTrack t;
    t.Number = number;
    t.Start = cdda::FramesToMSF(startFrames);
    t.Length = cdda::FramesToMSF(lengthFrames);
    t.Audio = audio;
    t.LengthText = "shown";
    t.Copyright = "No";
    t.Title = "left over from another disc";
    return t;
}

// Two audio tracks and a data track, as a mixed-mode disc reads.
CDDisc mixedDisc()
{
    CDDisc disc;
    disc.Artist = "Artist";
    disc.Title = "Disc";
    // The tracks follow on without gaps: 150 + 750 = 900 and 900 + 18000 = 18900. They last 10
    // seconds, 240 seconds, and 62 seconds with 3 frames over.
    disc.SetTracks({track(1, 150, 750), track(2, 900, 18000), track(3, 18900, 4653, false)});
    return disc;
}

TEST(CDDiscTest, TableOfContentsGivesTracksWithEmptyTitlesAndDataMarked)
{
    const CDDisc disc = mixedDisc();
    ASSERT_EQ(disc.TrackCount(), 3);
    EXPECT_EQ(disc.TrackTitles(), (std::vector<std::string>{"", "", "DATA"}));
    EXPECT_EQ(disc.Artist, "Artist") << "the page sets the names itself";

    // Rows count from 0 while track numbers count from 1, so row 1 is "02". The count asserted
    // above keeps this from dereferencing null, which Track gives for a row outside 0 to 2.
    const CDDiscTrack &second = *disc.Track(1);
    EXPECT_EQ(second.NumberText(), "02");
    EXPECT_EQ(second.SizeText(), "40.4 MB");
    EXPECT_EQ(second.LengthText, "shown");
    EXPECT_EQ(disc.Track(-1), nullptr);
    EXPECT_EQ(disc.Track(3), nullptr);
    EXPECT_EQ(disc.TrackTitle(3), "");

    // The CDDB record is made from the same starts and lengths.
    const std::vector<TTocTrack> toc = disc.Toc();
    ASSERT_EQ(toc.size(), 3u);
    EXPECT_EQ(toc[1].Start, cdda::FramesToMSF(900));
    EXPECT_EQ(toc[2].Length, cdda::FramesToMSF(4653));
    // The data track counts here, unlike in SelectionMB, and its 3 spare frames are dropped.
    EXPECT_EQ(SummariseDisc(toc).DiscSeconds, 10 + 240 + 62);
}

TEST(CDDiscTest, LengthsOfATrack)
{
    // A frame is 2352 bytes: 74 frames are 174048 bytes or 169.97 KB, cut to 169, and 169 / 1024 =
    // 0.165 is shown as 0.2 MB. They give 0 seconds because a full second needs 75.
    const struct {
        uint32_t frames;
        uint32_t seconds;
        int32_t kb;
        const char *size;
    } cases[] = {
        {18000, 240, 41343, "40.4 MB"}, // 4:00; the KB are cut, not rounded
        {4653, 62, 10687, "10.4 MB"},   // 1:02.03
        {74, 0, 169, "0.2 MB"},         // under a second
        {0, 0, 0, "0.0 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        const CDDiscTrack t = track(1, 150, c.frames);
        EXPECT_EQ(t.Frames(), c.frames);
        EXPECT_EQ(t.Seconds(), int32_t(c.seconds));
        EXPECT_EQ(t.SizeKB(), c.kb);
        EXPECT_EQ(t.SizeText(), c.size);
    }
}

TEST(CDDiscTest, StoredTitlesGoToTheFirstTracksAndSpareDataTracks)
{
    const struct {
        const char *what;
        std::vector<std::string> stored;
        std::vector<std::string> shown;
    } cases[] = {
        {"as many as tracks", {"One", "Two", "Three"}, {"One", "Two", "DATA"}},
        {"fewer", {"One"}, {"One", "", "DATA"}},
        {"more", {"One", "Two", "Three", "Four"}, {"One", "Two", "DATA"}},
        {"none", {}, {"", "", "DATA"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new disc for each case, so titles loaded by one cannot fill the gaps of the next.
        CDDisc disc = mixedDisc();
        // Titles are matched by row. The third one is passed over because that row is a data track
        // and keeps "DATA"; a fourth has no row to go to.
        disc.LoadStoredTitles(c.stored);
        EXPECT_EQ(disc.TrackTitles(), c.shown);
    }
}

TEST(CDDiscTest, TitleEditsChangeOneRowAndANewDiscForgetsThem)
{
    CDDisc disc = mixedDisc();
    disc.SetTrackTitle(0, "Blue Moon");
    // A direct edit does replace "DATA", where LoadStoredTitles leaves it alone.
    disc.SetTrackTitle(2, "A lookup may name a data track");
    disc.SetTrackTitle(3, "no such row");
    disc.SetTrackTitle(-1, "no such row");
    EXPECT_EQ(disc.TrackTitles(), (std::vector<std::string>{"Blue Moon", "", "A lookup may name a data track"}));

    disc.SetTracks({track(1, 150, 750)});
    EXPECT_EQ(disc.TrackTitles(), std::vector<std::string>{""});

    // Clear empties the artist and disc title too, which SetTracks leaves as they were.
    disc.Clear();
    EXPECT_EQ(disc.TrackCount(), 0);
    EXPECT_EQ(disc.Artist, "");
    EXPECT_EQ(disc.Title, "");
    EXPECT_EQ(disc.SelectionMB({0}), 0);
}

TEST(CDDiscTest, SelectionSumsAudioTracksExactlyAndRoundsOnce)
{
    CDDisc disc;
    // 178 frames are 0.3993 MB, 32768 frames exactly 73.5 MB and 98304
    // frames exactly 220.5 MB.
    disc.SetTracks({track(1, 150, 178), track(2, 328, 178), track(3, 506, 178), track(4, 684, 32768),
                    track(5, 33452, 98304), track(6, 131756, 18000, false)});
    // Rows run from 0 to 5 here, so 6 is the first one past the end. Row 3 taken twice is 73.5 * 2
    // = 147; rounding each before adding would give 148.
    const struct {
        const char *what;
        std::vector<int> rows;
        int32_t mb;
    } cases[] = {
        {"nothing selected", {}, 0},
        {"one small track", {0}, 0},
        {"small tracks add up before rounding", {0, 1, 2}, 1},
        {"a half goes up to even", {3}, 74},
        {"a half goes down to even", {4}, 220},
        {"a data track counts nothing", {5}, 0},
        {"rows the disc does not have count nothing", {-1, 6, 99}, 0},
        {"the same row twice counts twice", {3, 3}, 147},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(disc.SelectionMB(c.rows), c.mb);
    }
}

} // namespace
