/*
 * Checks two helpers of the player client: how much of a fixed-size record becomes text, and from
 * which position a title counts as ended.
 */
#include "library/RAClient.h"

#include <gtest/gtest.h>

#include <cstring>

using library::NotificationText;

TEST(RAClientTest, NotificationTextStaysInsideItsRecord)
{
    struct Case {
        const char *what;
        int32_t length;
        QString expected;
    } cases[] = {
        {"its length", 5, QStringLiteral("ABCDE")},
        {"empty", 0, QString()},
        {"negative length gives nothing", -4, QString()},
        {"a length past the record gives the 129 bytes it holds", 100000, QString(129, QLatin1Char('A') )},
        {"129 exactly", 129, QString(129, QLatin1Char('A'))},
    };
    for (const Case &c : cases) {
        // The record sits at the end of a buffer of its own size, so a copy
        // past the text is caught by the address checker.
        auto *record = new RaNotifyRecord{};
        record->kind = RA_NOTIFY_ERROR;
        record->length = c.length;
        // The whole field is filled without a NUL, so only the length and the size of the field
        // can end the text.
        std::memset(record->text, 'A', sizeof record->text);
        if (c.length == 5)
            std::memcpy(record->text, "ABCDE", 5);
        EXPECT_EQ(NotificationText(*record), c.expected) << c.what;
        delete record;
    }
}

TEST(RAClientTest, NotificationTextEndsAtANul)
{
    RaNotifyRecord record{};
    record.length = 20;
    // The 13 bytes are "short", the NUL and "garbage"; a length of 20 reaches past them, so the
    // NUL has to end the text first.
    std::memcpy(record.text, "short\0garbage", 13);
    EXPECT_EQ(NotificationText(record), QStringLiteral("short"));
}

TEST(RAClientTest, TitleEndsAtLengthLessATenthNeverAtTheStart)
{
    // One short of the length counts as ended (49 of 50), two short does not (48 of 50). Position
    // 0 is not an end even when it is one short, as in 0 of 1.
    struct Case {
        int32_t position, length;
        bool ended;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 1, true}, {49, 50, true}, {48, 50, false}, {50, 50, true}};
    for (const Case &c : cases)
        EXPECT_EQ(library::TitleEnded(c.position, c.length), c.ended) << c.position << "/" << c.length;
}
