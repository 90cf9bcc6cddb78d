#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The input/output error of the file layer: a file that cannot be read or
// written. what() names the file's path and the system's reason.
class FileIoError : public std::runtime_error {
public:
    FileIoError(const std::filesystem::path &path, const std::string &message);
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Reads the whole file into `bytes` with one read. Returns false (and leaves
// `bytes` empty) when the file does not exist; throws FileIoError when it
// exists but cannot be read (no permission, a folder, an I/O error).
[[nodiscard]] bool readWholeFile(const std::filesystem::path &path, std::string &bytes);

// Replaces the file's contents with `bytes` atomically: the bytes go into a
// new temporary file in the same folder, which is flushed to disk and then
// renamed over the target, so a crash or a full disk leaves either the old
// or the new file, never a half-written one. A symbolic link is followed and
// its target replaced; an existing file's permission bits are kept. Throws
// FileIoError (the temporary file removed) when any step fails.
void saveFileAtomically(const std::filesystem::path &path, std::string_view bytes);

} // namespace platform
