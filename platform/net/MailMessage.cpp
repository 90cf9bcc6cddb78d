/*
 * Builds the complete text of a mail, headers and body, as one string, together with the encoders
 * this takes. BuildMailText converts the body to its character set, reads the attachments, adds
 * them as uuencoded text or base64 parts and chooses the transfer encoding from the result. Names
 * and the subject go through helpers that blank control characters and encode what is not ASCII;
 * recipients go through IsSafeMailAddress. A file that cannot be read ends the build with a
 * MailError, while AttachmentRefusal gives such answers beforehand as text.
 */
#include "platform/net/MailMessage.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::net {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isPlainAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// Control characters (also CR and LF) become blanks, so no text of a user
// or a server can end a header line.
std::string blankControls(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (isControl(static_cast<unsigned char>(c)))
            c = ' ';
    return out;
}

std::string base64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Three bytes form 24 bits, cut from the top into four digits of 6 bits: "Man" gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint8_t(bytes[i + 2]);
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += kBase64[v >> 6 & 63];
        out += kBase64[v & 63];
    }
    // One byte left over gives two digits and "==", two bytes give three digits and "=": "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The length of the UTF-8 sequence that starts with `lead`; 1 for a byte
// that starts none, so a broken text is still cut somewhere.
size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    // Bytes from 0xF8 up also arrive here and give 1; continuation bytes, 0x80 to 0xBF, fall
    // through to the last line.
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Decodes one code point at `i` and moves past it; U+FFFD for a broken one.
char32_t nextCodePoint(std::string_view text, size_t &i)
{
    const unsigned char lead = uint8_t(text[i]);
    const size_t n = sequenceLength(lead);
    if (n == 1 || i + n > text.size()) {
        ++i;
        return lead < 0x80 ? char32_t(lead) : U'\uFFFD';
    }
    // The mask keeps the lead's payload bits, 0x1F for two bytes. For 0xC3 0xA9 that leaves 3, and
    // 3 << 6 | 0x29 is 0xE9. Overlong forms and surrogates are decoded like others;
    // IsSafeMailAddress tests for them itself.
    char32_t cp = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = uint8_t(text[i + k]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead is passed over, so the byte that broke the sequence is read again and
            // may start a character of its own.
            ++i;
            return U'\uFFFD';
        }
        cp = cp << 6 | (c & 0x3F);
    }
    i += n;
    return cp;
}

// Escapes quotes and backslashes only; the callers have already turned control characters into
// blanks.
std::string quotedString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string openRefusal(const std::string &path, int error)
{
    // EINVAL serves as the mark for "not a regular file"; AttachmentRefusal passes it for that
    // purpose.
    if (error == EINVAL)
        return "Cannot read the file: " + path + " (not a regular file)";
    return "Cannot open the file for reading: " + path + " (" + std::strerror(error) + ")";
}

std::string sizeRefusal(const std::string &path, uint64_t size, uint64_t before)
{
    // The sum is named only where it is the sum that passes the limit.
    const std::string together = before > 0 && size <= MaxMailAttachmentBytes
                                     ? ", with the other attachments " + platform::byteCountText(before + size)
                                     : std::string();
    return "Cannot attach the file: " + path + " (" + platform::byteCountText(size) + together + ", more than the " +
           platform::byteCountText(MaxMailAttachmentBytes) + " a mail may carry)";
}

