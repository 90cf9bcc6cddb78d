#pragma once

#include "platform/ini/FileIo.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// A value as found in an IniFile, or nothing when the key is missing, read
// the ways the file's values are read. It points into the IniFile it came
// from and is valid until that file is next changed, opened or destroyed.
class IniValue {
public:
    IniValue() = default;
    explicit IniValue(std::string_view text) : m_text(text), m_found(true) {}

    bool found() const { return m_found; }
    // Cut to 255 characters (readString).
    std::string text(std::string_view defaultValue) const;
    // Whole (readPath).
    std::string path(std::string_view defaultValue) const;
    // text() and path() as views, for filling lists without a copy between.
    std::string_view textView(std::string_view defaultValue) const;
    std::string_view pathView(std::string_view defaultValue) const;
    // 32-bit decimal, else the default (readInteger).
    int32_t integer(int32_t defaultValue) const;
    // integer() as decimal text; the stored text itself when it is already
    // written that way.
    std::string decimal(int32_t defaultValue) const;

private:
    std::string_view m_text;
    bool m_found = false;
};

// One INI file held whole in memory: the catalogue, the playlists, the disc
// database and the settings files all go through this class.
//
// Contract:
// - open() loads the whole file with one read. A missing file is an empty
//   one; it comes into being at the first flush() that has something to
//   write. A file that exists but cannot be read throws FileIoError.
// - Section names and keys match without regard to ASCII case.
// - A new section is appended after the last one; a new key at the end of its
//   section. Writing an existing key replaces its line in place, the line then
//   carrying the key as spelled in the write. Writing the value a key already
//   has changes nothing.
// - When a file holds the same section twice, the first counts; the later one
//   is invisible and is dropped when the file is next rewritten. Within a
//   section the first of two equal keys counts.
// - flush() rewrites the whole file, only when something changed: any lines
//   that stood before the first section, then for each section that has at
//   least one line its "[name]" line, its lines and one empty line. Lines end
//   in CR LF. Lines of the loaded file that were not changed keep their bytes
//   (also lines without "=", which stay in their section, and text after a
//   section header's closing bracket, the first "]"). A loaded line ends at
//   CR, LF or CR LF. The rewrite is atomic (saveFileAtomically) and throws FileIoError with the path when it
//   fails; the object then still holds the changes and counts as changed.
//   When the change only added sections after a loaded file that is already
//   in that layout, and the file has not changed since it was loaded, the
//   new sections are appended and flushed to disk instead (the same bytes
//   result; a failed append takes back what it wrote), through the
//   descriptor the file was loaded through, never by its name again.
//   The destructor writes nothing: changes not flushed are dropped.
// - Texts pass through at most 255 characters (UTF-8 characters, never split):
//   section names and keys are cut to 255; a value written with writeString
//   is cut so that it holds at most 255 characters and its whole line (key,
//   "=", value) at most 255; readString gives at most 255 characters. A value
//   that names a file goes through writePath/readPath and is never cut.
// - A written section name, key or value never carries CR, LF or NUL into the
//   file: each becomes a blank.
// - Integers are 32-bit signed and written in decimal; readInteger gives the
//   default for a missing value or one that is not a decimal number in range
//   (blanks around it are allowed).
// Not thread-safe: one thread uses an object at a time. Lookups of sections
// and keys are hashed, so each call costs about the length of its texts.
// Loading only finds the section headers; a section's lines are split out
// the first time the section is looked into, and flush() writes sections
// that were not changed and are already in the layout above straight from
// the loaded bytes. An operation that touches a few sections of a large file
// thus costs little more than reading and writing it. The memory a closed
// file took (bytes, section table) is kept per thread for the next file
// opened: capacity only, nothing read is reused.
class IniFile {
public:
    // Follow: a symbolic link in place of the file is read and written
    // through. Replace: for files that must stay where they are named (the
    // settings, the disc database): a link there reads as a missing file,
    // and the next flush() puts a file of its own in its place, leaving
    // whatever the link pointed to untouched.
    using Links = AtomicFileWriter::Links;

