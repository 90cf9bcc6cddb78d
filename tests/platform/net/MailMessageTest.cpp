// The pieces of the mail message that keep user and server texts from
// ending a header line or confusing the SMTP dialogue.

#include "platform/net/MailMessage.h"

#include <gtest/gtest.h>

using namespace platform::net;

TEST(MailMessageTest, OnlyAddressesThatCannotBreakTheDialogueAreSafe)
{
    const struct {
        const char *address;
        bool safe;
        const char *why;
    } cases[] = {
        {"user@example.org", true, "plain"},
        {"first.last+tag@sub.example.org", true, "dots and plus"},
        {"", false, "empty"},
        {"a b@example.org", false, "blank"},
        {"a@example.org>", false, "closing angle ends the RCPT argument"},
        {"<a@example.org", false, "opening angle"},
        {"a@example.org\r\nRCPT TO:<x@y>", false, "line break starts a command"},
        {"a@exa\tmple.org", false, "tab"},
        {"a@example.org\x7f", false, "delete"},
        {"a@example.org,b@example.org", false, "comma makes two header addresses"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsSafeMailAddress(c.address), c.safe) << c.why;
}

TEST(MailMessageTest, HeaderTextsNeverCarryALineEndOrRawNonAscii)
{
    const struct {
        std::string text;
        std::string expected; // empty: only the properties below are checked
    } cases[] = {
        {"Plain subject", "Plain subject"},
        {"Hi\r\nBcc: evil@example.org", "Hi  Bcc: evil@example.org"},
        {"Tab\there", "Tab here"},
        {"Caf\xc3\xa9", "=?UTF-8?B?Q2Fmw6k=?="},
        {std::string(60, 'x') + "\xe2\x82\xac" + std::string(60, 'y') + "\r\n", ""},
    };
    for (const auto &c : cases) {
        const std::string encoded = EncodeHeaderText(c.text, 9);
        if (!c.expected.empty()) {
            EXPECT_EQ(encoded, c.expected);
        }
        // Only folding line ends, each followed by a blank; short lines.
        for (size_t at = encoded.find("\r\n"); at != std::string::npos; at = encoded.find("\r\n", at + 2))
            EXPECT_EQ(encoded[at + 2], ' ') << c.text;
        size_t lineStart = 0;
        for (size_t i = 0; i <= encoded.size(); ++i) {
            if (i == encoded.size() || encoded[i] == '\r') {
                if (encoded.find("=?") != std::string::npos) {
                    EXPECT_LE(i - lineStart, 76u) << encoded;
                }
                lineStart = i + 2;
            }
        }
        for (unsigned char ch : encoded)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << encoded;
    }
}

TEST(MailMessageTest, AttachmentNamesAreQuotedOrEncodedAndTheTextKeepsItsLines)
{
    EXPECT_EQ(DispositionFileNameParameter("song.ra"), "; filename=\"song.ra\"");
    EXPECT_EQ(DispositionFileNameParameter("say \"hi\".ra"), "; filename=\"say \\\"hi\\\".ra\"");
    EXPECT_EQ(DispositionFileNameParameter("a\r\nX-Evil: 1.ra"), "; filename=\"a  X-Evil: 1.ra\"");
    EXPECT_EQ(DispositionFileNameParameter("d\xc3\xa9j\xc3\xa0.ra"), ";\r\n filename*=UTF-8''d%C3%A9j%C3%A0.ra");
    EXPECT_EQ(ContentTypeNameParameter("d\xc3\xa9j\xc3\xa0.ra"), "; name=\"=?UTF-8?B?ZMOpasOgLnJh?=\"");

    EXPECT_EQ(NormalizeLineEnds("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(ToCharSet("caf\xc3\xa9 \xe2\x82\xac", MailCharSet::UsAscii), "caf? ?");
    EXPECT_EQ(ToCharSet("caf\xc3\xa9 \xe2\x82\xac", MailCharSet::Iso8859_1), "caf\xe9 ?");
    // A point that starts a line is never left bare in quoted-printable.
    EXPECT_EQ(QuotedPrintable(".\r\nx =\xe9\r\n"), "=2E\r\nx =3D=E9\r\n");
}
