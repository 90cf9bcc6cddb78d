#pragma once

// Jukecrate's one-time installation of the playback engine's codec files
// into the per-user system folder. No widgets; UI thread.
//
// The codec files are data the engine checks for, never code: they are only
// copied, never loaded. Names are looked up without regard to case in both
// folders, as the Windows file system did. A copy goes to a temporary name
// beside the target and is renamed only when complete, so a failed copy
// never leaves a file that counts as installed.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace player {

// The engine files Jukecrate installs, in this order.
inline constexpr const char *kEngineFiles[] = {"PNCRTD.DLL", "RA32DNET.DLL", "RA3228_8.DLL", "RA3214_4.DLL"};

enum class EngineFileState {
    Present,  // already in the system folder; nothing copied
    Copied,   // copied from the source folder
    NoSource, // in neither folder; skipped without a word
    NoSystemFolder,
    Failed,   // the copy failed; `error` says why
};

struct EngineFileResult {
    EngineFileState state = EngineFileState::NoSource;
    std::string error;
    // True when the file is in the system folder afterwards.
    bool installed() const { return state == EngineFileState::Present || state == EngineFileState::Copied; }
};

// Installs one file: a copy of the source folder's regular file of that name
// (a symbolic link is not followed; a named pipe or a device is refused
// without waiting), created in the system folder (made when missing) under
// `name`. Present when the system folder holds a regular file of that name
// with the source's bytes (or any regular file, when the source has none).
// Failed, naming it, when a link, folder, pipe or device stands under the
// name in either folder, or the system folder holds other bytes under it
// (an older file): nothing is replaced.
EngineFileResult InstallEngineFile(const std::filesystem::path &sourceFolder,
                                   const std::filesystem::path &systemFolder, const std::string &name);
// The same with the source file looked up already (none: the source folder
// has no file of that name).
EngineFileResult InstallEngineFile(const std::optional<std::filesystem::path> &source,
                                   const std::filesystem::path &systemFolder, const std::string &name);

// The engine files of `folder` by their kEngineFiles names, looked up as
// InstallEngineFile looks up one (its exact name, else the first entry
// that matches without regard to case), in one reading of the folder
// however many titles it holds. `stop`, asked between entries, ends the
// reading: a name not found by then is left out, as one the folder lacks.
std::map<std::string, std::filesystem::path> FindEngineSources(const std::filesystem::path &folder,
                                                               const std::function<bool()> &stop = {});

} // namespace player
