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

// The next line of `bytes` from `pos` without its line end; false at the end.
bool nextLine(std::string_view bytes, size_t &pos, std::string_view &line)
{
    if (pos >= bytes.size())
        return false;
    const void *nl = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    const size_t end = nl ? size_t(static_cast<const char *>(nl) - bytes.data()) : bytes.size();
    line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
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
    return equalsNoCase(a, b);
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

IniFile::IniFile() = default;
IniFile::IniFile(const std::filesystem::path &path) { open(path); }
IniFile::~IniFile() = default;

void IniFile::open(const std::filesystem::path &path)
{
    m_path = path;
    m_buffer.clear();
    m_owned.clear();
    m_preamble.clear();
    m_sections.clear();
    m_slots.clear();
    m_liveSections = 0;
    m_modified = false;
    if (readWholeFile(path, m_buffer))
        parse();
}

void IniFile::parse()
{
    const std::string_view bytes = m_buffer;
    // Every section starts with "[": an upper bound, so the tables do not
    // grow while loading.
    const size_t brackets = size_t(std::count(bytes.begin(), bytes.end(), '['));
    m_sections.reserve(brackets);
    m_slots.assign(std::bit_ceil(brackets * 2 + 16), 0);

    Section *current = nullptr;
    size_t bodyStart = 0;
    bool skipping = false; // inside a repeated section, whose lines are dropped
    auto endBody = [&](size_t at) {
        if (current)
            current->body = bytes.substr(bodyStart, at - bodyStart);
        current = nullptr;
    };
    size_t pos = 0;
    std::string_view raw;
    for (size_t lineStart = 0; nextLine(bytes, pos, raw); lineStart = pos) {
        const size_t first = firstNonBlank(raw);
        if (first == raw.size())
            continue;
        if (raw[first] == '[') {
            endBody(lineStart);
            std::string_view name = raw.substr(first + 1);
            const size_t close = name.rfind(']');
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            skipping = findSection(name) != nullptr;
            if (skipping)
                continue;
            addSection(std::string(name));
            current = &m_sections.back();
            bodyStart = std::min(pos, bytes.size());
            continue;
        }
        if (!current && !skipping)
            m_preamble.push_back(raw);
    }
    endBody(bytes.size());
}

const std::vector<IniFile::Line> &IniFile::linesOf(const Section &section) const
{
    if (section.parsed)
        return section.lines;
    section.parsed = true;
    size_t pos = 0;
    std::string_view raw;
    while (nextLine(section.body, pos, raw)) {
        if (firstNonBlank(raw) == raw.size())
            continue;
        Line line;
        line.text = raw;
        const size_t eq = raw.find('=');
        if (eq != std::string_view::npos) {
            size_t kb = 0, ke = eq;
            while (kb < ke && isBlank(raw[kb]))
                ++kb;
            while (ke > kb && isBlank(raw[ke - 1]))
                --ke;
            line.keyBegin = uint32_t(kb);
            line.keyEnd = uint32_t(ke);
            line.valueBegin = uint32_t(eq + 1);
        }
        section.lines.push_back(line);
    }
    return section.lines;
}

std::vector<IniFile::Line> &IniFile::ownLines(Section &section)
{
    linesOf(section);
    return section.lines;
}

const IniFile::Section *IniFile::findSection(std::string_view name) const
{
    if (m_slots.empty())
        return nullptr;
    return lookupClean(name, [this](std::string_view clean) -> const Section * {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = NoCaseHash()(clean) & mask; m_slots[i]; i = (i + 1) & mask) {
            const Section &s = m_sections[m_slots[i] - 1];
            if (!s.erased && equalsNoCase(s.name, clean))
                return &s;
        }
        return nullptr;
    });
}

IniFile::Section *IniFile::findSection(std::string_view name)
{
    return const_cast<Section *>(static_cast<const IniFile *>(this)->findSection(name));
}

