/*
 * Keeps title records in an ini file, one section per id, and deletes, sums, copies and exports
 * the files they name. The catalogue operations open the ini file anew from m_iniFileName; those
 * that change it work inside withIniFile, which flushes at the end. m_titleFolder decides how a
 * stored name becomes a path: when it is set, deleting, measuring, copying and purging accept only
 * files directly in that folder whose name m_isReserved does not claim. An export copies the
 * titles' files first and then builds the text of a data file that names the copies.
 */
#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;
using namespace catalog;

namespace {

// Stands in for a text field that a record lacks; missing numbers become 0.
const char NoData[] = "No data";
// Written beside the exported files, and read back from there when an export appends.
const char DataFileName[] = "JukecrateRAData.ini";
// The keys of a record in the order AddTitle writes them.
constexpr std::string_view RecordKeys[] = {"Author",   "Title",    "Length",  "StreamMode",
                                           "Copyright", "FileName", "FileSize", "Seconds"};

// A title's file as the store deletes and saves it: a name without folder
// part lies in the program's folder.
std::string resolveInProgramFolder(const std::string &fileName)
{
    if (hasFolderPart(fileName))
        return fileName;
    return joinFolder(platform::programFolder().string(), fileName);
}

// A final line break adds no empty line: "a\r\nb\r\n" gives "a" and "b". The export ends each line
// with "\r\n" again, so appending to a data file does not make blank lines pile up in it.
std::vector<std::string> splitLines(const std::string &bytes)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// The file an export copies for a record: the value of its sixth line (the
// FileName line of a record AddTitle wrote). EListError when it is shorter.
std::string exportSourceOf(const std::vector<std::string> &lines)
{
    // This check also covers ExportTitlesToFolder, which assigns to lines[5] after calling here.
    if (lines.size() < 6)
        throw EListError("List index out of bounds (5)");
    const std::string &fileLine = lines[5];
    // Only the first "=" separates key and value, so "FileName=/m/a=b.mp3" gives "/m/a=b.mp3".
    const size_t eq = fileLine.find('=');
    return eq == std::string::npos ? fileLine : fileLine.substr(eq + 1);
}

// The bare name's regular file in the folder, reached through no symbolic
// link out of it; "" otherwise. `base` is the folder's canonical path.
std::string confinedFile(const std::filesystem::path &base, const std::string &fileName)
{
    namespace fs = std::filesystem;
    // An empty base means that canonicalFolder failed. A name with a NUL byte is refused because
    // c_str() would end there, and lstat would then look at a different, shorter name.
    if (base.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos || fileName.find('\0') != std::string::npos)
        return {};
    std::error_code ec;
    const fs::path file = base / fileName;
    // A regular file that is no link lies in the folder: one look does.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return file.string();
    if (!S_ISLNK(info.st_mode))
        return {};
    // The resolved target must lie directly in base. With base /m, a link to /m/b.mp3 passes,
    // while one to /m/sub/b.mp3 has the parent /m/sub and is refused. A dangling link makes
    // canonical fail and is refused too.
    const fs::path real = fs::canonical(file, ec);
    if (ec || real.parent_path() != base || !fs::is_regular_file(real, ec))
        return {};
    // The path of the link itself is returned, not its target, so DeleteTitle unlinks the link and
    // leaves the target in place.
    return file.string();
}

// The folder's entries read once, so checking many titles' files costs no
// look at the disk each: regular files are known by their entry type (one
// lstat where the type is unknown); links are left to confinedFile, which
// follows them. When the folder cannot be listed every name goes to
// confinedFile.
class FolderListing {
public:
    // Takes a snapshot: a regular file added to the folder later is not found. If base is empty or
    // cannot be opened, m_listed stays false and hasFile has to decide without the lists.
    explicit FolderListing(const std::filesystem::path &base) : m_base(base)
    {
        if (base.empty())
            return;
        DIR *dir = ::opendir(base.c_str());
        if (!dir)
            return;
        m_listed = true;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // A folder, pipe or device stays DT_UNKNOWN and so enters neither list, which
                // makes hasFile answer false for it.
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            if (type == DT_REG)
                m_regular.emplace_back(name);
            else if (type == DT_LNK)
                m_links.emplace_back(name);
        }
        ::closedir(dir);
        // readdir promises no order, and binary_search in hasFile works only on sorted lists.
        std::sort(m_regular.begin(), m_regular.end());
        std::sort(m_links.begin(), m_links.end());
    }

