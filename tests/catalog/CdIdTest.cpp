#include "catalog/cd_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t msf(uint32_t m, uint32_t s, uint32_t f) { return m | (s << 8) | (f << 16); }

struct DiscCase {
    const char *what;
    std::vector<TTocTrack> tracks;
    const char *idText;                  // worked out by hand below
    TMSF total;                          // entry n of the record
    int64_t discSeconds;
    std::vector<std::string> offsets;    // empty: checked elsewhere
};

// Twelve tracks of 3:59:40 back to back from 0:02:00.
std::vector<TTocTrack> twelveTracks()
{
    std::vector<TTocTrack> tracks;
    uint32_t start = 150;
    for (int i = 0; i < 12; ++i) {
        tracks.push_back({msf(start / 4500, start / 75 % 60, start % 75), msf(3, 59, 40)});
        start += 239 * 75 + 40;
    }
    return tracks;
}

// Ninety-nine tracks of 0:30:00 back to back from 0:02:00.
std::vector<TTocTrack> ninetyNineTracks()
{
    std::vector<TTocTrack> tracks;
    for (uint32_t i = 0; i < 99; ++i) {
        const uint32_t seconds = 2 + 30 * i;
        tracks.push_back({msf(seconds / 60, seconds % 60, 0), msf(0, 30, 0)});
    }
    return tracks;
}

const std::vector<DiscCase> &discCases()
{
    static const std::vector<DiscCase> cases = {
        // Start 2 s: digit sum 2. Total 0:00:01 + 45:00:00 = 45:00:01, 2700 s = 0xA8C.
        {"one track", {{msf(0, 2, 0), msf(45, 0, 0)}}, "020A8C01", {45, 0, 1}, 2700, {"150"}},
        // Starts 2 s and 210 s: sums 2 + 3 = 5. Total 0:00:01 + 3:28:15 + 4:00:00 = 7:28:16,
        // 448 s = 0x1C0.
        {"two tracks",
         {{msf(0, 2, 0), msf(3, 28, 15)}, {msf(3, 30, 15), msf(4, 0, 0)}},
         "0501C002", {7, 28, 16}, 448, {"150", "15765"}},
        // Starts in whole seconds 2 241 481 720 960 1199 1439 1678 1918 2157 2397 2636:
        // digit sums 2 7 13 9 15 20 17 22 19 15 21 17 = 177 = 0xB1. Total 1 frame + 12 x
        // 17965 frames = 215581 frames = 47:54:31, 2874 s = 0xB3A; the tracks' whole
        // seconds add to only 12 x 239 = 2868 because their frames are dropped.
        {"twelve tracks with frames", twelveTracks(), "B10B3A0C", {47, 54, 31}, 2868,
         {"150", "18115", "36080", "54045", "72010", "89975", "107940", "125905", "143870",
          "161835", "179800", "197765"}},
        // Starts 2, 32, 62, ... 2942 s: digit sums add to 1179, mod 255 = 159 = 0x9F.
        // Total 0:00:01 + 99 x 0:30:00 = 49:30:01, 2970 s = 0xB9A; 99 = 0x63.
        {"ninety-nine tracks", ninetyNineTracks(), "9F0B9A63", {49, 30, 1}, 2970, {}},
        // Three audio tracks and a data track last, with a gap before it (the sum of the
        // lengths, not the lead-out, makes the total). Starts 2, 300, 600, 1980 s: sums
        // 2 + 3 + 6 + 18 = 29 = 0x1D. Total 0:00:01 + 4:58:00 + 5:00:00 + 20:30:20 +
        // 10:00:74 = 40:29:20 (two frame carries), 2429 s = 0x97D.
        {"data track last",
         {{msf(0, 2, 0), msf(4, 58, 0)},
          {msf(5, 0, 0), msf(5, 0, 0)},
          {msf(10, 0, 0), msf(20, 30, 20)},
          {msf(33, 0, 0), msf(10, 0, 74)}},
         "1D097D04", {40, 29, 20}, 2428, {"150", "22500", "45000", "148500"}},
    };
    return cases;
}

