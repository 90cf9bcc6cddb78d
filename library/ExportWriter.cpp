#include "library/ExportWriter.h"

#include "platform/base/OwnNames.h"
#include "platform/base/Paths.h"
#include "platform/base/SameFile.h"
#include "platform/base/Text.h"
#include "platform/ini/FileIo.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace library {

namespace {

// The files of the player source folder that an export needs, in their
// order. The help files come along when the folder has them.
const char *const RequiredPlayerFiles[] = {"Jukecrate.exe", "decdnet.dll", "pncrt.dll", "pnen3230.dll",
                                           "ra3214_4.dll", "ra3228_8.dll", "ra32dnet.dll"};
const char *const OrderedPlayerFiles[] = {"Jukecrate.exe", "JUKECRATE.HLP", "JUKECRATE.CNT", "decdnet.dll", "pncrt.dll",
                                          "pnen3230.dll", "ra3214_4.dll", "ra3228_8.dll", "ra32dnet.dll"};

// What Jukecrate writes into the folder it runs in, and the titles it
// plays there: an export writes its own, so the player source folder's
// never go along, whatever their case.
bool isLeftByAJukecrateRun(const std::string &name)
{
    const std::string lower = platform::toLowerAscii(name);
    return lower == "jukecrate.ini" || lower == platform::toLowerAscii(ExportDataFileName) ||
           lower == platform::toLowerAscii(ExportPlaylistFileName) ||
           (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".ra") == 0);
}

