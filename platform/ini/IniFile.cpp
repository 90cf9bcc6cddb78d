#include "platform/ini/IniFile.h"

#include "platform/base/Text.h"

#include <charconv>
#include <cstring>

namespace platform {

namespace {

constexpr size_t MaxText = 255;
// Sections up to this many lines are searched by a plain scan; longer ones
// (settings sections, long playlists) get a hashed index.
constexpr size_t ScanLimit = 16;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A section name or key as it goes into the file: cut to 255 characters and
// kept on one line.
std::string cleanName(std::string_view text) { return oneLine(leftChars(text, MaxText)); }
std::string foldedName(std::string_view text) { return toLowerAscii(cleanName(text)); }

} // namespace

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
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    m_modified = false;
    std::string bytes;
    if (readWholeFile(path, bytes))
        parse(bytes);
}

void IniFile::parse(std::string_view bytes)
{
    Section *current = nullptr;
    bool skipping = false; // inside a repeated section, whose lines are dropped
    size_t pos = 0;
    while (pos < bytes.size()) {
        const char *nl = static_cast<const char *>(std::memchr(bytes.data() + pos, '\n', bytes.size() - pos));
        size_t end = nl ? size_t(nl - bytes.data()) : bytes.size();
        std::string_view raw = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        size_t first = 0;
        while (first < raw.size() && isBlank(raw[first]))
            ++first;
        if (first == raw.size())
            continue; // empty lines are layout only
        if (raw[first] == '[') {
            std::string_view name = raw.substr(first + 1);
            size_t close = name.rfind(']');
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            auto [it, added] = m_sectionIndex.try_emplace(toLowerAscii(name), m_sections.size());
            if (!added) {
                skipping = true;
                current = nullptr;
                continue;
            }
            skipping = false;
            m_sections.push_back(Section{std::string(name), {}, false, nullptr});
            current = &m_sections.back();
            continue;
        }
        if (skipping)
            continue;
        if (!current) {
            m_preamble.emplace_back(raw);
            continue;
        }
        Line line;
        line.text.assign(raw);
        size_t eq = raw.find('=');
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
        current->lines.push_back(std::move(line));
    }
}

const IniFile::Section *IniFile::findSection(std::string_view name) const
{
    auto it = m_sectionIndex.find(foldedName(name));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

IniFile::Section *IniFile::findSection(std::string_view name)
{
    return const_cast<Section *>(static_cast<const IniFile *>(this)->findSection(name));
}

IniFile::Section &IniFile::sectionForWrite(std::string_view name)
{
    if (Section *s = findSection(name))
        return *s;
    std::string clean = cleanName(name);
    m_sectionIndex.emplace(toLowerAscii(clean), m_sections.size());
    m_sections.push_back(Section{std::move(clean), {}, false, nullptr});
    return m_sections.back();
}

const IniFile::Line *IniFile::findLine(const Section &section, std::string_view key) const
{
    const std::string wanted = cleanName(key);
    if (section.lines.size() <= ScanLimit) {
        for (const Line &line : section.lines)
            if (line.isPair() && equalsNoCase(line.key(), wanted))
                return &line;
        return nullptr;
    }
    if (!section.keyIndex) {
        section.keyIndex = std::make_unique<std::unordered_map<std::string, size_t>>();
        section.keyIndex->reserve(section.lines.size());
        for (size_t i = 0; i < section.lines.size(); ++i)
            if (section.lines[i].isPair())
                section.keyIndex->try_emplace(toLowerAscii(section.lines[i].key()), i);
    }
    auto it = section.keyIndex->find(toLowerAscii(wanted));
    return it == section.keyIndex->end() ? nullptr : &section.lines[it->second];
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    return leftChars(readPath(section, key, defaultValue), MaxText);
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
        size_t keyChars = charCount(key);
        size_t room = keyChars + 1 >= MaxText ? 0 : MaxText - keyChars - 1;
        value = leftChars(value, room);
    }
    Section &section = sectionForWrite(sectionName);
    if (const Line *found = findLine(section, key)) {
        if (found->value() == value)
            return;
        Line &line = const_cast<Line &>(*found);
        line.text = key + "=" + value;
        line.keyBegin = 0;
        line.keyEnd = uint32_t(key.size());
        line.valueBegin = uint32_t(key.size() + 1);
        m_modified = true;
        return;
    }
    Line line;
    line.text = key + "=" + value;
    line.keyEnd = uint32_t(key.size());
    line.valueBegin = uint32_t(key.size() + 1);
    section.lines.push_back(std::move(line));
    if (section.keyIndex)
        section.keyIndex->try_emplace(toLowerAscii(key), section.lines.size() - 1);
    m_modified = true;
}

std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sectionIndex.size());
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
        lines.reserve(s->lines.size());
        for (const Line &line : s->lines)
            lines.push_back(line.text);
    }
    return lines;
}

size_t IniFile::lineCount(std::string_view section) const
{
    const Section *s = findSection(section);
    return s ? s->lines.size() : 0;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> result;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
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
    auto it = m_sectionIndex.find(foldedName(section));
    if (it == m_sectionIndex.end())
        return;
    Section &s = m_sections[it->second];
    m_sectionIndex.erase(it);
    s.erased = true;
    s.lines.clear();
    s.lines.shrink_to_fit();
    s.keyIndex.reset();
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
    section->lines.erase(section->lines.begin() + (line - section->lines.data()));
    section->keyIndex.reset();
    m_modified = true;
}

std::string IniFile::serialize() const
{
    size_t size = 0;
    for (const std::string &line : m_preamble)
        size += line.size() + 2;
    for (const Section &s : m_sections) {
        size += s.name.size() + 6;
        for (const Line &line : s.lines)
            size += line.text.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const std::string &line : m_preamble) {
        out += line;
        out += "\r\n";
    }
    for (const Section &s : m_sections) {
        if (s.erased || s.lines.empty())
            continue;
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const Line &line : s.lines) {
            out += line.text;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

void IniFile::flush()
{
    if (!m_modified)
        return;
    saveFileAtomically(m_path, serialize());
    m_modified = false;
}

} // namespace platform
