#pragma once

// The mail message as the program sends it: headers, a text part in the
// chosen character set and the files as attachments (MIME base64, or
// uuencoded into the text). Texts come in as UTF-8. Any thread; no state.
//
// Safe forms: nothing a user or a CDDB server typed can end a header line.
// Subject, display name and attachment file names lose their control
// characters (each becomes a blank) and are encoded where they are not
// plain ASCII; addresses that could confuse the SMTP dialogue or a header
// are refused before anything is sent (IsSafeMailAddress); the text's line
// ends become CR LF, so the client's dot-stuffing sees every line start.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

enum class MailCharSet { UsAscii = 0, Iso8859_1 = 1 };
enum class MailEncoding { Mime = 0, UUCode = 1 };

struct MailMessage {
    std::string fromAddress;
    std::string fromName;
    std::vector<std::string> to, cc, bcc; // bcc goes to the envelope only
    std::string subject;
    std::vector<std::string> lines;       // the text, one entry a line
    std::vector<std::string> attachments; // file paths, attached under their file names
    MailCharSet charSet = MailCharSet::UsAscii;
    MailEncoding encoding = MailEncoding::Mime;
};

// A failure to build or send a message; what() is the text the user sees.
class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one test of what a mail address is, wherever it came from (typed,
// pasted, loaded from a list file, read from the settings): the only
// addresses that go into MAIL FROM, RCPT TO or a header. True for UTF-8
// text of at most MaxMailAddressBytes bytes whose first "@" is not its first
// character, with no control character (C0, DEL, C1 such as U+0085), line
// or paragraph separator (U+2028, U+2029), blank, "<", ">" or ",".
constexpr size_t MaxMailAddressBytes = 254;
bool IsSafeMailAddress(std::string_view address);

// A header value: control characters become blanks; printable ASCII stays
// as it is, anything else becomes RFC 2047 encoded words (UTF-8, base64),
// folded so that no line grows past 76 characters. `prefixLength` is the
// length of "Name: " already on the line.
std::string EncodeHeaderText(std::string_view utf8, size_t prefixLength);
// "name" <address>, the name quoted or encoded; the bare address when the
// name is empty.
std::string FormatMailbox(std::string_view name, std::string_view address);
// The parameters naming an attachment: `name` for Content-Type and
// `filename` for Content-Disposition, as "; name=..." texts. Plain ASCII
// names are quoted; others use RFC 2231 (filename*) and RFC 2047 (name).
std::string ContentTypeNameParameter(std::string_view fileName);
std::string DispositionFileNameParameter(std::string_view fileName);

// The text in the character set: code points it lacks become "?".
std::string ToCharSet(std::string_view utf8, MailCharSet charSet);
// Every CR LF, lone CR or lone LF becomes CR LF.
std::string NormalizeLineEnds(std::string_view text);
std::string Base64Lines(std::string_view bytes); // 76-character lines, each ending in CR LF
std::string QuotedPrintable(std::string_view bytes); // for CR LF lines
std::string UUEncode(std::string_view bytes, std::string_view fileName); // "begin 644 name" ... "end", CR LF lines

// The most a mail's attachments may come to together, about what mail
// servers commonly take; the whole message is built in memory.
constexpr uint64_t MaxMailAttachmentBytes = 25 * 1024 * 1024;
// Why the file at `path` cannot go into a mail whose other attachments come
// to `before` bytes, as the user reads it ("Cannot open the file for
// reading: <path> (No such file or directory)"); "" when it can: a regular
// file (also through a link) that keeps the sum within
// MaxMailAttachmentBytes. Looks at the file without opening it; `size`
// gets its size.
std::string AttachmentRefusal(const std::string &path, uint64_t before, uint64_t *size = nullptr);

// The whole message, CR LF lines, not yet dot-stuffed (the client does
// that). Reads each attachment file once, and no more of the files than
// MaxMailAttachmentBytes; throws MailError naming a file that cannot be
// read or passes that limit, as AttachmentRefusal words it. `boundary`, `date` and `messageId` are given so that
// callers (and tests) choose them.
std::string BuildMailText(const MailMessage &message, std::string_view boundary, std::string_view date,
                          std::string_view messageId);
// The current time as a message's Date header wants it (C locale).
std::string MailDateNow();
// A boundary or message id part no text will contain by chance.
std::string RandomToken();

} // namespace platform::net