// Closes the file on each way out of readAttachment, including a thrown MailError.
struct OwnedFd {
    int fd;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Only a regular file is attached: a pipe would hold the send up for ever
// and a device such as /dev/zero would fill the memory. The file is read
// once, into room for the size it has when opened and never past the room
// the attachments have left.
std::string readAttachment(const std::string &path, uint64_t before)
{
    const OwnedFd file{platform::openRegularFile(path, O_RDONLY)};
    if (file.fd < 0)
        throw MailError(openRefusal(path, errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        throw MailError(openRefusal(path, errno));
    // The min keeps the unsigned subtraction from wrapping round when `before` is already past the
    // limit; the room is then 0.
    const uint64_t room = MaxMailAttachmentBytes - std::min(before, MaxMailAttachmentBytes);
    if (uint64_t(st.st_size) > room)
        throw MailError(sizeRefusal(path, uint64_t(st.st_size), before));
    // One byte past the size tells a file that grew since it was opened.
    std::string bytes(size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, std::min<size_t>(bytes.size() - got, 1 << 20));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw MailError("Cannot read the file: " + path + " (" + std::strerror(errno) + ")");
        // The end of the file, perhaps sooner than its size promised; the final resize cuts the
        // buffer to what was read.
        if (n == 0)
            break;
        got += size_t(n);
        // A full buffer means the file has grown. A file of 100 bytes starts with room for 101,
        // then 202, and so on, but never more than room + 1, which is enough to show that the
        // limit is passed.
        if (got == bytes.size() && got <= room)
            bytes.resize(std::min<uint64_t>(room + 1, bytes.size() * 2), '\0');
    }
    if (got > room)
        throw MailError(sizeRefusal(path, got, before));
    bytes.resize(got);
    return bytes;
}

std::string fileNameOf(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The header of the addresses the one address test accepts, folded so no
// line passes 76 characters (the test keeps every address short enough);
// empty when it accepts none.
std::string joinAddresses(const char *header, const std::vector<std::string> &all)
{
    std::vector<std::string> addresses;
    // An address that fails the test is left out without an error.
    for (const std::string &address : all)
        if (IsSafeMailAddress(address))
            addresses.push_back(address);
    if (addresses.empty())
        return {};
    std::string out = header;
    size_t lineLength = out.size();
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::string item = addresses[i] + (i + 1 < addresses.size() ? "," : "");
        if (i > 0) {
            // The 1 counts the blank before the item. At length 60 an item of 20 would reach 81,
            // so it moves to a new line, whose leading blank marks it as a continuation of the
            // header.
            if (lineLength + 1 + item.size() > 76) {
                out += "\r\n";
                lineLength = 0;
            }
            out += ' ';
            ++lineLength;
        } else {
            out += ' ';
            ++lineLength;
        }
        out += item;
        lineLength += item.size();
    }
    return out + "\r\n";
}

const char *charSetName(MailCharSet charSet)
{
    return charSet == MailCharSet::Iso8859_1 ? "ISO-8859-1" : "US-ASCII";
}

} // namespace

// Makes the tests of readAttachment from the file's status alone, without opening it.
// BuildMailText tests again when it reads, as the file may change in between.
std::string AttachmentRefusal(const std::string &path, uint64_t before, uint64_t *size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return openRefusal(path, errno);
    if (!S_ISREG(st.st_mode))
        return openRefusal(path, EINVAL);
    // Filled in before the limit is tested, so the caller also gets the size of a file refused for
    // being too large.
    if (size)
        *size = uint64_t(st.st_size);
    if (uint64_t(st.st_size) > MaxMailAttachmentBytes - std::min(before, MaxMailAttachmentBytes))
        return sizeRefusal(path, uint64_t(st.st_size), before);
    return {};
}

bool IsSafeMailAddress(std::string_view address)
{
    const size_t at = address.find('@');
    if (address.size() > MaxMailAddressBytes || at == std::string_view::npos || at == 0)
        return false;
    for (size_t i = 0; i < address.size();) {
        const unsigned char lead = uint8_t(address[i]);
        if (lead < 0x80) {
            // A comma or blank could split the address list, angle brackets could end an address
            // early, and a control character could break the header line.
            if (isControl(lead) || lead == ' ' || lead == '<' || lead == '>' || lead == ',')
                return false;
            ++i;
            continue;
        }
        // A broken sequence could turn into anything in a reader's hands.
        const size_t n = sequenceLength(lead);
        if (n == 1 || i + n > address.size())
            return false;
        const char32_t cp = nextCodePoint(address, i);
        const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000; // overlong forms hide ASCII
        // The bytes 0xC0 0xBC decode to 0x3C, a "<", but a two-byte form must reach 0x80, so they
        // are refused. The test against 0x9F also bars the control characters from 0x80 up, and
        // the last two values are Unicode's line and paragraph separators.
        if (cp == U'\uFFFD' || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp <= 0x9F ||
            cp == 0x2028 || cp == 0x2029)
            return false;
    }
    return true;
}

std::string EncodeHeaderText(std::string_view utf8, size_t prefixLength)
{
    // Done before the ASCII test, so a stray tab in plain text becomes a blank and does not force
    // encoding.
    const std::string text = blankControls(utf8);
    if (isPlainAscii(text))
        return text;
    // Encoded words of at most 45 bytes of whole characters: 60 base64
    // characters plus "=?UTF-8?B?" and "?=" stay under 76.
    std::string out;
    size_t lineLength = prefixLength;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size()) {
            // A sequence cut off by the end of the text counts only for the bytes that are there.
            const size_t n = std::min(sequenceLength(uint8_t(text[end])), text.size() - end);
            // With 44 bytes taken, a two-byte character would make 46, so the word ends at 44 and
            // the character opens the next one.
            if (end + n - i > 45)
                break;
            end += n;
        }
        if (end == i)
            end = i + 1;
        const std::string word = "=?UTF-8?B?" + base64(text.substr(i, end - i)) + "?=";
        if (!out.empty()) {
            // The line end and blank fold the header. Mail readers drop white space between
            // neighbouring encoded words, so the text joins up again.
            out += "\r\n ";
            lineLength = 1;
        }
        out += word;
        lineLength += word.size();
        i = end;
    }
    return out;
}

