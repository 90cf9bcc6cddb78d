#pragma once

// The CDDB exchange without windows: the server list, the URLs of a query
// and a read, and the reading of the replies (words of a line, the reply
// code, the disc-title split, the distance of disc ids, the track titles of
// an entry). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cddb {

// Every text that comes from a server is cut to this many characters before
// it is shown or stored: the most a value of the disc database holds.
constexpr size_t TextLimit = 255;

// The ten server entries, "host (City, Region)", in their fixed order. The
// hosts answer CDDB over HTTP at /~cddb/cddb.cgi; TUNEMILL_CDDB_HOST puts
// another host in every entry.
std::vector<std::string> ServerEntries();
// The text before the entry's first "(", blanks trimmed; the whole entry
// when it has none.
std::string ServerHostOf(const std::string &entry);

// The CDDB protocol level every exchange asks for. Below level 6 a server
// answers in ISO-8859-1, at level 6 in UTF-8.
constexpr int ProtocolLevel = 3;

// "&hello=" + user + "+" + host + "+TMX+" + Tunemill's version + "&proto="
// + ProtocolLevel, user and host percent-encoded, so an address cannot add
// fields to the query.
std::string HelloTail(const std::string &user, const std::string &host);
// "http://" + host + "/~cddb/cddb.cgi?cmd=".
std::string URLPrefix(const std::string &host);
// "cddb+query+" + the id in lower case + "+" + count + "+" + each offset
// and "+" + the disc's seconds.
std::string QueryCommand(const std::string &discIdText, const std::vector<std::string> &trackOffsets,
                         int discSeconds);
// "cddb+read+" + category + "+" + id, both percent-encoded (they come from
// the server).
std::string ReadCommand(const std::string &category, const std::string &discId);

// A reply body of the given protocol level as UTF-8 text, the way every
// text of the system is kept: ISO-8859-1 below level 6, UTF-8 at level 6,
// where a byte that is no part of a well-formed UTF-8 sequence is taken as
// ISO-8859-1. No byte is lost or becomes a replacement character.
std::string DecodeReply(std::string_view body, int level);

// A reply body as lines: cut at LF, CR LF and a lone CR; every other
// control character (NUL, TAB, ...) becomes a blank, so no server text can
// break a line of the disc database.
std::vector<std::string> ReplyLines(const std::string &body);

// The line's words, cut at blanks from the left: while the rest starts with
// a non-blank and holds a blank, the text before the first blank is the next
// word; otherwise the whole rest, trimmed, is the last word.
std::vector<std::string> SplitWords(const std::string &line);
// A reply code: an optional sign and decimal digits, nothing else, within
// the range of an int.
std::optional<int> ReplyCode(const std::string &word);

// Artist and title from the words from `first` on: the artist is the first
// word and each further one up to a word that is exactly "/" or "-"; the
// title is the words after it. Without a separator the title is empty.
void DiscTitleSplit(const std::vector<std::string> &words, size_t first, std::string &artist, std::string &title);
// 100 when the lengths differ, else the number of positions that differ
// (case counts).
int IdDistance(const std::string &a, const std::string &b);

// The track titles of an entry, in line order: each line that does not
// begin with "#" and holds "TTITLE" gives the text after its first "=" (the
// whole line without one); consecutive lines with the same key are joined.
std::vector<std::string> CollectTrackTitles(const std::vector<std::string> &lines);

// The text cut to TextLimit characters.
std::string LimitText(const std::string &text);

} // namespace cddb
