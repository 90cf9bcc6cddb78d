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

} // namespace platform