std::string FormatMailbox(std::string_view name, std::string_view address)
{
    const std::string plain = blankControls(name);
    // A name that is empty or only blanks gives the bare address, without angle brackets.
    if (plain.find_first_not_of(' ') == std::string::npos)
        return std::string(address);
    // An encoded word is not recognised inside quotes, so only a plain name is quoted.
    const std::string shown = isPlainAscii(plain) ? quotedString(plain) : EncodeHeaderText(plain, 6);
    return shown + " <" + std::string(address) + ">";
}

std::string ContentTypeNameParameter(std::string_view fileName)
{
    const std::string plain = blankControls(fileName);
    if (isPlainAscii(plain))
        return "; name=" + quotedString(plain);
    return "; name=\"" + EncodeHeaderText(plain, 0) + "\"";
}

std::string DispositionFileNameParameter(std::string_view fileName)
{
    const std::string plain = blankControls(fileName);
    if (isPlainAscii(plain))
        return "; filename=" + quotedString(plain);
    // The extended form of the parameter names its character set and takes no quotes: "é.mp3"
    // becomes UTF-8''%C3%A9.mp3.
    return ";\r\n filename*=UTF-8''" + platform::percentEncode(plain, ".-_");
}

std::string ToCharSet(std::string_view utf8, MailCharSet charSet)
{
    // Both sets agree with Unicode up to this value, so a cast is enough: U+00E9 becomes the byte
    // 0xE9 in ISO-8859-1 and "?" in US-ASCII. Broken UTF-8 decodes to U+FFFD and gives "?" in
    // both.
    const char32_t highest = charSet == MailCharSet::Iso8859_1 ? 0xFF : 0x7F;
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = nextCodePoint(utf8, i);
        out += cp <= highest ? char(cp) : '?';
    }
    return out;
}