    // What confinedFile(base, fileName) finds non-empty.
    bool hasFile(const std::string &fileName) const
    {
        // "." and ".." need no test here: the listing skips them, and confinedFile refuses them
        // when there is no listing.
        if (m_base.empty() || fileName.empty() || fileName.find('/') != std::string::npos ||
            fileName.find('\0') != std::string::npos)
            return false;
        if (!m_listed || std::binary_search(m_links.begin(), m_links.end(), fileName))
            return !confinedFile(m_base, fileName).empty();
        return std::binary_search(m_regular.begin(), m_regular.end(), fileName);
    }

private:
    std::filesystem::path m_base;
    bool m_listed = false;
    // Sorted, searched by halves: no allocation per name beyond its text.
    std::vector<std::string> m_regular, m_links;
};

// Returns an empty path on failure, which confinedFile and FolderListing take as a folder without
// files. The path has to be canonical because confinedFile compares it with the parent of a fully
// resolved one.
std::filesystem::path canonicalFolder(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::canonical(folder, ec);
    return ec ? std::filesystem::path() : base;
}

} // namespace

// The reserved check comes before any look at the disk, so a reserved name gives "" even when its
// file exists. PurgeMissingFiles repeats this rule for its listing, so the two must change
// together.
std::string TRAInfoManager::ConfinedFile(const std::filesystem::path &base, const std::string &fileName) const
{
    if (m_isReserved && m_isReserved(fileName))
        return {};
    return confinedFile(base, fileName);
}

// The two modes promise different things. Without a title folder the result is a path that may
// name nothing; with one it is either an existing file in that folder or "". Callers therefore
// have to test for "" before using it and still cope with a missing file.
std::string TRAInfoManager::TitleFilePath(const std::string &fileName) const
{
    if (m_titleFolder.empty())
        return resolveInProgramFolder(fileName);
    return ConfinedFile(canonicalFolder(m_titleFolder), fileName);
}

std::string TRAInfoManager::AddTitle(const std::string &author, const std::string &title,
                                     const std::string &length, const std::string &streamMode,
                                     const std::string &copyright, const std::string &fileName,
                                     int32_t fileSize, int32_t seconds)
{
    return withIniFile(m_iniFileName, [&](IniFile &ini) {
        const std::optional<std::string_view> lastName = ini.lastSectionName();
        // A last section whose name is no number throws here, before anything is written. An empty
        // catalogue counts as 0, so its first title gets id 1. Being 64-bit, last + 1 cannot
        // overflow after 2147483647; freeId then looks for another id.
        const int64_t last = lastName ? idValueOrThrow(*lastName) : 0;
        // The last section decides, as the stored catalogues expect; an id
        // that is already taken (sections out of order) would overwrite
        // another title, so then the highest id + 1 is used.
        const std::string id = freeId(ini, last + 1);
        // The order of these writes matters: exportSourceOf takes the sixth line of the record as
        // its FileName, without looking at the key.
        ini.writeString(id, "Author", author);
        ini.writeString(id, "Title", title);
        ini.writeString(id, "Length", length);
        ini.writeString(id, "StreamMode", streamMode);
        ini.writeString(id, "Copyright", copyright);
        ini.writePath(id, "FileName", fileName);
        ini.writeInteger(id, "FileSize", fileSize);
        ini.writeInteger(id, "Seconds", seconds);
        return id;
    });
}

// Touches only the three descriptive fields, so the id, the file and its recorded size and length
// stay as they were. Failures reach the caller as exceptions, not through the return value.
bool TRAInfoManager::EditTitle(const std::string &id, const std::string &author,
                               const std::string &title, const std::string &copyright)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        ini.writeString(id, "Author", author);
        ini.writeString(id, "Title", title);
        ini.writeString(id, "Copyright", copyright);
    });
    return true;
}

void TRAInfoManager::DeleteTitle(const std::string &id)
{
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        // The name must be read before the section is erased. With a title folder set, a name that
        // ConfinedFile refuses gives "", so the record goes but no file is touched. The result of
        // unlink is ignored, so a file that is already gone does not keep its record alive.
        const std::string file = TitleFilePath(ini.readPath(id, "FileName", ""));
        // unlink, not remove: an empty name must never take a folder with it.
        if (!file.empty())
            (void)::unlink(file.c_str());
        try {
            ini.eraseSection(id);
        } catch (...) {
        }
    });
}

