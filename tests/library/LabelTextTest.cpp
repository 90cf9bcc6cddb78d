/*
 * Checks how text is cut to a label's width, using a fixed measure of ten pixels per UTF-16 unit
 * instead of a font, so that each cut can be worked out by hand.
 */
#include "library/LabelText.h"

#include <gtest/gtest.h>

using library::FitLabelText;

namespace {
// Ten pixels per character.
int tenEach(const QString &text)
{
    return int(text.size()) * 10;
}
} // namespace

TEST(LabelTextTest, FitKeepsWhatFitsAndCutsByTheSixDotRule)
{
    struct Case {
        const char *what;
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {"fits exactly", QStringLiteral("abcdefghij"), 100, QStringLiteral("abcdefghij")},
        // 5 characters + six dots = 110 > 100: the fifth made it too wide.
        {"one too long", QStringLiteral("abcdefghijk"), 100, QStringLiteral("abcde...")},
        {"long title", QString(40, QLatin1Char('x')), 100, QString(5, QLatin1Char('x')) + QStringLiteral("...")},
        {"narrow label keeps one character", QStringLiteral("abc"), 5, QStringLiteral("a...")},
        {"empty text", QString(), 0, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitLabelText(c.text, c.width, tenEach), c.expected) << c.what;
}

TEST(LabelTextTest, FitNeverSplitsACharacterOutsideTheBasicPlane)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    // One unit plus six dots measures 70, over 65, so a cut by units alone would keep half a clef.
    const QString fitted = FitLabelText(clef + clef + clef + clef, 65, tenEach);
    EXPECT_TRUE(fitted.startsWith(clef)) << fitted.toStdString();
    // Chopping the three dots leaves the last unit kept.
    EXPECT_FALSE(fitted.chopped(3).back().isHighSurrogate());
}
