#include "mainwindow/StreamFiles.h"

#include "platform/base/OwnNames.h"
#include "platform/base/Paths.h"
#include "platform/base/SameFile.h"
#include "platform/base/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

std::string FilterFileNameChars(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    }
    return out;
}

const char *const kUnfinishedTitleEnding = platform::kWorkingTitleEnding.data();
const char *const kKeptTitleEnding = ".ra";

namespace {
using platform::kMaxFileNameBytes;
using platform::kOwnNameTagMaxBytes;
// How many fresh names a working file tries before it gives up (each one
// taken means another file has that random part: never in practice).
constexpr int kWorkNameAttempts = 16;
// A title's name leaves room for the tag and ending of its working name.
const size_t kMaxTitleNameBytes = kMaxFileNameBytes - kOwnNameTagMaxBytes - std::strlen(kUnfinishedTitleEnding);
// The mark in a temporary folder the program made itself.
constexpr const char *kTempFolderMark = ".tunemill-temp";

// Whether `folder` is a real folder of ours that nobody else can reach.
bool privateFolder(const std::string &folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

// Removes the leftover working files with `ending` directly in `folder`
// that `keep` does not keep.
int removeWorkFilesIn(const std::string &folder, const std::string &ending,
                      const std::function<bool(const std::string &)> &keep)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsWorkFileName(name, ending) && !(keep && keep(it->path().string()))
            && platform::removeOwnLeftover(folder, name, ending))
            ++removed;
    }
    return removed;
}

// Gives the file at `from` the name `to` where neither a rename that never
// replaces nor a second link can be had (exFAT, network shares): `to` is
// made new (exclusively) as a reservation of ours, and only that
// reservation is replaced by a plain rename.
bool renameOverReservation(const std::string &from, const std::string &to)
{
    const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reserved < 0)
        return false;
    struct stat reservation {};
    bool moved = false;
    int error = EEXIST;
    if (::fstat(reserved, &reservation) != 0)
        error = errno;
    else if (platform::nameGivesFile(to, reservation)) {
        moved = ::rename(from.c_str(), to.c_str()) == 0;
        if (!moved)
            error = errno;
    }
    // A reservation that was not replaced goes again (only while the name
    // still gives it).
    if (!moved && platform::nameGivesFile(to, reservation))
        ::unlink(to.c_str());
    ::close(reserved);
    if (!moved)
        errno = error;
    return moved;
}
} // namespace

bool IsWorkFileName(const std::string &name, const std::string &ending)
{
    return platform::isOwnName(name, ending);
}

HeldWorkFile::~HeldWorkFile()
{
    release();
}

HeldWorkFile::HeldWorkFile(HeldWorkFile &&other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1))
{
}

HeldWorkFile &HeldWorkFile::operator=(HeldWorkFile &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HeldWorkFile HeldWorkFile::create(const std::string &folder, const std::string &stem, const std::string &ending)
{
    HeldWorkFile file;
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        const std::string path = prefix + platform::makeOwnName(stem, ending);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return file;
        }
        // A clean-up that locked the new file first deletes it: then the
        // lock comes too late, and another name is tried. (A file system
        // without locks has no clean-up that could lock it either.)
        struct stat info {};
        if ((::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) && ::fstat(fd, &info) == 0
            && info.st_nlink > 0) {
            file.m_path = path;
            file.m_fd = fd;
            return file;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return file;
}

void HeldWorkFile::remove()
{
    if (m_fd < 0)
        return;
    if (platform::nameGivesOpenFile(m_path, m_fd))
        ::unlink(m_path.c_str());
    release();
}

void HeldWorkFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool HeldWorkFile::moveTo(const std::string &target)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // Only the file made here is filed: whatever took its name since stays
    // where it is.
    if (!platform::nameGivesOpenFile(m_path, m_fd)) {
        errno = ENOENT;
        return false;
    }
    // Each way never replaces a file at `target`; the next is tried where
    // the folder's file system refuses the one before (RENAME_NOREPLACE:
    // FUSE, NFS, CIFS; hard links: exFAT, FAT, often CIFS).
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        if (::link(m_path.c_str(), target.c_str()) == 0) {
            if (platform::nameGivesOpenFile(m_path, m_fd))
                ::unlink(m_path.c_str());
        } else if (errno == EEXIST || !renameOverReservation(m_path, target)) {
            return false;
        }
    }
    m_path = target;
    release();
    return true;
}

