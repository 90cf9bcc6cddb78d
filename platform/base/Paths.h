#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The folder that holds the running executable, or, called from a shared
// library, the folder of the module that contains `anchor` (pass the address
// of any function of that library). No trailing slash. An empty path when
// the system does not tell (no /proc): never the current folder in its place.
std::filesystem::path programFolder();
std::filesystem::path moduleFolder(const void *anchor);

// The user's home folder: HOME when it is an absolute path, else the account
// database's entry for this process's user; nothing when neither names one.
std::optional<std::filesystem::path> homeFolder();

// Per-user stand-ins for the Windows folder (cdplayer.ini) and the system
// folder (engine codec files): TUNEMILL_WINDIR / TUNEMILL_SYSDIR when set,
// else $XDG_DATA_HOME/tunemill/windows and .../windows/system, where the
// data home defaults to ~/.local/share (homeFolder()). An empty path when
// no home folder is known. Not created.
std::filesystem::path windowsFolder();
std::filesystem::path systemFolder();

// Whether a folder is one only this user can change.
enum class PrivateFolder {
    Ok,
    // Another user owns it or one above it, or can write to it (or to one
    // above it that is not sticky, as /tmp is): they could have made it
    // first, or could swap it or the files in it.
    Foreign,
    // It cannot be examined or made, or is not a folder.
    Failed,
};

// Makes sure `folder` is one only this user can change, creating what is
// missing of it with mode 0700: the folder, when it exists, must be this
// user's and writable by nobody else, and every folder above it must belong
// to this user or to root and be writable by nobody else unless it is
// sticky. A group counts as others when another account is in it (listed,
// or by its primary group). Writing is judged by the mode bits, or, where
// the folder has an access ACL, by its entries: one that lets another
// account or such a group write (as far as the ACL's mask lets it) counts. A symbolic link on the way is walked as the
// system walks it: the folders it leads through are judged too, and the
// link must be this user's or root's. Otherwise `error` gives the reason
// ("<folder> belongs to another user", "<folder> can be written by other
// users", "cannot create <folder>: <system's reason>", "cannot examine
// <folder>: <reason>").
[[nodiscard]] PrivateFolder makePrivateFolder(const std::filesystem::path &folder, std::string *error = nullptr);
// The same test without making anything: a missing folder passes when what
// exists above it does.
[[nodiscard]] PrivateFolder privateFolderAllowed(const std::filesystem::path &folder,
                                                 std::string *error = nullptr);

// Finds `name` in `folder` without regard to ASCII case, as the Windows file
// system did; the exact spelling wins when it exists.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path &folder,
                                                    const std::string &name);

// Opens `path` as a regular file only, with `flags` (plus close-on-exec) and
// `mode` for a file it creates. The open does not block, so a named pipe
// without a peer cannot hold the caller up; the descriptor it returns is
// blocking again. -1 with errno set when it fails, EINVAL for anything but a
// regular file (a pipe, a device, a folder).
int openRegularFile(const std::filesystem::path &path, int flags, unsigned mode = 0);

// Copies all the file open on `from` holds (from its start, whatever its
// offset) into a file made new at `to` with `mode`, never over a file there
// nor through a link. True once the copy is whole and closed; else false
// with errno set (EEXIST: the name is taken), having removed what it made
// while the name still gives that.
[[nodiscard]] bool copyIntoNewFile(int from, const std::filesystem::path &to, unsigned mode);

} // namespace platform
