/*
 * Byte-wise text helpers that do not depend on the locale: case changes touch ASCII letters only,
 * and UTF-8 is recognised by its bit patterns, not validated. The functions work from their
 * arguments alone and share no state. Strings come back as copies, except from leftCharsView,
 * whose view points into the caller's text and must not outlive it.
 */
#include "platform/base/Text.h"

namespace platform {

std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string toUpperAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte counts as the start of a
// character.
static bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t charCount(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        if (!isContinuation(c))
            ++n;
    return n;
}

std::string_view leftCharsView(std::string_view text, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) {
            // The cut waits for the next starting byte, so the continuation bytes of the last kept
            // character stay with it.
            if (chars == maxChars)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::string leftChars(std::string_view text, size_t maxChars) { return std::string(leftCharsView(text, maxChars)); }

std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

std::string trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be trimmed
    // as blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string percentEncode(std::string_view text, std::string_view keptMarks)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // NUL is encoded even when keptMarks contains it.
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || (c != 0 && keptMarks.find(char(c)) != std::string_view::npos);
        if (kept) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string byteCountText(unsigned long long bytes)
{
    std::string digits = std::to_string(bytes);
    // Works from the right, so an inserted comma never shifts the places still to come: 26214400
    // becomes 26214,400, then 26,214,400.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits + " bytes";
}

} // namespace platform