void TRAInfoManager::GetTitleInfo(const std::string &id, std::string &author, std::string &title,
                                  std::string &length, std::string &streamMode,
                                  std::string &copyright, std::string &fileName,
                                  int32_t &fileSize, int32_t &seconds) const
{
    // values[i] belongs to RecordKeys[i]. Reordering that table means changing the indices here,
    // in GetTitleInfos and in LoadAllTitles.
    platform::IniValue values[std::size(RecordKeys)];
    IniFile(m_iniFileName).values(id, RecordKeys, values);
    author = values[0].text(NoData);
    title = values[1].text(NoData);
    length = values[2].text(NoData);
    streamMode = values[3].text(NoData);
    copyright = values[4].text(NoData);
    fileName = values[5].path(NoData);
    fileSize = values[6].integer(0);
    seconds = values[7].integer(0);
}

// Opens the catalogue once for the whole list and calls visit in list order, with the position in
// ids rather than the id itself; an id listed twice is visited twice. The values are overwritten
// for the next title, so a visitor must copy any text it wants to keep beyond the call.
void TRAInfoManager::GetTitleInfos(const TStringList &ids, const TitleInfoVisitor &visit) const
{
    if (ids.empty())
        return;
    const IniFile ini(m_iniFileName);
    platform::IniValue values[std::size(RecordKeys)];
    for (size_t i = 0; i < ids.size(); ++i) {
        ini.values(ids[i], RecordKeys, values);
        visit(i, values[0].textView(NoData), values[1].textView(NoData), values[2].textView(NoData),
              values[3].textView(NoData), values[4].textView(NoData), values[5].pathView(NoData),
              values[6].integer(0), values[7].integer(0));
    }
}

void TRAInfoManager::LoadAllTitles(TStringList &ids, TStringList &authors, TStringList &titles,
                                   TStringList &lengths, TStringList &streamModes,
                                   TStringList &copyrights, TStringList &fileNames,
                                   TStringList &fileSizes, TStringList &seconds) const
{
    // Cleared before the file is opened, so if opening throws the caller is left with empty lists
    // and not with those of an earlier load.
    for (TStringList *list : {&ids, &authors, &titles, &lengths, &streamModes, &copyrights,
                              &fileNames, &fileSizes, &seconds})
        list->clear();
    const IniFile ini(m_iniFileName);
    for (TStringList *list : {&ids, &authors, &titles, &lengths, &streamModes, &copyrights,
                              &fileNames, &fileSizes, &seconds})
        list->reserve(ini.sectionCount());
    // Each section appends exactly one entry to each of the nine lists, with defaults for missing
    // keys. The lists thus stay parallel: the same index means the same title in all of them.
    ini.forEachSection(RecordKeys, [&](std::string_view id, std::span<const platform::IniValue> values) {
        ids.emplace_back(id);
        authors.emplace_back(values[0].textView(NoData));
        titles.emplace_back(values[1].textView(NoData));
        lengths.emplace_back(values[2].textView(NoData));
        streamModes.emplace_back(values[3].textView(NoData));
        copyrights.emplace_back(values[4].textView(NoData));
        fileNames.emplace_back(values[5].pathView(NoData));
        fileSizes.push_back(values[6].decimal(0));
        seconds.push_back(values[7].decimal(0));
    });
}

void TRAInfoManager::ListTitleIds(TStringList &ids) const
{
    ids = IniFile(m_iniFileName).sectionNames();
}

bool TRAInfoManager::NamesFile(const std::string &path) const
{
    // Compares paths as text only: "/m/x/../a.mp3" equals "/m/a.mp3", but links are not followed.
    // It therefore also works for a file that does not exist yet or any more.
    const std::filesystem::path wanted = std::filesystem::path(path).lexically_normal();
    constexpr std::string_view Keys[] = {"FileName"};
    bool named = false;
    IniFile(m_iniFileName).forEachSection(Keys, [&](std::string_view, std::span<const platform::IniValue> values) {
        const std::string file = values[0].path("");
        // A blank name would resolve to the folder itself, so it is skipped. Once a match is found
        // the walk still visits the remaining sections, but does no work for them.
        if (named || platform::trim(file).empty())
            return;
        // Differs from TitleFilePath: a name with a folder part is taken as it stands even when a
        // title folder is set, and neither existence nor reserved names are checked.
        const std::string resolved = m_titleFolder.empty() || hasFolderPart(file) ? resolveInProgramFolder(file)
                                                                                   : joinFolder(m_titleFolder, file);
        named = std::filesystem::path(resolved).lexically_normal() == wanted;
    });
    return named;
}

// Sum of an integer key over the listed titles; 0 without reading the file
// for an empty list.
static int64_t sumOfKey(const std::string &file, const char *key, const TStringList &ids)
{
    if (ids.empty())
        return 0;
    const IniFile ini(file);
    // Summed in 64 bits because the single values may be large: three files of 1000000000 bytes
    // make 3000000000, beyond the 32-bit maximum of 2147483647. An id listed twice counts twice.
    int64_t total = 0;
    for (const std::string &id : ids)
        total += ini.readInteger(id, key, 0);
    return total;
}

