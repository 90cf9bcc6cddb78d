/*
 * Builds the text of CDDB requests and takes replies apart, without doing any network traffic
 * itself. A request is the joined text of URLPrefix, which ends in "cmd=", then QueryCommand or
 * ReadCommand, then HelloTail, which starts with "&hello=". For a reply, DecodeReply gives UTF-8
 * text, ReplyLines cuts it into lines, and SplitWords, ReplyCode, DiscTitleSplit and
 * CollectTrackTitles work on those. No state is kept between calls, and only ServerEntries looks
 * beyond its arguments, at an environment setting.
 */
#include "internet/CDDBProtocol.h"

#include "platform/base/Environment.h"
#include "platform/base/ProgramVersion.h"
#include "platform/base/Text.h"
#include "platform/net/HttpClient.h"

#include <cctype>
#include <climits>

namespace cddb {

namespace {

// The host every entry asks when no other is set: a CDDB server that
// answers over HTTP today.
constexpr const char *DefaultHost = "gnudb.gnudb.org";

// Only the text in brackets differs between entries. ServerHostOf cuts it off again, so whichever
// entry is picked leads to the same host.
constexpr const char *Locations[] = {
    "Santa Rosa, CA", "Fremont, CA",     "Austin, TX",             "Goshen, IN",
    "Hanover, NH",    "Tampere, Finland", "Budapest, Hungary", "Pretoria, South Africa",
    "Palmerston, New Zealand", "Milan, Italy",
};

} // namespace

std::vector<std::string> ServerEntries()
{
    const std::string host = platform::env::cddbHost().value_or(DefaultHost);
    std::vector<std::string> entries;
    for (const char *location : Locations)
        entries.push_back(host + " (" + location + ")");
    return entries;
}

std::string ServerHostOf(const std::string &entry)
{
    const size_t paren = entry.find('(');
    const std::string host = paren == std::string::npos ? entry : entry.substr(0, paren);
    // "gnudb.gnudb.org (Austin, TX)" leaves "gnudb.gnudb.org " here, and the trailing blank goes
    // below. A text of blanks alone must return early, since substr from npos would throw.
    const size_t first = host.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return host.substr(first, host.find_last_not_of(' ') - first + 1);
}

std::string HelloTail(const std::string &user, const std::string &host)
{
    return "&hello=" + platform::net::percentEncode(user) + "+" + platform::net::percentEncode(host)
           + "+TMX+" + platform::TunemillVersion + "&proto=" + std::to_string(ProtocolLevel);
}

std::string URLPrefix(const std::string &host)
{
    return "http://" + host + "/~cddb/cddb.cgi?cmd=";
}

std::string QueryCommand(const std::string &discIdText, const std::vector<std::string> &trackOffsets,
                         int discSeconds)
{
    // Offsets "150" and "20000" with 300 seconds give "+2+150+20000+300" after the id. The count
    // comes from the vector, so it matches the offsets that follow. Nothing is percent-encoded
    // here, so the offsets must be plain numbers.
    std::string command = "cddb+query+" + platform::toLowerAscii(discIdText) + "+"
                          + std::to_string(trackOffsets.size()) + "+";
    for (const std::string &offset : trackOffsets)
        command += offset + "+";
    return command + std::to_string(discSeconds);
}

std::string ReadCommand(const std::string &category, const std::string &discId)
{
    return "cddb+read+" + platform::net::percentEncode(category) + "+" + platform::net::percentEncode(discId);
}

namespace {

void appendLatin1(std::string &out, unsigned char byte)
{
    if (byte < 0x80) {
        out += char(byte);
    } else {
        // An ISO-8859-1 byte equals its Unicode code point, so two UTF-8 bytes are enough: 0xE9
        // becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
        out += char(0xC0 | (byte >> 6));
        out += char(0x80 | (byte & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `at`, or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // These bounds apply to the second byte only, the one place where overlong forms, surrogates
    // and too large values show. Later bytes take the full range 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end of a body cut off
    // inside a sequence.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string DecodeReply(std::string_view body, int level)
{
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size();) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        // At level 6 the bytes C3 A9 are copied as they are, while a lone E9 before a blank is
        // converted to C3 A9. Below level 6 each high byte is converted by itself, so C3 A9 would
        // become two characters. The level must therefore be the one the request asked for.
        const size_t sequence = level >= 6 && c >= 0x80 ? utf8SequenceAt(body, i) : 0;
        if (sequence > 0) {
            text.append(body, i, sequence);
            i += sequence;
        } else {
            appendLatin1(text, c);
            ++i;
        }
    }
    return text;
}

std::vector<std::string> ReplyLines(const std::string &body)
{
    std::vector<std::string> lines;
    std::string line;
    // Tells an unfinished last line from a body that ends with a line break: "a\nb" gives two
    // lines, "a\n" just one. Empty lines between breaks are kept.
    bool pending = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            continue;
        }
        // The byte is compared as unsigned, so the bytes of UTF-8 characters, all 0x80 or above,
        // are not mistaken for control characters.
        line += (c < ' ' || c == 0x7F) ? ' ' : char(c);
        pending = true;
    }
    if (pending)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SplitWords(const std::string &line)
{
    // One pass over the line: a long reply line of many words costs no more
    // than its length.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t blank = line.find(' ', at);
        // A second blank in a row ends the splitting: "a b  c d" gives "a", "b" and then "c d" as
        // one word. An empty line gives no words.
        if (line[at] != ' ' && blank != std::string::npos) {
            words.emplace_back(line, at, blank - at);
            at = blank + 1;
        } else {
            words.push_back(platform::trim(std::string_view(line).substr(at)));
            break;
        }
    }
    return words;
}

std::optional<int> ReplyCode(const std::string &word)
{
    const std::string text = platform::trim(word);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Catches an empty word and a sign without digits.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Stopping inside the loop keeps a long run of digits from overflowing the long long. The
        // extra 1 lets "-2147483648" through; the same digits without the minus are refused after
        // the loop.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return int(value);
}

void DiscTitleSplit(const std::vector<std::string> &words, size_t first, std::string &artist, std::string &title)
{
    artist.clear();
    title.clear();
    if (first >= words.size())
        return;
    // The first word is taken without a separator test, so the artist starts with it even if it is
    // "/".
    artist = words[first];
    size_t i = first + 1;
    // Only the first separator splits: "The Band / One - Two" gives the artist "The Band" and the
    // title "One - Two". A hyphen inside a word does not count.
    for (; i < words.size() && words[i] != "/" && words[i] != "-"; ++i)
        artist += " " + platform::trim(words[i]);
    if (i >= words.size())
        return;
    for (++i; i < words.size(); ++i)
        title += words[i] + " ";
    title = platform::trim(title);
}

int IdDistance(const std::string &a, const std::string &b)
{
    // Two ids of eight digits differ in at most 8 places, so 100 ranks below each pair of equal
    // length.
    if (a.size() != b.size())
        return 100;
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    return differ;
}

std::vector<std::string> CollectTrackTitles(const std::vector<std::string> &lines)
{
    std::vector<std::string> titles;
    // Holds the key of the line just before. Any line that is skipped clears it, so the same key
    // after a gap starts a new title.
    std::optional<std::string> lastKey;
    for (const std::string &line : lines) {
        if (line.rfind('#', 0) == 0 || line.find("TTITLE") == std::string::npos) {
            lastKey.reset();
            continue;
        }
        const size_t equals = line.find('=');
        std::optional<std::string> key;
        std::string value = line;
        if (equals != std::string::npos) {
            key = line.substr(0, equals);
            // Only the first "=" is cut off, so a title may hold more of them. "TTITLE1=" still
            // adds an empty title, which keeps later titles in their positions.
            value = line.substr(equals + 1);
        }
        // A long title goes over several lines with the same key.
        if (key && lastKey && *key == *lastKey && !titles.empty())
            titles.back() += value;
        else
            titles.push_back(value);
        // "TTITLE0=Long " followed by "TTITLE0=name" gives "Long name". A line without "=" leaves
        // no key here, so nothing is joined to it.
        lastKey = key;
    }
    return titles;
}

std::string LimitText(const std::string &text)
{
    return platform::leftChars(text, TextLimit);
}

} // namespace cddb