    IniFile();
    explicit IniFile(const std::filesystem::path &path, Links links = Links::Follow); // open(path)
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    // Loads the file, dropping whatever the object held before.
    void open(const std::filesystem::path &path);
    const std::filesystem::path &path() const { return m_path; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    std::string readPath(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
    void writePath(std::string_view section, std::string_view key, std::string_view value);
    int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    void writeInteger(std::string_view section, std::string_view key, int32_t value);

    // The key's value, for reading it any of the ways above.
    IniValue value(std::string_view section, std::string_view key) const;
    // The values of several distinct keys of one section, found in one pass
    // over its lines: values[i] belongs to keys[i]; both spans have the same
    // size.
    void values(std::string_view section, std::span<const std::string_view> keys,
                std::span<IniValue> values) const;
    // Calls visit(name, values) for every section in file order, with the
    // values of `keys` as values() gives them. `visit` must not change the
    // file; the views it gets are valid during the call.
    void forEachSection(std::span<const std::string_view> keys,
                        const std::function<void(std::string_view name, std::span<const IniValue> values)> &visit) const;

    // Section names in file order, each as spelled in the file.
    std::vector<std::string> sectionNames() const;
    size_t sectionCount() const { return m_liveSections; }
    // The last section's name; nothing when the file has no section.
    std::optional<std::string_view> lastSectionName() const;
    // Calls visit(name) for every section name in file order, without copies.
    // `visit` must not change the file.
    void forEachSectionName(const std::function<void(std::string_view name)> &visit) const;
    bool sectionExists(std::string_view section) const;
    // The section's lines in file order, whole (key, "=", value as stored,
    // and lines without "="); empty for a missing section.
    std::vector<std::string> sectionLines(std::string_view section) const;
    // The number of the section's lines (0 for a missing section).
    size_t lineCount(std::string_view section) const;
    // The keys of the section's "key=value" lines in file order.
    std::vector<std::string> keys(std::string_view section) const;
    bool keyExists(std::string_view section, std::string_view key) const;
    // Removes the section with all its lines; nothing for a missing section.
    void eraseSection(std::string_view section);
    // Removes the key's line; nothing when it is missing.
    void deleteKey(std::string_view section, std::string_view key);

    bool modified() const { return m_modified; }
    // Rewrites the file when something changed since open() or the last
    // successful flush(); otherwise leaves it untouched.
    void flush();

private:
    // Folds ASCII case in hashing and comparing, so lookups need no folded copy.
    struct NoCaseHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using KeyIndex = std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual>;

    struct Line {
        std::string_view text;             // into m_buffer or m_owned
        uint32_t keyBegin = 0, keyEnd = 0; // the key, blanks trimmed
        uint32_t valueBegin = 0;           // first byte after "="; 0 when the line has no "="
        bool isPair() const { return valueBegin != 0; }
        std::string_view key() const { return text.substr(keyBegin, keyEnd - keyBegin); }
        std::string_view value() const { return text.substr(valueBegin); }
    };
    struct Lines {
        std::vector<Line> lines;
        mutable std::unique_ptr<KeyIndex> keyIndex; // built on demand for long sections: key -> line index
    };
    struct Section {
        std::string_view name;   // into m_buffer or m_owned
        std::string_view loaded; // its text as loaded from its "[" on; empty for a new section
        uint32_t bodyOffset = 0; // where its lines start in `loaded`
        std::string_view headerTail; // text after the header's "]", kept on rewrite; empty when blank
        bool erased = false;
        bool changed = false;    // its lines may differ from `loaded`
        mutable std::unique_ptr<Lines> split; // its lines, once split out
        std::string_view body() const { return loaded.substr(bodyOffset); }
    };

    struct SpareMemory;
    static SpareMemory *spareMemory(); // nothing once the thread is ending
    void takeSpareMemory();
    void giveBackMemory();
    void parse();
    const Lines &linesOf(const Section &section) const;
    const Section *findSection(std::string_view name) const;
    Section *findSection(std::string_view name);
    const Section *findExact(std::string_view name, size_t hash) const;
    Section &addSection(std::string_view name, size_t hash);
    Section &sectionForWrite(std::string_view name);
    const Line *findLine(const Section &section, std::string_view key) const;
    void valuesOf(const Section &section, std::span<const std::string_view> keys,
                  std::span<IniValue> values) const;
    void setValue(std::string_view section, std::string_view key, std::string_view value, bool cut);
    std::string_view own(std::string text);
    bool isLoadedLayout(const Section &section) const;

    std::filesystem::path m_path;
    Links m_links = Links::Follow;
    FileBytes m_buffer;                       // the file as loaded; never changed
    std::deque<std::string> m_owned;          // texts of written names and lines (stable addresses)
    std::vector<std::string_view> m_preamble; // lines before the first section
    std::vector<Section> m_sections;          // file order; erased ones stay, skipped
    // Open-addressing table of section indexes + 1 (0 = free slot), hashed by
    // folded name; erased sections keep their slot and are passed over.
    std::vector<uint64_t> m_slots;
    size_t m_liveSections = 0;
    bool m_modified = false;
    std::unique_ptr<InputFile> m_appendable; // the loaded file, kept open until the first flush()
};

// The value of a 32-bit signed decimal number with an optional sign and
// blanks around it; nothing for any other text. readInteger reads with it.
std::optional<int32_t> decimalInt32(std::string_view text);

} // namespace platform
