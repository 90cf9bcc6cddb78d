// Reading CDDB replies and building the requests, without windows.

#include "internet/CDDBProtocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace cddb;
using Words = std::vector<std::string>;

TEST(CDDBProtocol, WordsOfALineAndTheDiscTitleSplit)
{
    EXPECT_EQ(SplitWords("200 rock 7a09b50a Some Band / Greatest Hits"),
              (Words{"200", "rock", "7a09b50a", "Some", "Band", "/", "Greatest", "Hits"}));
    // Two blanks in a row make the rest, trimmed, one word.
    EXPECT_EQ(SplitWords("200 rock 7a09b50a Some  Band / Hits "), (Words{"200", "rock", "7a09b50a", "Some", "Band / Hits"}));
    // A leading blank acts like a double one: the rest stays a single word, so the code is not
    // split off.
    EXPECT_EQ(SplitWords(" 200 rock"), (Words{"200 rock"}));
    EXPECT_EQ(SplitWords("."), (Words{"."}));
    EXPECT_TRUE(SplitWords("").empty());
    // A 1 MiB match line of one-letter words (bench_cddb times it): every
    // word, and a trailing blank ends the split.
    std::string longLine = "200 rock 7a09b50a";
    for (int i = 0; i < 512 * 1024; ++i)
        longLine += " a";
    const Words many = SplitWords(longLine + " ");
    ASSERT_EQ(many.size(), 3u + 512 * 1024);
    EXPECT_EQ(many[2], "7a09b50a");
    EXPECT_EQ(many.back(), "a");

    struct Case {
        const char *line;
        const char *artist;
        const char *title;
    };
    const Case cases[] = {
        {"x rock id Some Band / Greatest Hits", "Some Band", "Greatest Hits"},
        {"x rock id Some Band - Greatest Hits", "Some Band", "Greatest Hits"},
        {"x rock id Some Band Greatest Hits", "Some Band Greatest Hits", ""},
        {"x rock id Solo /", "Solo", ""},
        {"x rock id", "", ""},
        // The first word is the artist even when it is a separator.
        {"x rock id / Band - Title", "/ Band", "Title"},
    };
    for (const Case &c : cases) {
        // The question marks show up if DiscTitleSplit leaves an output untouched; the row without
        // title words expects two empty strings.
        std::string artist = "?", title = "?";
        // Index 3 skips code, category and id; in the first row the words from there are Some Band
        // / Greatest Hits, and the lone slash divides them.
        DiscTitleSplit(SplitWords(c.line), 3, artist, title);
        EXPECT_EQ(artist, c.artist) << c.line;
        EXPECT_EQ(title, c.title) << c.line;
    }
}

TEST(CDDBProtocol, ReplyCodeIsASignAndDecimalDigitsOnly)
{
    // Outer blanks and a sign are accepted, and leading zeros stay decimal. 2147483647 is the
    // largest 32-bit int; the longer number yields no value instead of wrapping round.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"200", 200}, {"+211", 211}, {"-5", -5}, {"0200", 200}, {" 202 ", 202},
        {"0x1F", std::nullopt}, {"$1F", std::nullopt}, {"2e2", std::nullopt}, {"<html>", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"99999999999", std::nullopt}, {"2147483647", 2147483647},
    };
    for (const auto &[word, code] : cases)
        EXPECT_EQ(ReplyCode(word), code) << word;
}

TEST(CDDBProtocol, IdDistanceCountsDifferingPlacesOfEqualLengths)
{
    EXPECT_EQ(IdDistance("7a09b50a", "7a09b50a"), 0);
    // The letters a, b and a differ in case, which makes three places, so a caller must bring both
    // ids to one case first.
    EXPECT_EQ(IdDistance("7a09b50a", "7A09B50A"), 3) << "case counts";
    // Unequal lengths give 100, far above the 8 that two eight-character ids can reach.
    EXPECT_EQ(IdDistance("7a09b50a", "7a09b50"), 100);
    EXPECT_EQ(IdDistance("", ""), 0);
}

TEST(CDDBProtocol, TrackTitlesOfAnEntry)
{
    std::vector<std::string> lines = {"210 rock 7a09b50a CD database entry follows", "# TTITLE99=comment",
                                      "DTITLE=Some Band / Greatest Hits"};
    // Three header lines put TTITLE0 at index 3 and TTITLE3 at 6, which is why the continuation
    // goes in at 7 further down.
    for (int i = 0; i < 10; ++i)
        lines.push_back("TTITLE" + std::to_string(i) + "=Song " + std::to_string(i));
    lines.push_back("EXTT0=");
    lines.push_back(".");
    std::vector<std::string> ten = CollectTrackTitles(lines);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[9], "Song 9");

    // TTITLE3 over two lines is one title; the same key later starts anew.
    lines.insert(lines.begin() + 7, "TTITLE3= continued");
    lines.push_back("TTITLE5=again=with equals");
    lines.push_back("a line TTITLE without equals");
    // Ten titles plus the two lines added after the dot make 12: the dot does not end the
    // collection, a title starts after the first equals sign, and a line without one is taken
    // whole.
    const std::vector<std::string> titles = CollectTrackTitles(lines);
    ASSERT_EQ(titles.size(), 12u);
    EXPECT_EQ(titles[3], "Song 3 continued");
    EXPECT_EQ(titles[10], "again=with equals");
    EXPECT_EQ(titles[11], "a line TTITLE without equals");
}

