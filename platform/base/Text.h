#pragma once

#include <string>
#include <string_view>

namespace platform {

// ASCII case folding, as the system compares keys, masks and names.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

// Number of characters (UTF-8 code points) in the text.
size_t charCount(std::string_view text);
// The first `maxChars` characters; never splits a UTF-8 sequence.
std::string_view leftCharsView(std::string_view text, size_t maxChars);
std::string leftChars(std::string_view text, size_t maxChars);

// Replaces CR, LF and NUL with a blank, so the text fits on one line of an
// INI file or the line-based job file.
std::string oneLine(std::string_view text);

// Removes leading and trailing blanks and control characters (the class
// library's Trim).
std::string trim(std::string_view text);

// The text with every byte but ASCII letters, digits and `keptMarks` written
// as "%XX" (upper-case hexadecimal), as URLs and encoded mail parameters
// carry it.
std::string percentEncode(std::string_view text, std::string_view keptMarks);

// A size as messages name it, exact and grouped in the C locale's way:
// "26,214,400 bytes".
std::string byteCountText(unsigned long long bytes);

} // namespace platform
