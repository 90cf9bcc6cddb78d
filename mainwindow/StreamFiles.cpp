#include "mainwindow/StreamFiles.h"

#include "platform/base/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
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

std::string MakeUniqueRAName(const std::string &folder, const std::string &artist,
                             const std::string &title)
{
    std::string name = folder + "/" + FilterFileNameChars(artist) + "_" + FilterFileNameChars(title) + ".ra";
    std::error_code ec;
    // Only the ending changes, so a dot in the folder's path never matters.
    while (std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
        name.insert(name.size() - 3, "0");
    return name;
}

std::string TempWavBaseName(const std::string &title)
{
    std::string name = platform::trim(title);
    if (name.empty())
        name = "No title provided";
    name = platform::trim(FilterFileNameChars(name));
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

std::string EnsurePrivateTempFolder(const std::string &root)
{
    if (root.empty())
        return {};
    std::string folder = root;
    if (folder.back() != '/')
        folder += '/';
    folder += "Temp";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Made now or earlier: it must be a real folder of ours that nobody else
    // can reach, or we do not put a file there.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0)
        return {};
    return folder + "/";
}

bool CreateFileExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