TEST(CDDBProtocol, ReplyLinesNeverCarryControlCharacters)
{
    // The NUL is appended as a char because a literal would be cut off there when converted to a
    // string. A lone CR or LF ends a line just as CRLF does, while NUL and tab turn into blanks.
    const std::string body = std::string("200 rock id A\r\nTTITLE0=One\rTwo\nTTITLE1=Nul") + '\0' + "Tab\tEnd";
    EXPECT_EQ(ReplyLines(body), (Words{"200 rock id A", "TTITLE0=One", "Two", "TTITLE1=Nul Tab End"}));
    EXPECT_TRUE(ReplyLines("").empty());
    EXPECT_EQ(ReplyLines("\r\n"), (Words{""}));
    // The limit counts characters: in the check below, 254 letters and one two-byte letter fill
    // 255 places with 256 bytes, and zz is dropped.
    EXPECT_EQ(LimitText(std::string(300, 'x')).size(), TextLimit);
    // Characters count, and none is split.
    EXPECT_EQ(LimitText(std::string(254, 'a') + "\xC3\xA9zz"), std::string(254, 'a') + "\xC3\xA9");
}

TEST(CDDBProtocol, RepliesAreDecodedByTheirProtocolLevelAndKeepEveryByte)
{
    // Some literals are split after a hex escape because a following c or e would be read as
    // another hex digit.
    const struct {
        std::string body;
        int level;
        std::string text;
        const char *what;
    } cases[] = {
        {"\xC9" "chos Band / Stra\xDF" "e Live", 3, "\u00C9chos Band / Stra\u00DFe Live", "level 3 speaks ISO-8859-1"},
        {"\xC3\x89" "chos", 3, "\u00C3\u0089chos", "below 6 even UTF-8-looking bytes are ISO-8859-1"},
        {"\xC3\x89" "chos \xE2\x82\xAC \xF0\x9F\x8E\xB5", 6, "\u00C9chos \u20AC \U0001F3B5", "level 6 speaks UTF-8"},
        {"Stra\xDF" "e", 6, "Stra\u00DFe", "a stray byte at level 6 is still a character"},
        {"\xC3", 6, "\u00C3", "a sequence cut at the end"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", 6,
         "\u00C0\u00AF \u00ED\u00A0\u0080 \u00F4\u0090\u0080\u0080", "overlong, surrogate, beyond U+10FFFF"},
        {"plain ASCII", 3, "plain ASCII", "ASCII is the same at every level"},
    };
    for (const auto &c : cases) {
        const std::string text = DecodeReply(c.body, c.level);
        EXPECT_EQ(text, c.text) << c.what;
        // These three bytes are U+FFFD, the mark decoders put in place of bytes they cannot read;
        // finding none shows that no byte was replaced by it.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << c.what;
    }
    // The lines of a level-3 reply hold the accented words whole.
    EXPECT_EQ(ReplyLines(DecodeReply("TTITLE0=Gr\xFC\xDF" "e\r\n", ProtocolLevel)), (Words{"TTITLE0=Gr\u00FC\u00DFe"}));
}

TEST(CDDBProtocol, RequestsAndServerEntries)
{
    // After the lower-cased id comes the number of offsets, here 2, then the offsets and the
    // length in seconds.
    EXPECT_EQ(QueryCommand("7A09B50A", {"150", "900"}, 60), "cddb+query+7a09b50a+2+150+900+60");
    EXPECT_EQ(ReadCommand("rock", "7a09b50a"), "cddb+read+rock+7a09b50a");
    EXPECT_EQ(ReadCommand("ro ck&x=1", "id"), "cddb+read+ro%20ck%26x%3D1+id") << "server words cannot add fields";
    EXPECT_EQ(HelloTail("jo+x", "mail.example.org"), "&hello=jo%2Bx+mail.example.org+TMX+1.1.4&proto=3");
    EXPECT_EQ(URLPrefix("h:80"), "http://h:80/~cddb/cddb.cgi?cmd=");
    EXPECT_EQ(ServerHostOf("  some.host (Milan, Italy)"), "some.host");
    EXPECT_EQ(ServerHostOf("plain.host"), "plain.host");

    unsetenv("TUNEMILL_CDDB_HOST");
    const std::vector<std::string> entries = ServerEntries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].substr(entries[0].find('(')), "(Santa Rosa, CA)");
    EXPECT_EQ(entries[9].substr(entries[9].find('(')), "(Milan, Italy)");
    EXPECT_FALSE(ServerHostOf(entries[0]).empty());
    // The variable replaces the host but keeps the place name in brackets, as entry 7 shows.
    setenv("TUNEMILL_CDDB_HOST", "127.0.0.1:8880", 1);
    EXPECT_EQ(ServerEntries()[7], "127.0.0.1:8880 (Pretoria, South Africa)");
    // There is no fixture here to restore the environment, so the variable must not stay set for
    // later tests.
    unsetenv("TUNEMILL_CDDB_HOST");
}