std::string joinFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A name that stands for a file directly in the folder.
bool isBareName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// An open handle of the export folder, so each name is looked up in it and
// nowhere else.
class FolderHandle {
public:
    explicit FolderHandle(const std::string &folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // Deletes the entry when it is a regular file (never through a link).
    void removeRegularFile(const std::string &name) const
    {
        struct stat st {};
        if (m_fd >= 0 && isBareName(name) && ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            (void)::unlinkat(m_fd, name.c_str(), 0);
    }
    // Deletes the entry when it is a regular file or a link (the link, not
    // what it names).
    void removeFileOrLink(const std::string &name) const
    {
        struct stat st {};
        if (m_fd >= 0 && isBareName(name) && ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            (void)::unlinkat(m_fd, name.c_str(), 0);
    }
    void removeLink(const std::string &name) const
    {
        struct stat st {};
        if (m_fd >= 0 && isBareName(name) && ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            (void)::unlinkat(m_fd, name.c_str(), 0);
    }

private:
    int m_fd;
};

bool isLink(const fs::path &path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

void copyOneFile(const fs::path &source, const fs::path &destination, platform::AtomicFileWriter::Flush flush)
{
    platform::InputFile in(source);
    if (in.isSameFileAs(destination))
        return;
    if (isLink(destination))
        fs::remove(destination);
    struct stat st {};
    const mode_t mode = ::stat(source.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    {
        platform::AtomicFileWriter out(destination);
        // Fewer bytes than asked for only come at the end.
        constexpr size_t Piece = size_t(1) << 30;
        while (out.copyFrom(in, Piece) == Piece) {
        }
        out.commit(flush);
    }
    if (::chmod(destination.c_str(), mode) != 0)
        throw platform::FileIoError(destination, "Cannot set the file's permissions", std::strerror(errno));
}

void copyTree(const fs::path &source, const fs::path &destination, platform::AtomicFileWriter::Flush flush)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(source, ec))) {
        copyOneFile(source, destination, flush);
        return;
    }
    if (isLink(destination) || (fs::exists(destination, ec) && !fs::is_directory(destination, ec)))
        fs::remove(destination);
    fs::create_directories(destination);
    std::vector<fs::path> entries;
    for (const auto &entry : fs::directory_iterator(source))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path &entry : entries)
        copyTree(entry, destination / entry.filename(), flush);
}

// How many fresh temporary names ExportUndo tries for one kept file
// before it gives up keeping it.
constexpr int MaxKeepAttempts = 100;
// What an export keeps of a file it replaces carries an ending of its own:
// the leftover clean-up never takes it, since after a killed export it may be
// the only copy of what stood there before.
constexpr std::string_view KeptEnding = ".kept";

// Copies the regular file at `path` to `kept`, made new (never over a file
// there). False when `kept` exists; throws FileIoError naming `path` when
// the copy cannot be made whole (it then leaves nothing at `kept`).
bool keepByCopy(const fs::path &path, mode_t mode, const fs::path &kept)
{
    const int in = platform::openRegularFile(path, O_RDONLY);
    const bool copied = in >= 0 && platform::copyIntoNewFile(in, kept, mode & 0777);
    const int err = errno;
    if (in >= 0)
        ::close(in);
    if (copied)
        return true;
    if (in >= 0 && err == EEXIST)
        return false;
    throw platform::FileIoError(path, "Cannot keep a copy of the file", std::strerror(err));
}

enum class Kept { Yes, NameTaken, NotKept };

// Keeps what stands at `path` (`st`, not followed) under the new name
// `kept`: a hard link to it, or where the file system refuses hard links
// (exFAT, many network shares), a copy; a link is kept as a link. Anything
// else (a named pipe, a device) holds no data and is not kept there. Throws
// FileIoError naming `path` when a file or link cannot be kept.
Kept keepFile(const fs::path &path, const struct stat &st, const fs::path &kept)
{
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0)
        return Kept::Yes;
    if (errno == EEXIST)
        return Kept::NameTaken;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            throw platform::FileIoError(path, "Cannot keep a copy of the file", ec.message());
        if (::symlink(target.c_str(), kept.c_str()) == 0)
            return Kept::Yes;
        if (errno == EEXIST)
            return Kept::NameTaken;
        throw platform::FileIoError(path, "Cannot keep a copy of the file", std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return Kept::NotKept;
    return keepByCopy(path, st.st_mode, kept) ? Kept::Yes : Kept::NameTaken;
}

} // namespace

std::optional<ExistingExport> ReadExistingExport(const std::string &folder)
{
    const std::string path = joinFolder(folder, ExportPlaylistFileName);
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    const platform::IniFile ini(path);
    return ExistingExport{ini.readString("1", "PlayListName", "No information available"),
                          ini.readInteger("1", "Count", 0)};
}

std::vector<std::string> ExportedTitleFiles(const std::string &folder)
{
    std::vector<std::string> names;
    try {
        const platform::IniFile data(joinFolder(folder, ExportDataFileName));
        constexpr std::string_view Keys[] = {"FileName"};
        data.forEachSection(Keys, [&](std::string_view, std::span<const platform::IniValue> values) {
            std::string name = platform::trim(values[0].path(""));
            if (isBareName(name))
                names.push_back(std::move(name));
        });
    } catch (const platform::FileIoError &) {
        // A data file that cannot be read names nothing.
    }
    return names;
}

void DeleteExportedFiles(const std::string &folder, const std::vector<std::string> &titleFiles,
                         const std::vector<std::string> &spare)
{
    const FolderHandle handle(folder);
    for (const std::string &name : titleFiles) {
        const bool spared = std::any_of(spare.begin(), spare.end(),
                                        [&](const std::string &s) { return platform::equalsNoCase(s, name); });
        if (!spared)
            handle.removeRegularFile(name);
    }
}

void DetachLink(const std::string &folder, const std::string &name)
{
    FolderHandle(folder).removeLink(name);
}

bool IsPlayerOwnFile(std::string_view name)
{
    const std::string lower = platform::toLowerAscii(name);
    for (const char *file : OrderedPlayerFiles)
        if (platform::equalsNoCase(lower, file))
            return true;
    auto endsWith = [&](std::string_view tail) {
        return lower.size() > tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Shared objects carry their version behind ".so" ("libx.so.6.2").
    bool sharedObject = false;
    for (size_t so = lower.find(".so"); so != std::string::npos && !sharedObject; so = lower.find(".so", so + 1)) {
        const std::string_view rest = std::string_view(lower).substr(so + 3);
        sharedObject = so > 0 && std::all_of(rest.begin(), rest.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
                       (rest.empty() || rest.front() == '.');
    }
    return sharedObject || endsWith(".exe") || endsWith(".dll") || endsWith(".ini") || endsWith(".hlp") ||
           endsWith(".cnt") || endsWith(".help");
}

void WriteExportPlaylist(const std::string &folder, const std::string &name, bool merge, const TStringList &ids)
{
    const std::string path = joinFolder(folder, ExportPlaylistFileName);
    DetachLink(folder, ExportPlaylistFileName);
    if (!merge)
        FolderHandle(folder).removeFileOrLink(ExportPlaylistFileName);
    // The INI layer may add a new section to the loaded file in place; the
    // old file may be kept by a hard link, so a file of its own is edited.
    std::string old;
    if (merge && platform::readWholeFile(path, old))
        platform::saveFileAtomically(path, old, platform::AtomicFileWriter::Flush::Skip);
    platform::IniFile ini(path);
    try {
        ini.writeString("1", "PlayListName", name);
        int64_t start = 0;
        if (merge) {
            // Count may be anything a hand wrote; keys stay positive.
            start = std::max<int64_t>(ini.readInteger("1", "Count", 0), 0);
        }
        ini.writeString("1", "Count", std::to_string(start + int64_t(ids.size())));
        for (size_t i = 0; i < ids.size(); ++i)
            ini.writeString("1", std::to_string(start + int64_t(i)), ids[i]);
    } catch (...) {
        try {
            ini.flush();
        } catch (...) {
        }
        throw;
    }
    ini.flush();
}

void WriteExportData(const std::string &folder, const std::string &bytes, platform::AtomicFileWriter::Flush flush)
{
    platform::AtomicFileWriter out(joinFolder(folder, ExportDataFileName), platform::AtomicFileWriter::Links::Replace);
    out.write(bytes);
    out.commit(flush);
}

std::vector<fs::path> PlayerFiles(const fs::path &sourceFolder)
{
    std::vector<fs::path> out;
    std::set<std::string> taken;
    for (const char *name : OrderedPlayerFiles) {
        const auto found = platform::findFileNoCase(sourceFolder, name);
        const bool required = std::find_if(std::begin(RequiredPlayerFiles), std::end(RequiredPlayerFiles),
                                           [&](const char *r) { return std::strcmp(r, name) == 0; }) !=
                              std::end(RequiredPlayerFiles);
        if (found) {
            out.push_back(*found);
            taken.insert(found->filename().string());
        } else if (required) {
            out.push_back(sourceFolder / name);
        }
    }
    std::vector<fs::path> rest;
    std::error_code ec;
    for (fs::directory_iterator it(sourceFolder, ec), end; !ec && it != end; it.increment(ec))
        if (!taken.count(it->path().filename().string()) && !isLeftByAJukecrateRun(it->path().filename().string()))
            rest.push_back(it->path());
    std::sort(rest.begin(), rest.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

bool CopyPlayerFile(const std::string &folder, const std::string &sourcePath, TCopyProgress *progress,
                    platform::AtomicFileWriter::Flush flush)
{
    const fs::path source = CollapseDoubleBackslash(sourcePath);
    std::error_code ec;
    if (!fs::exists(source, ec))
        return false;
    if (progress) {
        progress->SetFileName(source.string());
        progress->StartFile(1);
    }
    copyTree(source, fs::path(joinFolder(folder, source.filename().string())), flush);
    if (progress)
        progress->StepFile();
    return true;
}

namespace {

// What a killed export kept of a file that still stands under its own name
// is a second link to that file: the link goes and nothing is lost. A kept
// copy, or a link whose file the name no longer gives, stays.
void RemoveRedundantKept(const std::string &folder, const std::string &name)
{
    const std::optional<pid_t> owner = platform::ownNameOwner(name, KeptEnding);
    const size_t tag = name.rfind(platform::kOwnNameMark);
    if (!owner || platform::processExists(*owner) || tag == std::string::npos || tag < 2 || name.front() != '.')
        return;
    const fs::path kept = fs::path(folder) / name;
    struct stat keptStat {}, originalStat {};
    if (::lstat(kept.c_str(), &keptStat) != 0 || !S_ISREG(keptStat.st_mode)
        || ::lstat((fs::path(folder) / name.substr(1, tag - 1)).c_str(), &originalStat) != 0
        || !platform::sameFile(keptStat, originalStat) || !platform::nameGivesFile(kept, keptStat))
        return;
    ::unlink(kept.c_str());
}

} // namespace

void RemoveExportLeftovers(const std::string &folder)
{
    std::vector<std::string> names, kept;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (platform::temporaryNameOwner(name) > 0)
            names.push_back(name);
        else if (platform::ownNameOwner(name, KeptEnding))
            kept.push_back(name);
    }
    for (const std::string &name : names)
        (void)platform::removeOwnLeftover(folder, name, platform::kTemporaryNameEnding);
    for (const std::string &name : kept)
        RemoveRedundantKept(folder, name);
}

ExportUndo::ExportUndo(std::string folder) : m_folder(std::move(folder)) {}

ExportUndo::~ExportUndo()
{
    if (!m_done) {
        try {
            RollBack();
        } catch (...) {
        }
    }
}

void ExportUndo::Note(const std::string &name)
{
    if (m_done || !isBareName(name) || !m_noted.insert(name).second)
        return;
    Entry entry{name, {}, false};
    const fs::path path = fs::path(joinFolder(m_folder, name));
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        entry.existed = true;
        // The entry itself, a link as a link. A folder is not kept.
        for (int attempt = 0; !S_ISDIR(st.st_mode); ++attempt) {
            if (attempt == MaxKeepAttempts)
                throw platform::FileIoError(path, "Cannot keep a copy of the file", std::strerror(EEXIST));
            const fs::path kept = path.parent_path() / platform::makeOwnName("." + name, KeptEnding);
            const Kept result = keepFile(path, st, kept);
            if (result == Kept::Yes)
                entry.kept = kept.filename().string();
            if (result != Kept::NameTaken)
                break;
        }
    }
    m_entries.push_back(std::move(entry));
}

void ExportUndo::Remove(const std::string &name)
{
    Note(name);
    FolderHandle(m_folder).removeFileOrLink(name);
}

std::vector<std::string> ExportUndo::Noted() const
{
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        names.push_back(entry.name);
    return names;
}

void ExportUndo::Commit()
{
    m_done = true;
    const FolderHandle handle(m_folder);
    for (const Entry &entry : m_entries)
        if (!entry.kept.empty())
            handle.removeFileOrLink(entry.kept);
}

void ExportUndo::RollBack()
{
    // Once committed, what the export wrote is the folder's: nothing goes.
    if (m_done)
        return;
    m_done = true;
    const FolderHandle handle(m_folder);
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        const fs::path path = fs::path(joinFolder(m_folder, entry->name));
        struct stat st {};
        const bool madeFolder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!entry->kept.empty()) {
            // A folder the export put where a file stood gives way to it.
            if (madeFolder) {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
            // A rename onto another link of the same file does nothing: the
            // export left that file as it was, and the kept name goes. A
            // rename that fails leaves the kept file where it is.
            if (::rename(joinFolder(m_folder, entry->kept).c_str(), path.c_str()) == 0)
                handle.removeFileOrLink(entry->kept);
            continue;
        }
        if (entry->existed)
            continue;
        // Nothing stood there: what is there now the export made.
        if (madeFolder) {
            std::error_code ec;
            fs::remove_all(path, ec);
        } else {
            handle.removeFileOrLink(entry->name);
        }
    }
}

} // namespace library
