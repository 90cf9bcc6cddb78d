#include "platform/ini/IniFile.h"

#include "platform/base/Text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace platform {

namespace {

constexpr size_t MaxText = 255;
// Sections up to this many lines are searched by a plain scan; longer ones
// (settings sections, long playlists) get a hashed index.
constexpr size_t ScanLimit = 16;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A section name or key as it goes into the file: cut to 255 characters and
// kept on one line.
std::string cleanName(std::string_view text) { return oneLine(leftChars(text, MaxText)); }

// Most names are already clean; only the others pay for a cleaned copy.
bool isClean(std::string_view text)
{
    if (text.size() > MaxText)
        return false;
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// Looks `name` up as cleanName(name) would be stored, copying only when needed.
template <class Lookup>
auto lookupClean(std::string_view name, Lookup &&lookup)
{
    if (isClean(name))
        return lookup(name);
    const std::string clean = cleanName(name);
    return lookup(std::string_view(clean));
}

// The keys as they are looked up (as they would be written); `storage`
// holds the ones that needed a cleaned copy.
std::vector<std::string_view> cleanKeys(std::span<const std::string_view> keys, std::vector<std::string> &storage)
{
    storage.reserve(keys.size()); // no reallocation: the views stay valid
    std::vector<std::string_view> clean(keys.begin(), keys.end());
    for (std::string_view &key : clean)
        if (!isClean(key))
            key = storage.emplace_back(cleanName(key));
    return clean;
}

// Where the line that starts at `from` ends and where the next one starts:
// a line ends at CR, LF or CR LF, or at the end of the bytes.
struct LineEnd {
    size_t end, next;
};
LineEnd findLineEnd(std::string_view bytes, size_t from)
{
    const char *base = bytes.data();
    const void *nl = std::memchr(base + from, '\n', bytes.size() - from);
    const size_t lf = nl ? size_t(static_cast<const char *>(nl) - base) : bytes.size();
    const void *cr = std::memchr(base + from, '\r', lf - from);
    if (!cr)
        return {lf, std::min(lf + 1, bytes.size())};
    const size_t at = size_t(static_cast<const char *>(cr) - base);
    return {at, at + 1 == lf && lf < bytes.size() ? lf + 1 : at + 1};
}

// The next line of `bytes` from `pos` without its line end; false at the end.
bool nextLine(std::string_view bytes, size_t &pos, std::string_view &line)
{
    if (pos >= bytes.size())
        return false;
    const LineEnd end = findLineEnd(bytes, pos);
    line = bytes.substr(pos, end.end - pos);
    pos = end.next;
    return true;
}

// Offset of the first character that is not a blank; line.size() for a
// blank line, which is layout only.
size_t firstNonBlank(std::string_view line)
{
    size_t first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    return first;
}

// Equal without regard to ASCII case; inlined for the loops that compare
// every line's key or section name.
bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Keys are mostly spelled alike: fold only where the bytes differ.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Calls f(line) for every line of `bytes` that is not blank.
template <class F>
void forEachLine(std::string_view bytes, F &&f)
{
    size_t pos = 0;
    std::string_view raw;
    while (nextLine(bytes, pos, raw))
        if (firstNonBlank(raw) != raw.size())
            f(raw);
}

// Where the next section header starts at or after `from` (a line start):
// the start of the next line whose first non-blank is "["; bytes.size()
// when there is none. Only the "[" are visited, not every line.
size_t nextHeader(std::string_view bytes, size_t from)
{
    while (from < bytes.size()) {
        const void *hit = std::memchr(bytes.data() + from, '[', bytes.size() - from);
        if (!hit)
            break;
        const size_t bracket = size_t(static_cast<const char *>(hit) - bytes.data());
        size_t start = bracket;
        while (start > 0 && isBlank(bytes[start - 1]))
            --start;
        if (start == 0 || bytes[start - 1] == '\n' || bytes[start - 1] == '\r')
            return start;
        from = bracket + 1;
    }
    return bytes.size();
}

// A "key=value" line split at its first "="; any other line is kept whole.
template <class Line>
Line splitLine(std::string_view raw)
{
    Line line;
    line.text = raw;
    const void *hit = std::memchr(raw.data(), '=', raw.size());
    if (hit) {
        const size_t eq = size_t(static_cast<const char *>(hit) - raw.data());
        size_t kb = 0, ke = eq;
        while (kb < ke && isBlank(raw[kb]))
            ++kb;
        while (ke > kb && isBlank(raw[ke - 1]))
            --ke;
        line.keyBegin = uint32_t(kb);
        line.keyEnd = uint32_t(ke);
        line.valueBegin = uint32_t(eq + 1);
    }
    return line;
}

// True when a section's loaded lines are exactly what flush() would write for
// them: non-blank lines that start with no blank or CR, each ending in CR LF
// (no CR of their own, which would end a line), then one empty line. Every byte of a large file passes through here at
// each rewrite, so the line ends are checked 16 bytes at a time (the
// compiler's vector types; the last block overlaps the one before it, which
// checks some bytes twice but needs no byte-wise tail).
bool isWrittenLayout(std::string_view body)
{
    using Bytes16 = signed char __attribute__((vector_size(16)));
    const size_t n = body.size();
    auto badStart = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (n < 5 || body.substr(n - 4) != "\r\n\r\n" || badStart(body[0]))
        return false;
    // Line ends from offset 1 up to the last line's own, which the test
    // above has seen.
    const char *b = body.data();
    const size_t end = n - 3;
    if (end - 1 < 16) {
        for (size_t i = 1; i < end; ++i)
            if ((b[i] == '\n' && (b[i - 1] != '\r' || badStart(b[i + 1]))) || (b[i] == '\r' && b[i + 1] != '\n'))
                return false;
        return true;
    }
    auto load = [b](size_t at) {
        Bytes16 v;
        std::memcpy(&v, b + at, sizeof v);
        return v;
    };
    Bytes16 bad = {};
    auto check = [&](size_t at) { // bytes at..at+15, with the one before and after each
        const Bytes16 c = load(at), before = load(at - 1), after = load(at + 1);
        bad |= (c == '\n') & ((before != '\r') | (after == ' ') | (after == '\t') | (after == '\r') | (after == '\n'));
        bad |= (c == '\r') & (after != '\n');
    };
    size_t at = 1;
    for (; at + 16 <= end; at += 16)
        check(at);
    if (at < end)
        check(end - 16);
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// The pieces of a file being written: large runs of loaded bytes are
// referred to where they lie, short texts are copied into blocks, and
// adjoining pieces are merged, so the file goes out in a few large writes
// without a second copy of itself in memory.
class Pieces {
public:
    void refer(std::string_view text)
    {
        if (text.empty())
            return;
        if (!m_parts.empty() && m_parts.back().data() + m_parts.back().size() == text.data())
            m_parts.back() = std::string_view(m_parts.back().data(), m_parts.back().size() + text.size());
        else
            m_parts.push_back(text);
    }
    void copy(std::string_view text)
    {
        if (text.size() >= BlockSize / 4) {
            refer(text);
            return;
        }
        if (m_blocks.empty() || m_blocks.back().size() + text.size() > m_blocks.back().capacity())
            m_blocks.emplace_back().reserve(BlockSize);
        std::string &block = m_blocks.back();
        const char *at = block.data() + block.size();
        block += text; // within the reserved capacity: `at` stays valid
        refer(std::string_view(at, text.size()));
    }
    const std::vector<std::string_view> &parts() const { return m_parts; }

private:
    static constexpr size_t BlockSize = 65536;
    std::vector<std::string_view> m_parts;
    std::deque<std::string> m_blocks;
};

} // namespace

size_t IniFile::NoCaseHash::operator()(std::string_view text) const
{
    size_t h = 1469598103934665603ull;
    for (char c : text)
        h = (h ^ static_cast<unsigned char>(fold(c))) * 1099511628211ull;
    // The multiply leaves the low bits weak; the table masks them out.
    h ^= h >> 32;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

bool IniFile::NoCaseEqual::operator()(std::string_view a, std::string_view b) const
{
    return sameNoCase(a, b);
}

std::optional<int32_t> decimalInt32(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view IniValue::textView(std::string_view defaultValue) const
{
    const std::string_view text = m_found ? m_text : defaultValue;
    // 255 bytes never hold more than 255 characters.
    return text.size() <= MaxText ? text : leftCharsView(text, MaxText);
}

std::string_view IniValue::pathView(std::string_view defaultValue) const { return m_found ? m_text : defaultValue; }
std::string IniValue::text(std::string_view defaultValue) const { return std::string(textView(defaultValue)); }
std::string IniValue::path(std::string_view defaultValue) const { return std::string(pathView(defaultValue)); }

int32_t IniValue::integer(int32_t defaultValue) const
{
    return m_found ? decimalInt32(m_text).value_or(defaultValue) : defaultValue;
}

std::string IniValue::decimal(int32_t defaultValue) const
{
    // Up to nine digits without a leading zero (or "0"), with an optional
    // minus: within range and exactly as std::to_string writes it.
    const std::string_view text = m_text;
    const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - sign;
    bool plain = m_found && digits >= 1 && digits <= 9 && (text[sign] != '0' || (digits == 1 && sign == 0));
    for (size_t i = sign; plain && i < text.size(); ++i)
        plain = text[i] >= '0' && text[i] <= '9';
    return plain ? std::string(text) : std::to_string(integer(defaultValue));
}

// Every operation of the stores loads its file anew, so the same few
// megabytes are wanted again and again. Fresh pages from the system cost more
// than reading the file (each is faulted in and zeroed), and the allocator
// hands a large freed block back to the system, so the memory of a closed
// file is kept here, per thread, for the next one. It holds capacity only,
// never file contents: nothing read is reused.
struct IniFile::SpareMemory {
    static constexpr size_t MaxBytes = size_t(64) << 20; // larger files give theirs back
    ~SpareMemory();
    FileBytes buffer;
    std::vector<Section> sections;
    std::vector<uint64_t> slots;
};

namespace {
thread_local bool t_spareGone = false; // an IniFile that outlives its thread's spare keeps to itself
}

IniFile::SpareMemory::~SpareMemory() { t_spareGone = true; }

IniFile::SpareMemory *IniFile::spareMemory()
{
    thread_local SpareMemory spare;
    return t_spareGone ? nullptr : &spare;
}

void IniFile::takeSpareMemory()
{
    if (!spareMemory())
        return;
    SpareMemory &spare = *spareMemory();
    if (spare.buffer.capacity() > m_buffer.capacity())
        m_buffer.swap(spare.buffer);
    if (spare.sections.capacity() > m_sections.capacity())
        m_sections.swap(spare.sections);
    if (spare.slots.capacity() > m_slots.capacity())
        m_slots.swap(spare.slots);
}

void IniFile::giveBackMemory()
{
    m_buffer.clear();
    m_sections.clear();
    m_slots.clear();
    if (!spareMemory())
        return;
    SpareMemory &spare = *spareMemory();
    if (m_buffer.capacity() > spare.buffer.capacity() && m_buffer.capacity() <= SpareMemory::MaxBytes)
        m_buffer.swap(spare.buffer);
    if (m_sections.capacity() > spare.sections.capacity() &&
        m_sections.capacity() * sizeof(Section) <= SpareMemory::MaxBytes)
        m_sections.swap(spare.sections);
    if (m_slots.capacity() > spare.slots.capacity() && m_slots.capacity() * sizeof(uint64_t) <= SpareMemory::MaxBytes)
        m_slots.swap(spare.slots);
}

IniFile::IniFile() = default;
IniFile::IniFile(const std::filesystem::path &path, Links links) : m_links(links) { open(path); }
IniFile::~IniFile() { giveBackMemory(); }

void IniFile::open(const std::filesystem::path &path)
{
    m_path = path;
    m_owned.clear();
    m_preamble.clear();
    giveBackMemory();
    takeSpareMemory();
    m_liveSections = 0;
    m_modified = false;
    m_appendable.reset();
    if (std::unique_ptr<InputFile> file = readWholeFileToAppend(path, m_links, m_buffer)) {
        if (file->size() == m_buffer.size())
            m_appendable = std::move(file);
        parse();
    }
}

void IniFile::parse()
{
    const std::string_view bytes = m_buffer.view();
    // Sized to stay at most half full for sections of 128 bytes on average
    // (a title takes about 230); files of smaller sections grow it while
    // loading.
    m_slots.assign(std::bit_ceil(bytes.size() / 64 + 16), 0);

    size_t at = nextHeader(bytes, 0);
    forEachLine(bytes.substr(0, at), [this](std::string_view line) { m_preamble.push_back(line); });
    while (at < bytes.size()) {
        const LineEnd lineEnd = findLineEnd(bytes, at);
        const size_t bodyStart = lineEnd.next;
        const size_t next = nextHeader(bytes, bodyStart);
        const std::string_view header = bytes.substr(at, lineEnd.end - at);
        std::string_view name = header.substr(firstNonBlank(header) + 1);
        // The name ends at the first "]"; what follows (a comment, which may
        // hold brackets of its own) is no part of it, but stays in the file.
        std::string_view tail;
        const size_t close = name.find(']');
        if (close != std::string_view::npos) {
            tail = name.substr(close + 1);
            name = name.substr(0, close);
            if (firstNonBlank(tail) == tail.size())
                tail = {};
        }
        // A repeated section is left out: its lines are dropped.
        const size_t hash = NoCaseHash()(name);
        if (!findExact(name, hash)) {
            Section &section = addSection(name, hash);
            section.loaded = bytes.substr(at, next - at);
            section.headerTail = tail;
            section.bodyOffset = uint32_t(bodyStart - at);
        }
        at = next;
    }
}

const IniFile::Lines &IniFile::linesOf(const Section &section) const
{
    if (!section.split) {
        section.split = std::make_unique<Lines>();
        forEachLine(section.body(), [&](std::string_view raw) {
            section.split->lines.push_back(splitLine<Line>(raw));
        });
    }
    return *section.split;
}

// A slot holds a section's index + 1 in its low half and the high half of
// its name's hash in the upper one, so a probe passes over other names
// without looking at their sections.
static uint64_t slotValue(size_t index, size_t hash) { return (uint64_t(hash) & ~0xFFFFFFFFull) | (index + 1); }
static size_t slotIndex(uint64_t slot) { return size_t(slot & 0xFFFFFFFFu) - 1; }

const IniFile::Section *IniFile::findExact(std::string_view name, size_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    const uint64_t tag = slotValue(0, hash) & ~0xFFFFFFFFull;
    for (size_t i = hash & mask; m_slots[i]; i = (i + 1) & mask) {
        if ((m_slots[i] & ~0xFFFFFFFFull) != tag)
            continue;
        const Section &s = m_sections[slotIndex(m_slots[i])];
        if (!s.erased && sameNoCase(s.name, name))
            return &s;
    }
    return nullptr;
}

const IniFile::Section *IniFile::findSection(std::string_view name) const
{
    return lookupClean(name, [this](std::string_view clean) { return findExact(clean, NoCaseHash()(clean)); });
}

IniFile::Section *IniFile::findSection(std::string_view name)
{
    return const_cast<Section *>(static_cast<const IniFile *>(this)->findSection(name));
}

IniFile::Section &IniFile::addSection(std::string_view name, size_t hash)
{
    auto place = [this](size_t index, size_t h) {
        const size_t mask = m_slots.size() - 1;
        size_t i = h & mask;
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = slotValue(index, h);
    };
    // Keep the table at most half full, counting erased sections too.
    if ((m_sections.size() + 1) * 2 > m_slots.size()) {
        m_slots.assign(std::bit_ceil((m_sections.size() + 1) * 4 + 16), 0);
        for (size_t index = 0; index < m_sections.size(); ++index)
            place(index, NoCaseHash()(m_sections[index].name));
    }
    place(m_sections.size(), hash);
    Section &section = m_sections.emplace_back();
    section.name = name;
    ++m_liveSections;
    return section;
}

std::string_view IniFile::own(std::string text) { return m_owned.emplace_back(std::move(text)); }

IniFile::Section &IniFile::sectionForWrite(std::string_view name)
{
    if (Section *s = findSection(name))
        return *s;
    const std::string_view clean = own(cleanName(name));
    Section &section = addSection(clean, NoCaseHash()(clean));
    section.changed = true;
    section.split = std::make_unique<Lines>();
    return section;
}

const IniFile::Line *IniFile::findLine(const Section &section, std::string_view key) const
{
    const Lines &split = linesOf(section);
    const std::vector<Line> &lines = split.lines;
    return lookupClean(key, [&](std::string_view wanted) -> const Line * {
        if (lines.size() <= ScanLimit) {
            for (const Line &line : lines)
                if (line.isPair() && sameNoCase(line.key(), wanted))
                    return &line;
            return nullptr;
        }
        if (!split.keyIndex) {
            split.keyIndex = std::make_unique<KeyIndex>();
            split.keyIndex->reserve(lines.size());
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].isPair())
                    split.keyIndex->try_emplace(lines[i].key(), i);
        }
        auto it = split.keyIndex->find(wanted);
        return it == split.keyIndex->end() ? nullptr : &lines[it->second];
    });
}

IniValue IniFile::value(std::string_view section, std::string_view key) const
{
    const Section *s = findSection(section);
    const Line *line = s ? findLine(*s, key) : nullptr;
    return line ? IniValue(line->value()) : IniValue();
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    return value(section, key).text(defaultValue);
}

std::string IniFile::readPath(std::string_view section, std::string_view key,
                              std::string_view defaultValue) const
{
    return value(section, key).path(defaultValue);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    return value(section, key).integer(defaultValue);
}

void IniFile::valuesOf(const Section &section, std::span<const std::string_view> keys,
                       std::span<IniValue> values) const
{
    size_t missing = keys.size();
    size_t next = 0; // keys mostly stand in the order asked for: try the one after the last match first
    auto take = [&](size_t i, std::string_view value) {
        values[i] = IniValue(value);
        --missing;
        next = i + 1 == keys.size() ? 0 : i + 1;
    };
    auto match = [&](const Line &line) {
        if (!line.isPair())
            return;
        const std::string_view key = line.key();
        for (size_t tried = 0, i = next; tried < keys.size(); ++tried, i = i + 1 == keys.size() ? 0 : i + 1) {
            if (!values[i].found() && sameNoCase(key, keys[i])) {
                take(i, line.value());
                return;
            }
        }
    };
    if (section.split) {
        for (const Line &line : section.split->lines) {
            if (missing == 0)
                return;
            match(line);
        }
        return;
    }
    // Unsplit sections are read where they lie, stopping at the last key.
    const std::string_view body = section.body();
    size_t pos = 0;
    while (missing > 0 && pos < body.size()) {
        // Most lines are "key=value" with the key asked for next: taken
        // without splitting the line.
        const std::string_view wanted = keys[next];
        if (!values[next].found() && body.size() - pos > wanted.size() && body[pos + wanted.size()] == '=' &&
            sameNoCase(body.substr(pos, wanted.size()), wanted)) {
            const size_t begin = pos + wanted.size() + 1;
            const LineEnd end = findLineEnd(body, begin);
            pos = end.next;
            take(next, body.substr(begin, end.end - begin));
            continue;
        }
        std::string_view raw;
        nextLine(body, pos, raw);
        if (firstNonBlank(raw) != raw.size())
            match(splitLine<Line>(raw));
    }
}

void IniFile::values(std::string_view section, std::span<const std::string_view> keys,
                     std::span<IniValue> values) const
{
    std::fill(values.begin(), values.end(), IniValue());
    const Section *s = findSection(section);
    if (!s)
        return;
    std::vector<std::string> cleaned;
    valuesOf(*s, cleanKeys(keys, cleaned), values);
}

void IniFile::forEachSection(std::span<const std::string_view> keys,
                             const std::function<void(std::string_view, std::span<const IniValue>)> &visit) const
{
    std::vector<std::string> cleaned;
    const std::vector<std::string_view> clean = cleanKeys(keys, cleaned);
    std::vector<IniValue> values(keys.size());
    for (const Section &s : m_sections) {
        if (s.erased)
            continue;
        std::fill(values.begin(), values.end(), IniValue());
        valuesOf(s, clean, values);
        visit(s.name, values);
    }
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    setValue(section, key, value, true);
}

void IniFile::writePath(std::string_view section, std::string_view key, std::string_view value)
{
    setValue(section, key, value, false);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    setValue(section, key, std::to_string(value), false);
}

void IniFile::setValue(std::string_view sectionName, std::string_view keyText,
                       std::string_view valueText, bool cut)
{
    const std::string key = cleanName(keyText);
    std::string value = oneLine(valueText);
    if (cut) {
        const size_t keyChars = charCount(key);
        const size_t room = keyChars + 1 >= MaxText ? 0 : MaxText - keyChars - 1;
        value = leftChars(value, room);
    }
    Section &section = sectionForWrite(sectionName);
    const Line *found = findLine(section, key);
    if (found && found->value() == value)
        return;
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text += key;
    text += '=';
    text += value;
    Line line;
    line.text = own(std::move(text));
    line.keyEnd = uint32_t(key.size());
    line.valueBegin = uint32_t(key.size() + 1);
    Lines &split = *section.split; // findLine split it
    // An index entry keeps pointing at the old key text, which stays alive
    // and still matches.
    if (found) {
        split.lines[size_t(found - split.lines.data())] = line;
    } else {
        split.lines.push_back(line);
        if (split.keyIndex)
            split.keyIndex->try_emplace(line.key(), split.lines.size() - 1);
    }
    section.changed = true;
    m_modified = true;
}

std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_liveSections);
    for (const Section &s : m_sections)
        if (!s.erased)
            names.emplace_back(s.name);
    return names;
}

