/*
 * Finds the four engine files in a source folder and puts copies of them in the per-user system
 * folder. FindEngineSources resolves the names in one reading of the folder, and InstallEngineFile
 * then settles one name at a time: what already stands in the system folder is judged first, and a
 * copy is made only when nothing stands there. The outcome comes back as an EngineFileResult with
 * a state and an error text; the caller does the reporting. No state is kept between calls, and
 * descriptors are closed on each way out.
 */
#include "player/EngineFiles.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace player {

namespace {

// The caller hands over errno as a number, because strerror needs the value the failed call left
// and later calls may change it.
std::string errnoText(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Copies the open source into a fresh temporary file in `folder` and renames
// it to `target`; the error's text, empty on success.
std::string copyThroughTemporary(int source, const std::filesystem::path &folder, const std::filesystem::path &target)
{
    // The leading dot and the random ending keep the half-written file from matching the engine
    // name, so a lookup of "PNCRTD.DLL" cannot take it for the finished file. It lies in the
    // target's own folder because rename works only within one file system.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen letters over the X's in temp itself, so the rename and the unlink
    // below use the real name.
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return errnoText("Cannot create a file in " + folder.string(), errno);
    // From here on an empty error means "still going": each step runs only while it is empty, and
    // the first failure is the one returned.
    std::string error;
    // mkstemp makes it private; an installed engine file is readable.
    if (::fchmod(out, 0644) != 0)
        error = errnoText("Write error", errno);
    char buffer[65536];
    while (error.empty()) {
        // Reading goes on from the descriptor's present position; InstallEngineFile passes a
        // source it has just opened, so the copy starts at byte 0.
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errnoText("Read error", errno);
            break;
        }
        if (got == 0)
            break;
        // write may take fewer bytes than offered: of 65536 read, a first call that takes 40000
        // leaves done at 40000, and the next offers the other 25536.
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
        // The break after a write error leaves only the inner loop; this one ends the reading too.
        if (!error.empty())
            break;
    }
    // The bytes are forced to disk before the rename, so that after a crash the final name does
    // not stand for a file whose content was never stored.
    if (error.empty() && ::fsync(out) != 0)
        error = errnoText("Write error", errno);
    // The close happens whatever went before, but its failure counts only when there is no earlier
    // error to report.
    if (::close(out) != 0 && error.empty())
        error = errnoText("Write error", errno);
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errnoText("Cannot rename " + temp + " to " + target.string(), errno);
    if (!error.empty())
        (void)::unlink(temp.c_str());
    return error;
}

// What stands at the path, for a message: "a symbolic link", "a folder"...
std::string kindOf(const std::filesystem::path &path)
{
    // lstat looks at the link itself, not at what it points to; with stat the "symbolic link"
    // answer could not come up.
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return "unreadable";
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a named pipe";
    // Called only once opening the path as a regular file has failed, so a regular file here is
    // one that would not open.
    if (S_ISREG(st.st_mode))
        return "a file that cannot be read";
    return "a device or socket";
}

// Whether the two open files hold the same bytes; reads both from the start.
bool sameBytes(int a, int b)
{
    // Unequal sizes settle it without reading. A failure to stat, seek or read counts as
    // different, so an unreadable file is not taken for a match.
    struct stat sa = {}, sb = {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    if (::lseek(a, 0, SEEK_SET) != 0 || ::lseek(b, 0, SEEK_SET) != 0)
        return false;
    char bufferA[65536], bufferB[65536];
    for (;;) {
        const ssize_t got = ::read(a, bufferA, sizeof bufferA);
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of a, b must be at its end as well; this catches a b that grew after the
        // sizes were compared.
        if (got <= 0)
            return got == 0 && ::read(b, bufferB, 1) == 0;
        // b is read until it has given as many bytes as a did, since one read may return less;
        // only then do both buffers cover the same stretch.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::read(b, bufferB + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        if (std::memcmp(bufferA, bufferB, size_t(got)) != 0)
            return false;
    }
}

} // namespace

std::map<std::string, std::filesystem::path> FindEngineSources(const std::filesystem::path &folder,
                                                               const std::function<bool()> &stop)
{
    std::map<std::string, std::filesystem::path> found;
    std::vector<std::string> wanted;
    std::error_code ec;
    // Exact names are tried first, so with both "PNCRTD.DLL" and "pncrtd.dll" in the folder the
    // first is taken. Only names without an exact hit go on to the scan.
    for (const char *name : kEngineFiles) {
        if (std::filesystem::exists(folder / name, ec))
            found[name] = folder / name;
        else
            wanted.emplace_back(name);
    }
    // A folder of many titles is read once for all names, not once a name.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end && !wanted.empty();
         it.increment(ec)) {
        if (stop && stop())
            break;
        const std::string entry = it->path().filename().string();
        const auto match = std::find_if(wanted.begin(), wanted.end(),
                                        [&](const std::string &name) { return platform::equalsNoCase(entry, name); });
        if (match == wanted.end())
            continue;
        found[*match] = it->path();
        // Taken off the list, a name keeps its first match, and the scan ends as soon as none is
        // left.
        wanted.erase(match);
    }
    return found;
}