int64_t TRAInfoManager::TotalSeconds(const TStringList &ids) const
{
    return sumOfKey(m_iniFileName, "Seconds", ids);
}

int64_t TRAInfoManager::TotalFileSize(const TStringList &ids) const
{
    return sumOfKey(m_iniFileName, "FileSize", ids);
}

// Measures the files on disk instead of trusting the recorded FileSize, which AddTitle takes as a
// 32-bit number. A title whose file is missing or refused by TitleFilePath adds nothing. For a
// link, stat gives the size of its target.
int64_t TRAInfoManager::TotalFileBytes(const TStringList &ids) const
{
    if (ids.empty())
        return 0;
    const IniFile ini(m_iniFileName);
    int64_t total = 0;
    for (const std::string &id : ids) {
        const std::string path = TitleFilePath(ini.readPath(id, "FileName", ""));
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += int64_t(st.st_size);
    }
    return total;
}

// Removes records only; no file is deleted. When m_titleFolder is set the listing alone decides
// and the folder argument has no effect.
void TRAInfoManager::PurgeMissingFiles(const std::string &folder, const std::function<bool()> &stop)
{
    const std::string base = platform::trim(folder);
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        constexpr std::string_view Keys[] = {"FileName"};
        // Ids are collected first and erased after the walk, so the sections do not change while
        // forEachSection goes through them. It also makes a stop all or nothing: a stopped run
        // erases no record.
        std::vector<std::string> missing;
        std::optional<FolderListing> listing;
        if (!m_titleFolder.empty())
            listing.emplace(canonicalFolder(m_titleFolder));
        bool stopped = false;
        ini.forEachSection(Keys, [&](std::string_view id, std::span<const platform::IniValue> values) {
            // stop is asked before each section until it first returns true; after that the flag
            // skips the rest without asking again.
            if (stopped || (stop && (stopped = stop())))
                return;
            // A record without a FileName is looked up as "-", and is therefore purged unless a
            // file of that name is found.
            const std::string file = values[0].path("-");
            if (listing) {
                // As ConfinedFile decides, without a look at the disk per title.
                if ((m_isReserved && m_isReserved(file)) || !listing->hasFile(file))
                    missing.emplace_back(id);
                return;
            }
            // A folder prefix in front of a full path never named a file.
            const bool inFolder = !base.empty() && !file.empty() && file.front() != '/' &&
                                  fileExists(joinFolder(base, file));
            // The stored name is also tried as it stands. With the folder "/music", "a.mp3" is
            // kept if either "/music/a.mp3" or "a.mp3" in the working directory exists.
            if (!inFolder && !fileExists(file))
                missing.emplace_back(id);
        });
        if (stopped)
            return;
        for (const std::string &id : missing)
            ini.eraseSection(id);
    });
}

void TRAInfoManager::RelocateMissingFiles(const std::string &folder)
{
    const std::string base = platform::trim(folder);
    if (base.empty())
        return;
    withIniFile(m_iniFileName, [&](IniFile &ini) {
        constexpr std::string_view Keys[] = {"FileName"};
        // As in PurgeMissingFiles, changes wait until the walk over the sections is over.
        std::vector<std::pair<std::string, std::string>> moved;
        ini.forEachSection(Keys, [&](std::string_view id, std::span<const platform::IniValue> values) {
            const std::string file = values[0].path("");
            if (platform::trim(file).empty() || fileExists(file))
                return;
            // Only the bare name is looked for: "/old/x/a.mp3" with the folder "/new" becomes
            // "/new/a.mp3" if that file exists, and otherwise the record keeps its old path. A
            // stored path ending in "/" has no bare name and is passed over.
            const std::string name = bareFileName(file);
            if (name.empty())
                return;
            std::string there = joinFolder(base, name);
            if (fileExists(there))
                moved.emplace_back(id, std::move(there));
        });
        for (const auto &[id, path] : moved)
            ini.writePath(id, "FileName", path);
    });
}

