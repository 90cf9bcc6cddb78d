#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace catalog;

namespace {

constexpr size_t ChunkSize = 100000;

[[noreturn]] void fail(const std::string &path, const char *what, int err)
{
    throw platform::FileIoError(path, std::string(what) + " (" + std::strerror(err) + ")");
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int close()
    {
        int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// Reads up to `size` bytes; fewer only at the end of the file.
size_t readFully(int fd, char *buffer, size_t size, const std::string &path)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, "Cannot read the file", errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

void writeFully(int fd, const char *buffer, size_t size, const std::string &path)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, "Cannot write the file", errno);
        done += size_t(n);
    }
}

// The destination's temporary twin, removed unless it was renamed into place.
struct TempFile {
    std::string path;
    bool keep = false;
    ~TempFile()
    {
        if (!keep && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

std::string CopyTitleFile(const std::string &sourcePath, const std::string &destinationFolder,
                          TCopyProgress *progress)
{
    static std::atomic<unsigned> counter{0};
    const std::string source = CollapseDoubleBackslash(sourcePath);
    const std::string bare = bareFileName(source);
    if (progress)
        progress->SetFileName(bare);
    const std::string destination = joinFolder(destinationFolder, bare);
    const std::string result = "FileName=" + bare;

    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(source, "Cannot open the file for reading", errno);
    struct stat src {};
    if (::fstat(in.get(), &src) != 0)
        fail(source, "Cannot read the file", errno);
    if (S_ISDIR(src.st_mode))
        fail(source, "Cannot read the file", EISDIR);

    // Copying a file onto itself would truncate it before reading it.
    struct stat dst {};
    if (::stat(destination.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        if (progress) {
            progress->StartFile(1);
            progress->StepFile();
        }
        return result;
    }

    const uint64_t size = src.st_size > 0 ? uint64_t(src.st_size) : 0;
    const uint64_t chunks = size / ChunkSize;
    const uint64_t rest = size % ChunkSize;
    if (progress)
        progress->StartFile(chunks + 1 > uint64_t(INT_MAX) ? INT_MAX : int(chunks + 1));

    TempFile temp;
    temp.path = joinFolder(destinationFolder, "." + bare + ".part-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(counter++));
    Fd out(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        int err = errno;
        temp.path.clear();
        fail(destination, "Cannot create the file", err);
    }

    std::vector<char> buffer(ChunkSize);
    bool cancelled = false;
    for (uint64_t i = 0; i < chunks; ++i) {
        size_t n = readFully(in.get(), buffer.data(), ChunkSize, source);
        writeFully(out.get(), buffer.data(), n, destination);
        if (progress) {
            progress->StepFile();
            if (progress->Cancelled()) {
                cancelled = true;
                break;
            }
        }
    }
    if (!cancelled && rest > 0) {
        size_t n = readFully(in.get(), buffer.data(), size_t(rest), source);
        writeFully(out.get(), buffer.data(), n, destination);
        if (progress)
            progress->StepFile();
    }
    if (out.close() != 0)
        fail(destination, "Cannot write the file", errno);
    if (cancelled)
        return result; // the temporary file goes; an older destination stays whole
    if (::rename(temp.path.c_str(), destination.c_str()) != 0)
        fail(destination, "Cannot replace the file", errno);
    temp.keep = true;
    return result;
}

std::string CollapseDoubleBackslash(const std::string &path)
{
    std::string out = path;
    const size_t at = out.find("//");
    if (at != std::string::npos)
        out.erase(at, 1);
    return out;
}