std::optional<std::string_view> IniFile::lastSectionName() const
{
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s)
        if (!s->erased)
            return s->name;
    return std::nullopt;
}

void IniFile::forEachSectionName(const std::function<void(std::string_view)> &visit) const
{
    for (const Section &s : m_sections)
        if (!s.erased)
            visit(s.name);
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sectionLines(std::string_view section) const
{
    std::vector<std::string> lines;
    if (const Section *s = findSection(section)) {
        const std::vector<Line> &all = linesOf(*s).lines;
        lines.reserve(all.size());
        for (const Line &line : all)
            lines.emplace_back(line.text);
    }
    return lines;
}

size_t IniFile::lineCount(std::string_view section) const
{
    const Section *s = findSection(section);
    return s ? linesOf(*s).lines.size() : 0;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> result;
    if (const Section *s = findSection(section))
        for (const Line &line : linesOf(*s).lines)
            if (line.isPair())
                result.emplace_back(line.key());
    return result;
}

bool IniFile::keyExists(std::string_view section, std::string_view key) const
{
    const Section *s = findSection(section);
    return s && findLine(*s, key);
}

void IniFile::eraseSection(std::string_view section)
{
    Section *s = findSection(section);
    if (!s)
        return;
    s->erased = true;
    s->split.reset();
    --m_liveSections;
    m_modified = true;
}

void IniFile::deleteKey(std::string_view sectionName, std::string_view key)
{
    Section *section = findSection(sectionName);
    if (!section)
        return;
    const Line *line = findLine(*section, key);
    if (!line)
        return;
    Lines &split = *section->split;
    split.lines.erase(split.lines.begin() + (line - split.lines.data()));
    split.keyIndex.reset();
    section->changed = true;
    m_modified = true;
}

bool IniFile::isLoadedLayout(const Section &section) const
{
    // "[name]" CR LF exactly, then lines as flush() writes them.
    const std::string_view text = section.loaded;
    const size_t n = section.name.size();
    return !section.changed && section.bodyOffset == n + 4 && text.size() > n + 4 && text[0] == '[' &&
           text.substr(n + 1, 3) == "]\r\n" && isWrittenLayout(section.body());
}

void IniFile::flush()
{
    if (!m_modified)
        return;
    Pieces out;
    for (std::string_view line : m_preamble) {
        out.copy(line);
        out.copy("\r\n");
    }
    for (const Section &s : m_sections) {
        if (s.erased)
            continue;
        // Sections already in the written layout go out as loaded; runs of
        // them become one piece.
        if (isLoadedLayout(s)) {
            out.refer(s.loaded);
            continue;
        }
        bool headed = false;
        auto put = [&](std::string_view line) {
            if (!headed) {
                out.copy("[");
                out.copy(s.name);
                out.copy("]");
                out.copy(s.headerTail);
                out.copy("\r\n");
                headed = true;
            }
            out.copy(line);
            out.copy("\r\n");
        };
        if (s.split) {
            for (const Line &line : s.split->lines)
                put(line.text);
        } else {
            forEachLine(s.body(), put);
        }
        if (headed)
            out.copy("\r\n");
    }
    // When the loaded file goes out unchanged at the head of the new one (new
    // sections were only added at its end), the rest is appended to it
    // instead: same bytes, without writing and flushing the whole file again.
    // Only once: after that the file no longer holds just the loaded bytes.
    const std::span<const std::string_view> parts = out.parts();
    const std::string_view loaded = m_buffer.view();
    const bool appended = m_appendable && parts.size() > 1 &&
                          parts.front().data() == loaded.data() && parts.front().size() == loaded.size() &&
                          appendToUnchangedFile(*m_appendable, parts.subspan(1));
    if (!appended) {
        AtomicFileWriter writer(m_path, m_links);
        writer.write(parts);
        writer.commit();
    }
    m_appendable.reset();
    m_modified = false;
}

} // namespace platform