std::vector<std::string> TRAInfoManager::CopyTitlesToFolder(const std::string &destination, const TStringList &ids,
                                                            TCopyProgress *progress) const
{
    std::vector<std::string> notCopied;
    if (ids.empty())
        return notCopied;
    // Each title's file as it is copied, and as it is named when it cannot be.
    std::vector<std::pair<std::string, std::string>> files;
    {
        // All paths are settled before the first copy, and the IniFile ends with this block.
        // Window events that run during the copying thus cannot change which files this run takes.
        const IniFile ini(m_iniFileName);
        for (const std::string &id : ids) {
            const std::string stored = ini.readPath(id, "FileName", "-");
            std::string file = TitleFilePath(stored);
            // TitleFilePath gives "" for a refused name, so the stored text is reported instead;
            // otherwise the caller could not tell which title was left out.
            std::string named = file.empty() ? stored : file;
            files.emplace_back(std::move(file), std::move(named));
        }
    }
    for (const auto &[file, named] : files) {
        if (file.empty() || !fileExists(file)) {
            notCopied.push_back(named);
            continue;
        }
        // A cancelled copy returns normally, so the test of Cancelled below is what ends the loop.
        // The title cut short and those after it do not appear in notCopied, which lists only
        // files that were not found or were refused.
        CopyTitleFile(file, destination, progress);
        if (progress) {
            progress->StepOverall();
            progress->ProcessPendingEvents();
            if (progress->Cancelled())
                break;
        }
    }
    return notCopied;
}

// Goes through the first steps of an export for each title without writing anything: it finds the
// source, collapses the path as CopyTitleFile does and opens the file. The names returned are
// those the copies would get, in the order of ids. A record shorter than six lines throws
// EListError.
TStringList TRAInfoManager::CheckExportSources(const TStringList &ids) const
{
    TStringList names;
    if (ids.empty())
        return names;
    const IniFile titles(m_iniFileName);
    for (const std::string &id : ids) {
        const std::string path = CollapseDoubleBackslash(exportSourceOf(titles.sectionLines(id)));
        const platform::InputFile source(path);
        names.push_back(bareFileName(path));
    }
    return names;
}

void TRAInfoManager::ExportToPlayerFolder(const std::string &folder, const TStringList &ids,
                                          TCopyProgress *progress, bool append,
                                          platform::AtomicFileWriter::Flush flush) const
{
    // The data file is saved after all copies, so it does not name a file whose copy is still to
    // come. An empty list, a cancelled run or an exception from a copy leaves the existing data
    // file as it was.
    if (const std::optional<std::string> bytes = ExportTitlesToFolder(folder, ids, progress, append, flush))
        platform::saveFileAtomically(joinFolder(folder, DataFileName), *bytes, flush);
}

std::optional<std::string> TRAInfoManager::ExportTitlesToFolder(const std::string &folder, const TStringList &ids,
                                                                TCopyProgress *progress, bool append,
                                                                platform::AtomicFileWriter::Flush flush,
                                                                const std::function<void(const std::string &)> &beforeCopy) const
{
    if (ids.empty())
        return std::nullopt;
    const std::string dataFile = joinFolder(folder, DataFileName);
    std::vector<std::string> out;
    // One record per title: a title the list names twice, or one an earlier
    // export already recorded (perhaps edited there since), keeps the record
    // and the file it has.
    std::optional<IniFile> earlier;
    std::set<std::string> recorded;
    if (append) {
        // A data file that exists but cannot be read is reported, not
        // replaced: it holds the records of the earlier exports.
        std::string bytes;
        if (platform::readWholeFile(dataFile, bytes)) {
            out = splitLines(bytes);
            earlier.emplace(dataFile);
        }
    }
    const IniFile titles(m_iniFileName);
    auto cancelled = [&] { return progress && progress->Cancelled(); };
    for (const std::string &id : ids) {
        if (cancelled())
            break;
        // Both tests skip the copy as well as the record, yet the overall bar still steps once.
        // For the ids 4, 4, 7 with 7 in the earlier data file, only the first 4 is exported and
        // the bar moves three steps.
        if (!recorded.insert(id).second || (earlier && earlier->sectionExists(id))) {
            if (progress) {
                progress->StepOverall();
                progress->ProcessPendingEvents();
            }
            continue;
        }
        std::vector<std::string> lines = titles.sectionLines(id);
        out.push_back("[" + id + "]");
        if (progress)
            progress->StepOverall();
        const std::string source = exportSourceOf(lines);
        if (beforeCopy)
            beforeCopy(bareFileName(CollapseDoubleBackslash(source)));
        // The copy's last StepFile has just let the window's events run.
        lines[5] = CopyTitleFile(source, folder, progress, flush);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    // Needed again after the loop, because a cancel during the last title's copy is not seen by
    // the test at the top. The text is then dropped, while files already copied stay in the
    // folder.
    if (cancelled())
        return std::nullopt;
    std::string bytes;
    for (const std::string &line : out) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}