std::string NormalizeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR LF counts as one line end and a lone CR as another, so "a\r\r\nb" comes out with two.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Base64Lines(std::string_view bytes)
{
    const std::string encoded = base64(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    // 76 digits carry 57 bytes. The last line may be shorter, and empty input gives no line at
    // all.
    for (size_t i = 0; i < encoded.size(); i += 76)
        out.append(encoded, i, 76).append("\r\n");
    return out;
}

std::string QuotedPrintable(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t lineLength = 0;
    auto put = [&](std::string_view piece) {
        // Stopping at 75 leaves the 76th column for the "=" of a soft line break. Pieces are
        // placed whole, so a break never splits an "=XX".
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = uint8_t(bytes[i]);
        // Only a full CR LF passes as a line end; a lone CR or LF is encoded below as =0D or =0A.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        // A blank or tab at the end of a line is written as =20 or =09, since mail transport may
        // strip trailing white space.
        const bool lineEndNext = i + 1 == bytes.size() || bytes[i + 1] == '\r';
        const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEndNext);
        // A point at a line's start is encoded too: no server sees an end
        // of data there, whatever the client does.
        if (plain && !(c == '.' && lineLength == 0)) {
            const char one[1] = {char(c)};
            put(std::string_view(one, 1));
        } else {
            const char three[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(std::string_view(three, 3));
        }
    }
    return out;
}

std::string UUEncode(std::string_view bytes, std::string_view fileName)
{
    // Zero is written as a grave accent and not as a blank, which could be lost at the end of a
    // line.
    auto digit = [](unsigned v) { return char(v ? (v & 63) + 32 : '`'); };
    std::string out = "begin 644 " + blankControls(fileName) + "\r\n";
    for (size_t i = 0; i < bytes.size(); i += 45) {
        const size_t n = std::min<size_t>(45, bytes.size() - i);
        // Each line opens with its byte count, "M" for a full 45. "Cat" gives "#0V%T": the count
        // 3, then four digits of 6 bits.
        out += digit(unsigned(n));
        for (size_t k = 0; k < n; k += 3) {
            // A short last group is filled up with zero bytes; the count at the start of the line
            // tells the reader which ones to drop.
            uint8_t b[3] = {0, 0, 0};
            for (size_t j = 0; j < 3 && k + j < n; ++j)
                b[j] = uint8_t(bytes[i + k + j]);
            out += digit(b[0] >> 2);
            out += digit((b[0] << 4 | b[1] >> 4) & 63);
            out += digit((b[1] << 2 | b[2] >> 6) & 63);
            out += digit(b[2] & 63);
        }
        out += "\r\n";
    }
    // The line with a count of zero marks the end of the data.
    return out + "`\r\nend\r\n";
}

std::string BuildMailText(const MailMessage &message, std::string_view boundary, std::string_view date,
                          std::string_view messageId)
{
    std::string text;
    for (size_t i = 0; i < message.lines.size(); ++i) {
        text += message.lines[i];
        text += "\r\n";
    }
    // Line ends are made uniform after the join, so breaks inside a single entry of `lines` become
    // CR LF as well.
    text = NormalizeLineEnds(ToCharSet(text, message.charSet));

    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    uint64_t attached = 0;
    for (const std::string &path : message.attachments) {
        // Each file is measured against what the earlier ones have left, so the limit holds for
        // their sum.
        files.emplace_back(fileNameOf(path), readAttachment(path, attached));
        attached += files.back().second.size();
    }

    const bool mime = message.encoding == MailEncoding::Mime && !files.empty();
    // Added to the text before the check below, so the uuencoded lines count in the choice of
    // transfer encoding and are encoded along with the text.
    if (message.encoding == MailEncoding::UUCode) {
        for (const auto &[name, bytes] : files)
            text += "\r\n" + UUEncode(bytes, name);
    }

    bool sevenBit = true;
    size_t lineLength = 0;
    for (unsigned char c : text) {
        if (c >= 0x80)
            sevenBit = false;
        // The CR is counted too: a line of 997 bytes stays 7bit, and one of 998 makes the whole
        // text quoted-printable.
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > 998)
            sevenBit = false;
    }
    const std::string textHeaders = std::string("Content-Type: text/plain; charset=") + charSetName(message.charSet) +
                                    "\r\nContent-Transfer-Encoding: " +
                                    (sevenBit ? "7bit" : "quoted-printable") + "\r\n";
    const std::string body = sevenBit ? text : QuotedPrintable(text);

    std::string out;
    out += "Date: " + std::string(date) + "\r\n";
    out += "From: " + FormatMailbox(message.fromName, message.fromAddress) + "\r\n";
    out += joinAddresses("To:", message.to);
    out += joinAddresses("Cc:", message.cc);
    out += "Subject: " + EncodeHeaderText(message.subject, 9) + "\r\n";
    out += "Message-ID: <" + std::string(messageId) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "X-Mailer: Tunemill\r\n";
    // Without parts, the text's own headers join those of the mail, and the empty line after them
    // starts the body.
    if (!mime) {
        out += textHeaders + "\r\n" + body;
        return out;
    }
    // The caller must choose a boundary that occurs in none of the parts, or a reader would split
    // the mail there.
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + std::string(boundary) + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    // The CR LF before the dashes belongs to the delimiter and not to the part before it.
    out += "\r\n--" + std::string(boundary) + "\r\n" + textHeaders + "\r\n" + body;
    for (const auto &[name, bytes] : files) {
        out += "\r\n--" + std::string(boundary) + "\r\n";
        out += "Content-Type: application/octet-stream" + ContentTypeNameParameter(name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment" + DispositionFileNameParameter(name) + "\r\n\r\n";
        out += Base64Lines(bytes);
    }
    out += "\r\n--" + std::string(boundary) + "--\r\n";
    return out;
}

std::string MailDateNow()
{
    // Mail dates need English names whatever the locale, which strftime would follow.
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Minutes east of UTC. An offset of -12600 seconds gives -210, printed as "-0330"; the sign is
    // written separately because the hours and minutes come from the absolute value.
    const long offset = local.tm_gmtoff / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday % 7],
                  local.tm_mday, months[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return buffer;
}

std::string RandomToken()
{
    std::random_device device;
    std::ostringstream out;
    // std::hex stays in force, so the time is hexadecimal too. The numbers are not padded, so the
    // length varies.
    out << std::hex << device() << device() << device() << '.' << std::time(nullptr);
    return out.str();
}

} // namespace platform::net