void IniFile::addSection(std::string name)
{
    // Keep the table at most half full, counting erased sections too.
    if ((m_sections.size() + 1) * 2 > m_slots.size()) {
        m_slots.assign(std::bit_ceil((m_sections.size() + 1) * 4 + 16), 0);
        const size_t mask = m_slots.size() - 1;
        for (size_t index = 0; index < m_sections.size(); ++index) {
            size_t i = NoCaseHash()(m_sections[index].name) & mask;
            while (m_slots[i])
                i = (i + 1) & mask;
            m_slots[i] = uint32_t(index + 1);
        }
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = NoCaseHash()(name) & mask;
    while (m_slots[i])
        i = (i + 1) & mask;
    m_slots[i] = uint32_t(m_sections.size() + 1);
    Section section;
    section.name = std::move(name);
    m_sections.push_back(std::move(section));
    ++m_liveSections;
}

IniFile::Section &IniFile::sectionForWrite(std::string_view name)
{
    if (Section *s = findSection(name))
        return *s;
    addSection(cleanName(name));
    Section &section = m_sections.back();
    section.parsed = true;
    return section;
}

const IniFile::Line *IniFile::findLine(const Section &section, std::string_view key) const
{
    const std::vector<Line> &lines = linesOf(section);
    return lookupClean(key, [&](std::string_view wanted) -> const Line * {
        if (lines.size() <= ScanLimit) {
            for (const Line &line : lines)
                if (line.isPair() && equalsNoCase(line.key(), wanted))
                    return &line;
            return nullptr;
        }
        if (!section.keyIndex) {
            section.keyIndex = std::make_unique<KeyIndex>();
            section.keyIndex->reserve(lines.size());
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].isPair())
                    section.keyIndex->try_emplace(lines[i].key(), i);
        }
        auto it = section.keyIndex->find(wanted);
        return it == section.keyIndex->end() ? nullptr : &lines[it->second];
    });
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    const Section *s = findSection(section);
    const Line *line = s ? findLine(*s, key) : nullptr;
    return leftChars(line ? line->value() : defaultValue, MaxText);
}

std::string IniFile::readPath(std::string_view section, std::string_view key,
                              std::string_view defaultValue) const
{
    const Section *s = findSection(section);
    const Line *line = s ? findLine(*s, key) : nullptr;
    return std::string(line ? line->value() : defaultValue);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    const Section *s = findSection(section);
    const Line *line = s ? findLine(*s, key) : nullptr;
    if (!line)
        return defaultValue;
    return decimalInt32(line->value()).value_or(defaultValue);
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
    std::string &text = m_owned.emplace_back();
    text.reserve(key.size() + 1 + value.size());
    text += key;
    text += '=';
    text += value;
    Line line;
    line.text = text;
    line.keyEnd = uint32_t(key.size());
    line.valueBegin = uint32_t(key.size() + 1);
    const size_t at = found ? size_t(found - linesOf(section).data()) : 0;
    std::vector<Line> &lines = ownLines(section);
    // An index entry keeps pointing at the old key text, which stays alive
    // and still matches.
    if (found) {
        lines[at] = line;
    } else {
        lines.push_back(line);
        if (section.keyIndex)
            section.keyIndex->try_emplace(line.key(), lines.size() - 1);
    }
    m_modified = true;
}

std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_liveSections);
    for (const Section &s : m_sections)
        if (!s.erased)
            names.push_back(s.name);
    return names;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sectionLines(std::string_view section) const
{
    std::vector<std::string> lines;
    if (const Section *s = findSection(section)) {
        const std::vector<Line> &all = linesOf(*s);
        lines.reserve(all.size());
        for (const Line &line : all)
            lines.emplace_back(line.text);
    }
    return lines;
}

size_t IniFile::lineCount(std::string_view section) const
{
    const Section *s = findSection(section);
    return s ? linesOf(*s).size() : 0;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> result;
    if (const Section *s = findSection(section))
        for (const Line &line : linesOf(*s))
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
    s->parsed = true;
    s->lines.clear();
    s->lines.shrink_to_fit();
    s->keyIndex.reset();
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
    const size_t at = size_t(line - linesOf(*section).data());
    std::vector<Line> &lines = ownLines(*section);
    lines.erase(lines.begin() + at);
    section->keyIndex.reset();
    m_modified = true;
}

void IniFile::flush()
{
    if (!m_modified)
        return;
    // Written through a small buffer, so a large file needs no second copy
    // of itself in memory.
    AtomicFileWriter writer(m_path);
    std::string buffer;
    buffer.reserve(65536);
    auto put = [&](std::string_view text) {
        if (buffer.size() + text.size() > buffer.capacity()) {
            writer.write(buffer);
            buffer.clear();
        }
        if (text.size() > buffer.capacity())
            writer.write(text);
        else
            buffer += text;
    };
    for (std::string_view line : m_preamble) {
        put(line);
        put("\r\n");
    }
    for (const Section &s : m_sections) {
        if (s.erased)
            continue;
        bool headed = false;
        auto putLine = [&](std::string_view line) {
            if (!headed) {
                put("[");
                put(s.name);
                put("]\r\n");
                headed = true;
            }
            put(line);
            put("\r\n");
        };
        if (s.parsed) {
            for (const Line &line : s.lines)
                putLine(line.text);
        } else {
            size_t pos = 0;
            std::string_view raw;
            while (nextLine(s.body, pos, raw))
                if (firstNonBlank(raw) != raw.size())
                    putLine(raw);
        }
        if (headed)
            put("\r\n");
    }
    writer.write(buffer);
    writer.commit();
    m_modified = false;
}

} // namespace platform