EngineFileResult InstallEngineFile(const std::filesystem::path &sourceFolder,
                                   const std::filesystem::path &systemFolder, const std::string &name)
{
    return InstallEngineFile(platform::findFileNoCase(sourceFolder, name), systemFolder, name);
}

EngineFileResult InstallEngineFile(const std::optional<std::filesystem::path> &source,
                                   const std::filesystem::path &systemFolder, const std::string &name)
{
    EngineFileResult result;
    if (systemFolder.empty()) {
        result.state = EngineFileState::NoSystemFolder;
        return result;
    }
    auto fail = [&](std::string error) {
        result.state = EngineFileState::Failed;
        result.error = std::move(error);
        return result;
    };
    // Without blocking: opening a named pipe would wait for a writer for ever.
    const int in = source ? platform::openRegularFile(*source, O_RDONLY | O_NOFOLLOW) : -1;
    // Saved at once, as the lookup below may change errno. It means something only when a source
    // was given and in is negative.
    const int inError = errno;
    if (const std::optional<std::filesystem::path> present = platform::findFileNoCase(systemFolder, name)) {
        // Whatever else stands under the name is not the program's to
        // replace, and the engine would not take it: it is named instead.
        std::string error;
        const int old = platform::openRegularFile(*present, O_RDONLY | O_NOFOLLOW);
        if (old < 0)
            error = present->string() + " is " + kindOf(*present) + " in the engine file's place";
        else if (in >= 0 && !sameBytes(in, old))
            error = present->string() + " is an older or other file than " + source->string();
        if (old >= 0)
            ::close(old);
        if (in >= 0)
            ::close(in);
        if (!error.empty())
            return fail(error);
        result.state = EngineFileState::Present;
        return result;
    }
    if (!source) {
        result.state = EngineFileState::NoSource;
        return result;
    }
    if (in < 0) {
        if (inError == ELOOP || inError == EINVAL || inError == EISDIR)
            return fail(source->string() + " is " + kindOf(*source) + ", not the engine file");
        return fail(errnoText("Cannot open " + source->string(), inError));
    }
    std::error_code ec;
    std::filesystem::create_directories(systemFolder, ec);
    // The error code decides, not the return value, which is false also when the folder already
    // exists.
    if (ec) {
        ::close(in);
        return fail("Cannot create " + systemFolder.string() + ": " + ec.message());
    }
    // The copy gets the asked-for spelling: a source "pncrtd.dll" arrives as "PNCRTD.DLL".
    result.error = copyThroughTemporary(in, systemFolder, systemFolder / name);
    ::close(in);
    result.state = result.error.empty() ? EngineFileState::Copied : EngineFileState::Failed;
    return result;
}

} // namespace player
