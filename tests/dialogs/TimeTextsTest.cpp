/*
 * Table-driven checks of the time and stream-mode text helpers: each test walks its rows and
 * compares the helper's result with the literal text or number beside the input.
 */
#include "dialogs/TimeTexts.h"

#include <gtest/gtest.h>

namespace {
// Minutes fill the low byte, seconds the next, frames the bits from 16 up; nothing is masked, so
// minutes and seconds must stay below 256. msf(4, 5, 7) is 0x070504.
constexpr uint32_t msf(uint32_t m, uint32_t s, uint32_t f) { return m | (s << 8) | (f << 16); }
}

TEST(TimeTexts, SecondsAndTenths)
{
    struct Case { int64_t value; const char *seconds; const char *tenths; };
    // Each value is read twice, as seconds and as tenths: 605 is 10:05, but also 60.5 seconds,
    // 1:00.5. The hours field appears only from 3600 seconds, or 36000 tenths.
    const Case cases[] = {
        {0, "0:00", "0:00.0"},
        {59, "0:59", "0:05.9"},
        {60, "1:00", "0:06.0"},
        {605, "10:05", "1:00.5"},
        {3599, "59:59", "5:59.9"},
        {3600, "1:00:00", "6:00.0"},
        {3661, "1:01:01", "6:06.1"},
        {36000, "10:00:00", "1:00:00.0"},
        {45296, "12:34:56", "1:15:29.6"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SecondsToTimeText(c.value), c.seconds) << c.value;
        EXPECT_EQ(TenthsToTimeText(c.value), c.tenths) << c.value;
    }
}

TEST(TimeTexts, PackedMSF)
{
    struct Case { uint32_t value; const char *plain; const char *withFrames; uint32_t seconds; };
    // Minutes above 59 carry into hours, and frames are dropped, not rounded: 59:59.74 still
    // counts 3599 seconds.
    const Case cases[] = {
        {msf(4, 5, 7), "4:05", "4:05.07", 245},
        {msf(0, 0, 3), "0:00", "0:00.03", 0},
        {msf(59, 59, 74), "59:59", "59:59.74", 3599},
        {msf(65, 10, 0), "1:05:10", "1:05:10.00", 3910},
        {msf(62, 3, 0), "1:02:03", "1:02:03.00", 3723},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MSFToTimeText(c.value, false), c.plain);
        EXPECT_EQ(MSFToTimeText(c.value, true), c.withFrames);
        EXPECT_EQ(MSFToSeconds(c.value), c.seconds);
    }
}

TEST(TimeTexts, StreamModeFromFlavor)
{
    struct Case { const char *name; const char *mode; };
    // The space after the dash goes too, as the first row shows.
    const Case cases[] = {
        {"20 Kbps - Dual ISDN stereo", "Dual ISDN stereo"},
        {"  Voice only  ", "Voice only"},            // no dash: the trimmed name
        {"56 Kbps -", ""},                            // ends in a dash
        {"8 Kbps - mono - music", "mono - music"},    // only the first dash counts
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StreamModeFromFlavor(c.name), c.mode) << c.name;
}