int64_t HeldWorkFile::size() const
{
    struct stat info {};
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

std::string HeldWorkFile::keep()
{
    if (m_fd < 0)
        return {};
    // A name outside the working form, which no clean-up takes.
    std::string kept = m_path;
    const size_t dot = kept.rfind('.');
    const size_t slash = kept.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        kept.replace(dot, std::string::npos, kKeptTitleEnding);
    else
        kept += kKeptTitleEnding;
    if (!platform::nameGivesOpenFile(m_path, m_fd)) {
        // Its name was taken from it (a clean-up elsewhere, another
        // program): what it holds is copied out into a file made new.
        const bool copied = size() > 0 && platform::copyIntoNewFile(m_fd, kept, 0644);
        release();
        return copied ? kept : std::string();
    }
    if (moveTo(kept))
        return kept;
    // No rename works here: a copy under that name, or else the working
    // name.
    if (platform::copyIntoNewFile(m_fd, kept, 0644)) {
        remove();
        return kept;
    }
    kept = m_path;
    release();
    return kept;
}

std::string MakeUniqueRAName(const std::string &folder, const std::string &artist,
                             const std::string &title, const std::function<bool(const std::string &)> &taken)
{
    std::string a = FilterFileNameChars(artist), t = FilterFileNameChars(title);
    // A name too long for the file system could never be written: each part
    // keeps at least half of the room when both are long.
    const size_t room = kMaxTitleNameBytes - std::string("_.ra").size();
    if (a.size() + t.size() > room) {
        const size_t half = room / 2;
        if (a.size() <= half)
            t.resize(room - a.size());
        else if (t.size() <= half)
            a.resize(room - t.size());
        else {
            a.resize(half);
            t.resize(room - half);
        }
    }
    std::string stem = a + "_" + t, zeros;
    auto path = [&] { return folder + "/" + stem + zeros + ".ra"; };
    std::error_code ec;
    // Only the ending changes, so a dot in the folder's path never matters.
    while (std::filesystem::exists(std::filesystem::symlink_status(path(), ec)) || (taken && taken(path()))) {
        // A full-length name gives up its last character for each "0".
        if (stem.size() + zeros.size() + 3 >= kMaxTitleNameBytes && !stem.empty())
            stem.pop_back();
        zeros += '0';
    }
    return path();
}

std::string TempWavBaseName(const std::string &title)
{
    std::string name = platform::trim(title);
    if (name.empty())
        name = "No title provided";
    name = FilterFileNameChars(name);
    name.resize(std::min(name.size(), kMaxFileNameBytes - kOwnNameTagMaxBytes - std::string(".wav").size()));
    name = platform::trim(name);
    if (name.empty())
        name = "DumyFileName";
    return name;
}

int PickTempRoot(const std::vector<TempRootCandidate> &candidates)
{
    int best = -1;
    int64_t bestFree = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].freeBytes > bestFree) {
            bestFree = candidates[i].freeBytes;
            best = int(i);
        }
    }
    return best;
}

int64_t VolumeFreeBytes(const std::string &folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return -1;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

std::string NoRoomForTitle(const std::string &folder, int64_t wavBytes)
{
    const int64_t free = VolumeFreeBytes(folder);
    if (free < 0 || free >= wavBytes / 8)
        return {};
    return std::strerror(ENOSPC);
}

std::string EnsurePrivateTempFolder(const std::string &root)
{
    if (root.empty())
        return {};
    std::string folder = root;
    if (folder.back() != '/')
        folder += '/';
    folder += "Temp";
    const bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        return {};
    // Made now or earlier: it must be a real folder of ours that nobody else
    // can reach, or we do not put a file there.
    if (!privateFolder(folder))
        return {};
    if (made)
        (void)CreateFileExclusive(folder + "/" + kTempFolderMark);
    return folder + "/";
}

int RemoveTempWavs(const std::string &root)
{
    if (root.empty())
        return 0;
    std::string folder = root;
    if (folder.back() != '/')
        folder += '/';
    folder += "Temp";
    struct stat mark {};
    if (!privateFolder(folder) || ::lstat((folder + "/" + kTempFolderMark).c_str(), &mark) != 0
        || !S_ISREG(mark.st_mode))
        return 0;
    return removeWorkFilesIn(folder, ".wav", {});
}

int RemoveUnfinishedTitles(const std::string &folder, const std::function<bool(const std::string &)> &named)
{
    return removeWorkFilesIn(folder, kUnfinishedTitleEnding, named);
}

bool CreateFileExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
