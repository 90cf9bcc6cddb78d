#include "platform/ini/FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

FileIoError::FileIoError(const fs::path &path, const std::string &message)
    : std::runtime_error(message + ": " + path.string()), m_path(path)
{
}

namespace {

[[noreturn]] void fail(const fs::path &path, const char *what, int err)
{
    throw FileIoError(path, std::string(what) + " (" + std::strerror(err) + ")");
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { int fd = m_fd; m_fd = -1; return fd; }
    void reset() { if (m_fd >= 0) ::close(m_fd); m_fd = -1; }

private:
    int m_fd;
};

fs::path resolveLinks(const fs::path &path)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path target = fs::weakly_canonical(path, ec);
        if (!ec)
            return target;
    }
    return path;
}

} // namespace

bool readWholeFile(const fs::path &path, std::string &bytes)
{
    bytes.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return false;
        fail(path, "Cannot open the file for reading", errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail(path, "Cannot read the file", errno);
    if (S_ISDIR(st.st_mode))
        fail(path, "Cannot read the file", EISDIR);
    // One read for the whole file; the loop only covers short reads and files
    // that grow while we read them.
    bytes.resize(st.st_size > 0 ? size_t(st.st_size) : 0);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 65536);
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            bytes.clear();
            fail(path, "Cannot read the file", err);
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    bytes.resize(done);
    return true;
}

void saveFileAtomically(const fs::path &requested, std::string_view bytes)
{
    static std::atomic<unsigned> counter{0};
    const fs::path path = resolveLinks(requested);
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string tempName = "." + path.filename().string() + ".tmp-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const fs::path temp = folder / tempName;

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        fail(requested, "Cannot create a file in the folder of", errno);

    auto abandon = [&](const char *what, int err) {
        fd.reset();
        ::unlink(temp.c_str());
        fail(requested, what, err);
    };

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd.get(), old.st_mode & 07777);

    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon("Cannot write the file", errno);
        }
        done += size_t(n);
    }
    if (::fsync(fd.get()) != 0)
        abandon("Cannot write the file", errno);
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(requested, "Cannot write the file", err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(requested, "Cannot replace the file", err);
    }
}

} // namespace platform
