#include "platform/base/Paths.h"

#include "platform/base/Text.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

int openRegularFile(const fs::path &path, int flags, unsigned mode)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace platform
