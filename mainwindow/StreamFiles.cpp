#include "mainwindow/StreamFiles.h"

#include "platform/base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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
// A title's name leaves room for the ending of its unfinished name.
const size_t kMaxTitleNameBytes = kMaxFileNameBytes - std::strlen(kUnfinishedTitleEnding);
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

// Removes the files (and links) directly in `folder` whose names `matches`.
int removeFilesIn(const std::string &folder, const std::function<bool(const std::string &)> &matches)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::file_status status = it->symlink_status(ec);
        if (ec || !(std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)))
            continue;
        std::error_code gone;
        if (matches(it->path().filename().string()) && std::filesystem::remove(it->path(), gone) && !gone)
            ++removed;
    }
    return removed;
}
} // namespace

std::string UnfinishedTitleName(const std::string &raPath)
{
    return raPath + kUnfinishedTitleEnding;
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
    name.resize(std::min(name.size(), kMaxFileNameBytes - std::string(".wav").size()));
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
    return removeFilesIn(folder, [](const std::string &name) {
        return name.size() > 4 && platform::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".wav");
    });
}

int RemoveUnfinishedTitles(const std::string &folder)
{
    return removeFilesIn(folder, [](const std::string &name) {
        return name.size() > std::strlen(kUnfinishedTitleEnding) && endsWith(name, kUnfinishedTitleEnding);
    });
}

bool CreateFileExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
