#include "player/EngineFiles.h"

#include "platform/base/Paths.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace player {

namespace {

std::string errnoText(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Copies the open source into a fresh temporary file in `folder` and renames
// it to `target`; the error's text, empty on success.
std::string copyThroughTemporary(int source, const std::filesystem::path &folder, const std::filesystem::path &target)
{
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return errnoText("Cannot create a file in " + folder.string(), errno);
    std::string error;
    // mkstemp makes it private; an installed engine file is readable.
    if (::fchmod(out, 0644) != 0)
        error = errnoText("Write error", errno);
    char buffer[65536];
    while (error.empty()) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errnoText("Read error", errno);
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                error = errnoText("Write error", errno);
                break;
            }
            done += put;
        }
        if (!error.empty())
            break;
    }
    if (error.empty() && ::fsync(out) != 0)
        error = errnoText("Write error", errno);
    if (::close(out) != 0 && error.empty())
        error = errnoText("Write error", errno);
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errnoText("Cannot rename " + temp + " to " + target.string(), errno);
    if (!error.empty())
        (void)::unlink(temp.c_str());
    return error;
}

} // namespace

EngineFileResult InstallEngineFile(const std::filesystem::path &sourceFolder,
                                   const std::filesystem::path &systemFolder, const std::string &name)
{
    EngineFileResult result;
    if (systemFolder.empty()) {
        result.state = EngineFileState::NoSystemFolder;
        return result;
    }
    if (platform::findFileNoCase(systemFolder, name)) {
        result.state = EngineFileState::Present;
        return result;
    }
    const std::optional<std::filesystem::path> source = platform::findFileNoCase(sourceFolder, name);
    if (!source) {
        result.state = EngineFileState::NoSource;
        return result;
    }
    // Without blocking: opening a named pipe would wait for a writer for ever.
    const int in = platform::openRegularFile(*source, O_RDONLY | O_NOFOLLOW);
    if (in < 0) {
        const int error = errno;
        // A link, a folder, a pipe or a device under the name is no engine file.
        if (error == ELOOP || error == EINVAL || error == EISDIR) {
            result.state = EngineFileState::NoSource;
            return result;
        }
        result.state = EngineFileState::Failed;
        result.error = errnoText("Cannot open " + source->string(), error);
        return result;
    }
    std::error_code ec;
    std::filesystem::create_directories(systemFolder, ec);
    if (ec) {
        ::close(in);
        result.state = EngineFileState::Failed;
        result.error = "Cannot create " + systemFolder.string() + ": " + ec.message();
        return result;
    }
    result.error = copyThroughTemporary(in, systemFolder, systemFolder / name);
    ::close(in);
    result.state = result.error.empty() ? EngineFileState::Copied : EngineFileState::Failed;
    return result;
}

} // namespace player
