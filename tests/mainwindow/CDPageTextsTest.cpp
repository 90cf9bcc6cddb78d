#include "mainwindow/CDPageTexts.h"

#include <gtest/gtest.h>

namespace {

uint32_t msf(uint32_t m, uint32_t s, uint32_t f) { return m | (s << 8) | (f << 16); }

TEST(CDPageTextsTest, TrackRowCells)
{
    EXPECT_EQ(TrackNumberText(1), "01");
    EXPECT_EQ(TrackNumberText(99), "99");
    EXPECT_EQ(TrackNumberText(100), "100");
    // 4:00 = 18000 frames x 2352 bytes = 40.37 MB; frames of the length count.
    EXPECT_EQ(TrackSizeText(msf(4, 0, 0)), "40.4 MB");
    // 74 frames x 2352 bytes = 174048 bytes, about 0.17 MB, which rounds up to 0.2.
    EXPECT_EQ(TrackSizeText(msf(0, 0, 74)), "0.2 MB");
    EXPECT_EQ(TrackSizeText(0), "0.0 MB");
    EXPECT_EQ(CopyrightCellText(-1), "Yes");
    EXPECT_EQ(CopyrightCellText(0), "No");
}

TEST(CDPageTextsTest, SectionNameAndDefaultCopyrightPadTheHexadecimalId)
{
    const struct {
        int32_t id;
        const char *section, *copyright;
    } cases[] = {
        {0x1A, "001A", "Word (CD 000001A)"},
        {0x31A2B4, "31A2B4", "Word (CD 031A2B4)"},
        {int32_t(0x8A2B34C1u), "8A2B34C1", "Word (CD 8A2B34C1)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DiscSectionName(c.id), c.section);
        EXPECT_EQ(DefaultCopyrightText("  Word ", c.id), c.copyright);
    }
}

} // namespace
