#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The folder that holds the running executable, or, called from a shared
// library, the folder of the module that contains `anchor` (pass the address
// of any function of that library). No trailing slash.
std::filesystem::path programFolder();
std::filesystem::path moduleFolder(const void *anchor);

// Per-user stand-ins for the Windows folder (cdplayer.ini) and the system
// folder (engine codec files): TUNEMILL_WINDIR / TUNEMILL_SYSDIR when set,
// else $XDG_DATA_HOME/tunemill/windows and .../windows/system. Not created.
std::filesystem::path windowsFolder();
std::filesystem::path systemFolder();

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

} // namespace platform
