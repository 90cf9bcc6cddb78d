#include "mainwindow/StreamFiles.h"

#include "platform/base/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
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

const char *const kUnfinishedTitleEnding = ".unfinished";

namespace {
// Longest name of one file the file system takes, in bytes. The filtered
// names are ASCII, so bytes and characters are the same.
constexpr size_t kMaxFileNameBytes = 255;
// What a working file's name has between its stem and its ending: the
// marker, the process id (at most 10 digits), "-" and the random part.
constexpr const char *kWorkMarker = ".tmw-";
constexpr size_t kWorkPidDigits = 10;
constexpr size_t kWorkRandomDigits = 16;
const size_t kWorkTagMaxBytes = std::strlen(kWorkMarker) + kWorkPidDigits + 1 + kWorkRandomDigits;
// How many fresh names a working file tries before it gives up (each one
// taken means another file has that random part: never in practice).
constexpr int kWorkNameAttempts = 16;
// A title's name leaves room for the tag and ending of its working name.
const size_t kMaxTitleNameBytes = kMaxFileNameBytes - kWorkTagMaxBytes - std::strlen(kUnfinishedTitleEnding);
// The mark in a temporary folder the program made itself.
constexpr const char *kTempFolderMark = ".tunemill-temp";

bool endsWith(const std::string &text, const std::string &ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Whether `folder` is a real folder of ours that nobody else can reach.
bool privateFolder(const std::string &folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Deletes `path` when it is a regular file (not a link) that nobody holds:
// the exclusive lock is taken without waiting, and the name must still give
// the locked file when it goes.
bool removeUnheld(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {}, named {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// Removes the unheld working files with `ending` directly in `folder` that
// `keep` does not keep.
int removeWorkFilesIn(const std::string &folder, const std::string &ending,
                      const std::function<bool(const std::string &)> &keep)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (IsWorkFileName(it->path().filename().string(), ending) && !(keep && keep(path)) && removeUnheld(path))
            ++removed;
    }
    return removed;
}

std::string randomHex()
{
    unsigned char bytes[kWorkRandomDigits / 2] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            got += size_t(n);
    }
    std::string out;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}
} // namespace

bool IsWorkFileName(const std::string &name, const std::string &ending)
{
    if (!endsWith(name, ending))
        return false;
    const std::string_view rest = std::string_view(name).substr(0, name.size() - ending.size());
    // Backwards: the random part, "-", the process id, the marker, a stem.
    if (rest.size() < kWorkRandomDigits + 1)
        return false;
    const std::string_view random = rest.substr(rest.size() - kWorkRandomDigits);
    if (!std::all_of(random.begin(), random.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return false;
    std::string_view head = rest.substr(0, rest.size() - kWorkRandomDigits);
    if (head.back() != '-')
        return false;
    head.remove_suffix(1);
    size_t digits = 0;
    while (digits < head.size() && head[head.size() - 1 - digits] >= '0' && head[head.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits > kWorkPidDigits)
        return false;
    head.remove_suffix(digits);
    const std::string_view marker = kWorkMarker;
    return head.size() > marker.size() && head.substr(head.size() - marker.size()) == marker;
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
    prefix += stem + kWorkMarker + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        const std::string path = prefix + randomHex() + ending;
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
    struct stat opened {}, named {};
    if (::fstat(m_fd, &opened) == 0 && ::lstat(m_path.c_str(), &named) == 0 && sameFile(opened, named))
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
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the flag: a new link never replaces either.
        if ((errno != EINVAL && errno != ENOSYS) || ::link(m_path.c_str(), target.c_str()) != 0)
            return false;
        ::unlink(m_path.c_str());
    }
    m_path = target;
    release();
    return true;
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
    name.resize(std::min(name.size(), kMaxFileNameBytes - kWorkTagMaxBytes - std::string(".wav").size()));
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
