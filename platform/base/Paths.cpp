#include "platform/base/Paths.h"

#include "platform/base/Text.h"

#include <cstdlib>
#include <dlfcn.h>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

fs::path programFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

fs::path moduleFolder(const void *anchor)
{
    Dl_info info{};
    if (dladdr(anchor, &info) && info.dli_fname) {
        std::error_code ec;
        fs::path path = fs::canonical(info.dli_fname, ec);
        if (!ec)
            return path.parent_path();
    }
    return programFolder();
}

static fs::path dataHome()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return xdg;
    const char *home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share";
}

fs::path windowsFolder()
{
    if (const char *dir = std::getenv("TUNEMILL_WINDIR"); dir && *dir)
        return dir;
    return dataHome() / "tunemill/windows";
}

fs::path systemFolder()
{
    if (const char *dir = std::getenv("TUNEMILL_SYSDIR"); dir && *dir)
        return dir;
    return windowsFolder() / "system";
}

std::optional<fs::path> findFileNoCase(const fs::path &folder, const std::string &name)
{
    std::error_code ec;
    if (fs::exists(folder / name, ec))
        return folder / name;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        if (equalsNoCase(entry.path().filename().string(), name))
            return entry.path();
    }
    return std::nullopt;
}

} // namespace platform