TEST(CdIdTest, DiscRecordAndIdForSeveralLayouts)
{
    for (const DiscCase &c : discCases()) {
        SCOPED_TRACE(c.what);
        const TDiscSummary disc = SummariseDisc(c.tracks);
        EXPECT_EQ(disc.CddbDiscIdText, c.idText);
        EXPECT_EQ(CddbDiscId(disc.Toc), std::stoul(c.idText, nullptr, 16));
        ASSERT_EQ(disc.Toc.TrackCount, c.tracks.size());
        const TMSF &total = disc.Toc.Entries[c.tracks.size()];
        EXPECT_EQ(total.Minutes, c.total.Minutes);
        EXPECT_EQ(total.Seconds, c.total.Seconds);
        EXPECT_EQ(total.Frames, c.total.Frames);
        EXPECT_EQ(disc.DiscSeconds, c.discSeconds);
        ASSERT_EQ(disc.TrackOffsets.size(), c.tracks.size());
        if (!c.offsets.empty()) {
            EXPECT_EQ(disc.TrackOffsets, c.offsets);
        }
        // The entries past the total stay zero.
        for (size_t i = c.tracks.size() + 1; i < 256; ++i)
            ASSERT_EQ(disc.Toc.Entries[i].Minutes + disc.Toc.Entries[i].Seconds
                          + disc.Toc.Entries[i].Frames, 0) << "entry " << i;
    }
}

TEST(CdIdTest, NinetyNineTrackOffsetsAreStartFrames)
{
    const TDiscSummary disc = SummariseDisc(ninetyNineTracks());
    EXPECT_EQ(disc.TrackOffsets.front(), "150");
    EXPECT_EQ(disc.TrackOffsets[1], "2400");
    EXPECT_EQ(disc.TrackOffsets.back(), "220650"); // 2942 s x 75
    EXPECT_EQ(disc.Toc.Entries[98].Minutes, 49);
    EXPECT_EQ(disc.Toc.Entries[98].Seconds, 2);
}

TEST(CdIdTest, EmptyDiscHasOnlyTheOneFrameTotal)
{
    const TDiscSummary disc = SummariseDisc({});
    EXPECT_EQ(disc.CddbDiscIdText, "00000000");
    EXPECT_EQ(disc.Toc.Entries[0].Frames, 1);
    EXPECT_TRUE(disc.TrackOffsets.empty());
}

TEST(CdIdTest, DigitSums)
{
    const struct { int n, sum; } cases[] = {{0, 0}, {7, 7}, {10, 1}, {4502, 11}, {2147483647, 46}};
    for (const auto &c : cases)
        EXPECT_EQ(CddbDigitSum(c.n), c.sum) << c.n;
}

TEST(CdIdTest, AddMSFCarriesOnceIntoEachField)
{
    const struct {
        const char *what;
        TMSF a, b, sum;
    } cases[] = {
        {"no carry", {1, 2, 3}, {4, 5, 6}, {5, 7, 9}},
        {"frames reach 75", {0, 0, 40}, {0, 0, 35}, {0, 1, 0}},
        {"seconds reach 60", {0, 30, 0}, {0, 30, 0}, {1, 0, 0}},
        {"frame carry makes seconds reach 60", {0, 59, 74}, {0, 0, 1}, {1, 0, 0}},
        {"both carry", {2, 59, 74}, {3, 59, 74}, {6, 59, 73}},
    };
    for (const auto &c : cases) {
        const TMSF r = AddMSF(c.a, c.b);
        EXPECT_EQ(r.Minutes, c.sum.Minutes) << c.what;
        EXPECT_EQ(r.Seconds, c.sum.Seconds) << c.what;
        EXPECT_EQ(r.Frames, c.sum.Frames) << c.what;
    }
}

TEST(CdIdTest, UnpackMSFTakesMinutesFromTheLowByte)
{
    const TMSF m = UnpackMSF(0x7F3B4A12u); // byte 3 is not part of the value
    EXPECT_EQ(m.Minutes, 0x12);
    EXPECT_EQ(m.Seconds, 0x4A);
    EXPECT_EQ(m.Frames, 0x3B);
}

} // namespace
