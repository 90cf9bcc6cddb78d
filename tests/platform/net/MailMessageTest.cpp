// The pieces of the mail message that keep user and server texts from
// ending a header line or confusing the SMTP dialogue.

#include "platform/net/MailMessage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::net;

// An address goes both into SMTP commands and into header lines, so it is refused for whatever
// could end or split either of them.
TEST(MailMessageTest, OnlyAddressesThatCannotBreakTheDialogueAreSafe)
{
    using namespace std::string_literals;
    // The address is a std::string so that the NUL row, written with the s suffix, keeps the bytes
    // after the NUL; a plain literal would end there and look like a good address. In the last two
    // rows "a@" adds 2 bytes, so 252 letters make 254, which passes, and 253 make 255, which does
    // not.
    const struct {
        std::string address;
        bool safe;
        const char *why;
    } cases[] = {
        {"user@example.org", true, "plain"},
        {"first.last+tag@sub.example.org", true, "dots and plus"},
        {"j\xc3\xbcrgen@example.org", true, "a letter beyond ASCII"},
        {"", false, "empty"},
        {"postmaster", false, "no @"},
        {"@example.org", false, "nothing before the @"},
        {"a b@example.org", false, "blank"},
        {"a@example.org>", false, "closing angle ends the RCPT argument"},
        {"<a@example.org", false, "opening angle"},
        {"Name <a@example.org>", false, "a display name"},
        {"a@example.org\r\nRCPT TO:<x@y>", false, "line break starts a command"},
        {"a@b.org\r\nBcc: injected@evil.org\r\nX-Injected: yes", false, "line breaks add headers"},
        {"a@example.org\r\n\r\nbody", false, "an empty line ends the header"},
        {"a@exa\tmple.org", false, "tab"},
        {"a@example.org\x7f", false, "delete"},
        {"a@example.org\0x"s, false, "NUL"},
        {"a@example.org\vx", false, "vertical tab"},
        {"a@example.org\fx", false, "form feed"},
        {"a@example.org\xc2\x85x", false, "next line, U+0085"},
        {"a@example.org\xe2\x80\xa8x", false, "line separator, U+2028"},
        {"a@example.org\xe2\x80\xa9x", false, "paragraph separator, U+2029"},
        {"a@example.org\xc0\x8ax", false, "an overlong line feed"},
        {"a@example.org\xc3", false, "a cut sequence"},
        {"a@example.org,b@example.org", false, "comma makes two header addresses"},
        {"a@" + std::string(252, 'x'), true, "254 bytes, the longest path"},
        {"a@" + std::string(253, 'x'), false, "255 bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsSafeMailAddress(c.address), c.safe) << c.why;
}

// BuildMailText leaves an unsafe address out of the header without failing, so one bad entry does
// not stop the mail.
TEST(MailMessageTest, OnlySafeAddressesReachTheHeaderAndLongListsAreFolded)
{
    MailMessage m;
    m.fromAddress = "me@example.org";
    // Only the middle address may survive: the first carries line breaks and the last is 2002
    // bytes long.
    m.to = {"a@b.org\r\nBcc: injected@evil.org\r\nX-Injected: yes", "ok@example.org", "a@" + std::string(2000, 'x')};
    // Each of these takes about 20 bytes, so 300 of them on one line would be some 6000 bytes, far
    // above the 998 a mail line may have.
    for (int i = 0; i < 300; ++i)
        m.cc.push_back("reader" + std::to_string(i) + "@example.org");
    // The unsafe address comes last, so the list must end cleanly with reader299 and no comma left
    // behind.
    m.cc.push_back("x@y.org\r\n\r\nbody");
    m.subject = "Kept";
    const std::string text = BuildMailText(m, "b", "date", "id@x");
    // The 2 extra characters keep the line end of the last header, without which the loop below
    // would not see that line.
    const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);

    EXPECT_EQ(header.find("injected"), std::string::npos);
    EXPECT_EQ(header.find("xxxx"), std::string::npos);
    EXPECT_NE(header.find("To: ok@example.org\r\n"), std::string::npos);
    EXPECT_NE(header.find("reader299@example.org\r\n"), std::string::npos);
    EXPECT_NE(header.find("Subject: Kept\r\n"), std::string::npos);
    size_t lines = 0;
    // The length leaves out the CR LF, as the 998 limit does. The count goes up in the loop
    // header, so continuation lines that take the continue are counted as well.
    for (size_t start = 0, end; (end = header.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
        EXPECT_LE(end - start, 998u);
        // A line that does not start a header continues the one before it.
        if (header[start] == ' ')
            continue;
        // The name is compared with a closed list, so a header smuggled in under any other name
        // fails, not just the ones tried above.
        const std::string name = header.substr(start, header.find(':', start) - start);
        EXPECT_TRUE(name == "Date" || name == "From" || name == "To" || name == "Cc" || name == "Subject" ||
                    name == "Message-ID" || name == "MIME-Version" || name == "X-Mailer" || name == "Content-Type" ||
                    name == "Content-Transfer-Encoding")
            << name;
    }
    EXPECT_GT(lines, 50u) << "the list is folded";
}

TEST(MailMessageTest, HeaderTextsNeverCarryALineEndOrRawNonAscii)
{
    // CR and LF each turn into one blank, which is why two blanks stand before "Bcc". A single
    // letter beyond ASCII turns the text into a base64 encoded word. The last row is too long for
    // one encoded word and has a three-byte character in the middle, so it has to be folded.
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
        // The loop runs one step past the last character so that the final line, which no CR ends,
        // is measured too.
        for (size_t i = 0; i <= encoded.size(); ++i) {
            if (i == encoded.size() || encoded[i] == '\r') {
                // The limit of 76 belongs to lines with encoded words; plain text is not held to
                // it here.
                if (encoded.find("=?") != std::string::npos) {
                    EXPECT_LE(i - lineStart, 76u) << encoded;
                }
                // The next line starts after both CR and LF.
                lineStart = i + 2;
            }
        }
        for (unsigned char ch : encoded)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << encoded;
    }
}

TEST(MailMessageTest, AttachmentNamesAreQuotedOrEncodedAndTheTextKeepsItsLines)
{
    // A plain name stays a quoted string, with a backslash before each inner quote, and line
    // breaks become blanks. A name beyond ASCII takes the percent-encoded filename* form in
    // Content-Disposition but an encoded word in Content-Type.
    EXPECT_EQ(DispositionFileNameParameter("song.ra"), "; filename=\"song.ra\"");
    EXPECT_EQ(DispositionFileNameParameter("say \"hi\".ra"), "; filename=\"say \\\"hi\\\".ra\"");
    EXPECT_EQ(DispositionFileNameParameter("a\r\nX-Evil: 1.ra"), "; filename=\"a  X-Evil: 1.ra\"");
    EXPECT_EQ(DispositionFileNameParameter("d\xc3\xa9j\xc3\xa0.ra"), ";\r\n filename*=UTF-8''d%C3%A9j%C3%A0.ra");
    EXPECT_EQ(ContentTypeNameParameter("d\xc3\xa9j\xc3\xa0.ra"), "; name=\"=?UTF-8?B?ZMOpasOgLnJh?=\"");

    // A lone LF, a lone CR and the pair each count as one line end, so the pair is not doubled.
    EXPECT_EQ(NormalizeLineEnds("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    // One question mark stands for a whole character, not a byte: the two-byte and the three-byte
    // letter each give one. Latin-1 has the first of them, as the byte E9, but not the second.
    EXPECT_EQ(ToCharSet("caf\xc3\xa9 \xe2\x82\xac", MailCharSet::UsAscii), "caf? ?");
    EXPECT_EQ(ToCharSet("caf\xc3\xa9 \xe2\x82\xac", MailCharSet::Iso8859_1), "caf\xe9 ?");
    // A point that starts a line is never left bare in quoted-printable.
    EXPECT_EQ(QuotedPrintable(".\r\nx =\xe9\r\n"), "=2E\r\nx =3D=E9\r\n");
}

TEST(MailMessageTest, AnAttachmentThatIsNoRegularFileIsNamedNotRead)
{
    // The pipe comes first: without a writer, waiting on it would hold the
    // send up, and reading the device would never end.
    testsupport::TempDir dir;
    testsupport::WatchedPipe pipe(dir / "pipe.ra");
    // The link itself looks harmless, so the check has to judge the file it leads to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ra");
    testsupport::writeFile(dir / "song.ra", "OggS");
    for (const std::filesystem::path &named : {pipe.path(), dir / "zero.ra"}) {
        MailMessage message;
        // The regular file comes first, so the refusal must also hold when an earlier attachment
        // was fine.
        message.attachments = {(dir / "song.ra").string(), named.string()};
        try {
            (void)BuildMailText(message, "b", "d", "m");
            ADD_FAILURE() << named << " was read";
        } catch (const MailError &e) {
            EXPECT_NE(std::string(e.what()).find(named.string()), std::string::npos) << e.what();
        }
        ASSERT_FALSE(pipe.heldUp()) << named;
    }
}

// The attachments of one mail come to MaxMailAttachmentBytes at most: a
// file past that, alone or with the ones before it, is named with its size
// and the limit, before its bytes are read; one at the limit goes.
TEST(MailMessageTest, AttachmentsPastWhatAMailCarriesAreRefusedWithTheirSize)
{
    testsupport::TempDir dir;
    // Growing an empty file sets its size without writing data, so even the 20 GiB one costs next
    // to no disk space where the file system supports holes.
    auto sparse = [&](const char *name, uint64_t size) {
        testsupport::writeFile(dir / name, "");
        std::filesystem::resize_file(dir / name, size);
        return (dir / name).string();
    };
    const std::string atLimit = sparse("limit.ra", MaxMailAttachmentBytes);
    const std::string past = sparse("past.ra", MaxMailAttachmentBytes + 1);
    // The ull suffix matters, as 20 << 30 does not fit an int. The size also exceeds 32 bits, so a
    // narrowed size would show up in the text.
    const std::string huge = sparse("huge.ra", 20ull << 30);
    // One such file is 13,107,201 bytes and fits; two make 26,214,402, which is 2 over the limit.
    const std::string half = sparse("half.ra", MaxMailAttachmentBytes / 2 + 1);
    const std::string tail = " a mail may carry)";
    const struct {
        const char *shows;
        std::vector<std::string> files;
        std::string refusal; // "" when the mail is built
    } cases[] = {
        {"one at the limit", {atLimit}, ""},
        {"one past it", {past}, "Cannot attach the file: " + past + " (26,214,401 bytes, more than the 26,214,400 bytes" + tail},
        {"two that pass it together", {half, half},
         "Cannot attach the file: " + half +
             " (13,107,201 bytes, with the other attachments 26,214,402 bytes, more than the 26,214,400 bytes" + tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shows);
        MailMessage message;
        message.attachments = c.files;
        try {
            const std::string text = BuildMailText(message, "b", "d", "m");
            // If a mail that should be refused gets built, this comparison fails; if a good one is
            // refused, the one in the handler does.
            EXPECT_EQ(c.refusal, "");
            // Base64 turns 3 bytes into 4 characters, so the limit alone comes to about 34.9
            // million characters before line ends and headers.
            EXPECT_GT(text.size(), MaxMailAttachmentBytes / 3 * 4);
        } catch (const MailError &e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
        // The caller keeps the running total: each call gets the bytes of the files before it and
        // hands back its own size. For the two halves the first call returns an empty text and the
        // second, given 13,107,201, refuses. Only the last text is compared, so a refused file
        // must be the last of its row.
        uint64_t before = 0, size = 0;
        std::string refusal;
        for (const std::string &file : c.files) {
            refusal = AttachmentRefusal(file, before, &size);
            before += size;
        }
        EXPECT_EQ(refusal, c.refusal) << "as the window checks it beforehand";
    }
    // This file is asked about only here and never put in a mail.
    EXPECT_EQ(AttachmentRefusal(huge, 0),
              "Cannot attach the file: " + huge + " (21,474,836,480 bytes, more than the 26,214,400 bytes" + tail);
    EXPECT_EQ(AttachmentRefusal((dir / "none.ra").string(), 0),
              "Cannot open the file for reading: " + (dir / "none.ra").string() + " (No such file or directory)");
    EXPECT_EQ(AttachmentRefusal(dir.path().string(), 0), "Cannot read the file: " + dir.path().string() + " (not a regular file)");
}
