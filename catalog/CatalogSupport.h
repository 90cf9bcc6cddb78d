#pragma once

// Helpers shared by the three stores of CDInfoManager; not for other units.

#include "platform/ini/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace catalog {

// Opens the file, runs `work` on it and flushes. When `work` throws, whatever
// it changed is still written (as the stores' contract says) and the first
// error goes on to the caller.
template <class Work>
auto withIniFile(const std::string &path, platform::IniFile::Links links, Work &&work)
{
    platform::IniFile ini(path, links);
    try {
        if constexpr (std::is_void_v<decltype(work(ini))>) {
            work(ini);
            ini.flush();
        } else {
            auto result = work(ini);
            ini.flush();
            return result;
        }
    } catch (...) {
        try {
            ini.flush();
        } catch (...) {
        }
        throw;
    }
}

template <class Work>
auto withIniFile(const std::string &path, Work &&work)
{
    return withIniFile(path, platform::IniFile::Links::Follow, std::forward<Work>(work));
}

// The value of a decimal id, or nothing when the text is no 32-bit decimal
// number.
std::optional<int32_t> idValue(std::string_view text);
// Like idValue, but throws EConvertError naming the text.
int32_t idValueOrThrow(std::string_view text);

// A positive id that names no section yet: `preferred` when it is positive
// and free, else the highest id + 1 (names that are no number are passed
// over), else the smallest free one.
std::string freeId(const platform::IniFile &ini, int64_t preferred);

// True when the path has a folder part (trimmed of blanks it is not empty).
bool hasFolderPart(const std::string &path);
// The path's bare file name.
std::string bareFileName(const std::string &path);
// folder + name with one "/" between them when the folder does not end in one.
std::string joinFolder(const std::string &folder, const std::string &name);
// A regular file exists at the path (also through a link): a folder, a pipe
// or a device names no title file, since reading one would wait or never end.
bool fileExists(const std::string &path);

} // namespace catalog
