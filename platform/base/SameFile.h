#pragma once

// Whether a name still gives a file that is open or was examined: the one
// check every unit makes before it writes, files, replaces or deletes by
// name what it holds by descriptor, so a file or link put in its place
// meanwhile is never the one touched.

#include <filesystem>

struct stat;

namespace platform {

// How the name is looked up: the entry itself (a link counts as the link,
// never the file it names), or through links.
enum class NameLookup { Entry, FollowLinks };

// True when `a` and `b` describe one file (device and inode).
bool sameFile(const struct stat &a, const struct stat &b);

// True when `path` gives the file `examined` describes.
bool nameGivesFile(const std::filesystem::path &path, const struct stat &examined,
                   NameLookup lookup = NameLookup::Entry);
// True when `path` gives the file open on `fd`.
bool nameGivesOpenFile(const std::filesystem::path &path, int fd, NameLookup lookup = NameLookup::Entry);

} // namespace platform
