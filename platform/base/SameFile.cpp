/*
 * Tells whether a name still leads to a known file by looking the name up anew and comparing
 * device and inode.
 */
#include "platform/base/SameFile.h"

#include <sys/stat.h>

namespace platform {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool nameGivesFile(const std::filesystem::path &path, const struct stat &examined, NameLookup lookup)
{
    struct stat named {};
    const int rc = lookup == NameLookup::Entry ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named);
    return rc == 0 && sameFile(named, examined);
}

bool nameGivesOpenFile(const std::filesystem::path &path, int fd, NameLookup lookup)
{
    struct stat opened {};
    // A negative descriptor or a failed fstat counts as no match.
    return fd >= 0 && ::fstat(fd, &opened) == 0 && nameGivesFile(path, opened, lookup);
}

} // namespace platform
