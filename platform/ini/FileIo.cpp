#include "platform/ini/FileIo.h"

#include "platform/base/OwnNames.h"
#include "platform/base/SameFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

FileIoError::FileIoError(const fs::path &path, const std::string &message, const std::string &reason)
    : std::runtime_error(message + ": " + path.string() + (reason.empty() ? "" : " (" + reason + ")")),
      m_path(path)
{
}

namespace {

[[noreturn]] void fail(const fs::path &path, const char *what, int err)
{
    throw FileIoError(path, what, std::strerror(err));
}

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

char *FileBytes::reserve(size_t size)
{
    if (size > m_capacity) {
        const size_t capacity = std::max(size, m_capacity + m_capacity / 2);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_size > 0)
            std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }
    return m_data.get();
}

void FileBytes::swap(FileBytes &other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

namespace {

FileStamp stampOf(const struct stat &st)
{
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(std::max<off_t>(st.st_size, 0)),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// One read for the whole file: one spare byte sees the end without growing
// the buffer; the loop only covers files that grow meanwhile.
template <class Bytes>
void readAll(InputFile &in, Bytes &bytes)
{
    bytes.resize(in.size() + 1);
    size_t done = in.read(bytes.data(), bytes.size());
    while (done == bytes.size()) {
        bytes.resize(bytes.size() * 2);
        done += in.read(bytes.data() + done, bytes.size() - done);
    }
    bytes.resize(done);
}

template <class Bytes>
bool readWhole(const fs::path &path, Bytes &bytes, FileStamp *stamp)
{
    bytes.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    InputFile in(path);
    readAll(in, bytes);
    if (stamp)
        *stamp = in.stamp();
    return true;
}

// Writes all the pieces, gathered into as few calls as the system allows;
// 0, or the error that stopped it.
int writeAll(int fd, std::span<const std::string_view> pieces)
{
    constexpr size_t Batch = 1024; // IOV_MAX on Linux
    iovec vec[Batch];
    while (!pieces.empty()) {
        const size_t count = std::min(pieces.size(), Batch);
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            vec[i].iov_base = const_cast<char *>(pieces[i].data());
            vec[i].iov_len = pieces[i].size();
            total += pieces[i].size();
        }
        const ssize_t n = ::writev(fd, vec, int(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (size_t(n) == total) {
            pieces = pieces.subspan(count);
            continue;
        }
        // A short write: finish the piece it stopped in, then go on.
        size_t done = size_t(n), i = 0;
        while (done >= pieces[i].size())
            done -= pieces[i++].size();
        const std::string_view rest = pieces[i].substr(done);
        if (const int err = writeAll(fd, std::span(&rest, 1)))
            return err;
        pieces = pieces.subspan(i + 1);
    }
    return 0;
}

// Work on files that a save or a copy hands off so as not to wait for it,
// done in order on a thread of its own:
// - Dropping the last reference to a replaced file frees its blocks, which on
//   a disk that discards freed blocks takes about half a millisecond per
//   megabyte. The replaced file is held open across the rename and closed
//   here.
// - Starting a batch file's write-out costs its block allocation and the
//   submission of its writes; done here, the disk writes one file while the
//   next one is copied.
class FileWorker {
public:
    enum class Job { Close, WriteOutAndClose };

    // Takes over `fd`.
    static void hand(int fd, Job job)
    {
        FileWorker &worker = instance();
        if (s_gone) {
            run(fd, job);
            return;
        }
        {
            std::lock_guard lock(worker.m_mutex);
            worker.m_jobs.emplace_back(fd, job);
        }
        worker.m_wake.notify_one();
    }

    // Returns once every file handed over before is done with.
    static void waitIdle()
    {
        FileWorker &worker = instance();
        if (s_gone)
            return;
        std::unique_lock lock(worker.m_mutex);
        worker.m_idle.wait(lock, [&] { return worker.m_jobs.empty() && !worker.m_busy; });
    }

private:
    static FileWorker &instance()
    {
        static FileWorker worker;
        return worker;
    }
    static void run(int fd, Job job)
    {
        // Only a start: a write error shows in the batch's flush.
        if (job == Job::WriteOutAndClose)
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }

    FileWorker() : m_worker([this] { loop(); }) {}
    ~FileWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_worker.join();
        s_gone = true;
    }
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            std::vector<std::pair<int, Job>> jobs;
            jobs.swap(m_jobs);
            m_busy = true;
            lock.unlock();
            for (const auto &[fd, job] : jobs)
                run(fd, job);
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
            if (m_stopping && m_jobs.empty())
                return;
        }
    }

    static inline std::atomic<bool> s_gone{false};
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::vector<std::pair<int, Job>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace

bool readWholeFile(const fs::path &path, std::string &bytes) { return readWhole(path, bytes, nullptr); }
bool readWholeFile(const fs::path &path, FileBytes &bytes, FileStamp *stamp) { return readWhole(path, bytes, stamp); }

std::unique_ptr<InputFile> readWholeFileToAppend(const fs::path &path, AtomicFileWriter::Links links, FileBytes &bytes)
{
    bytes.clear();
    // Opened once, and the file read is the file appended to: a link
    // swapped in meanwhile can neither be read nor written through.
    std::unique_ptr<InputFile> in = InputFile::openForAppend(path, links == AtomicFileWriter::Links::Replace);
    if (in)
        readAll(*in, bytes);
    return in;
}

bool appendToUnchangedFile(InputFile &file, std::span<const std::string_view> pieces)
{
    const int fd = file.m_fd;
    const FileStamp &stamp = file.stamp();
    // Still unchanged, and still the file its name gives: one that was
    // replaced since (by a rewrite) takes no more bytes.
    struct stat st {};
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0 || (access & O_ACCMODE) != O_RDWR || ::fstat(fd, &st) != 0 || stampOf(st) != stamp ||
        !nameGivesFile(file.m_path, st, NameLookup::FollowLinks) ||
        ::fcntl(fd, F_SETFL, O_APPEND) != 0)
        return false;
    int err = writeAll(fd, pieces);
    if (err == 0 && ::fdatasync(fd) != 0)
        err = errno;
    if (err != 0) {
        // Whatever part went in comes out again.
        (void)::ftruncate(fd, off_t(stamp.size));
        fail(file.m_path, "Cannot write the file", err);
    }
    return true;
}

InputFile::InputFile(const fs::path &path) : m_path(path)
{
    // Non-blocking, so a named pipe without a writer is refused instead of
    // hanging the open; a regular file then reads as usual.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        fail(path, "Cannot open the file for reading", errno);
    adopt();
}

InputFile::InputFile(const fs::path &path, int fd) : m_path(path), m_fd(fd) { adopt(); }

std::unique_ptr<InputFile> InputFile::openForAppend(const fs::path &path, bool noFollow)
{
    const int links = noFollow ? O_NOFOLLOW : 0;
    int fd = ::open(path.c_str(), O_RDWR | links | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EISDIR))
        fd = ::open(path.c_str(), O_RDONLY | links | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || (noFollow && errno == ELOOP)))
        return nullptr;
    if (fd < 0)
        fail(path, "Cannot open the file for reading", errno);
    return std::unique_ptr<InputFile>(new InputFile(path, fd));
}

void InputFile::adopt()
{
    const fs::path &path = m_path;
    struct stat st {};
    int err = ::fstat(m_fd, &st) != 0 ? errno : 0;
    if (err == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    const bool other = err == 0 && !S_ISREG(st.st_mode);
    if (err == 0 && !other && ::fcntl(m_fd, F_SETFL, 0) != 0)
        err = errno;
    if (err != 0 || other) {
        ::close(m_fd);
        if (other)
            throw FileIoError(path, "Cannot read the file", "not a regular file");
        fail(path, "Cannot read the file", err);
    }
    m_stamp = stampOf(st);
}

InputFile::~InputFile() { ::close(m_fd); }

bool InputFile::isSameFileAs(const fs::path &other) const
{
    return nameGivesOpenFile(other, m_fd, NameLookup::FollowLinks);
}

size_t InputFile::read(char *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(m_path, "Cannot read the file", errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

fs::path temporaryNameBeside(const fs::path &target)
{
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    return folder / makeOwnName("." + target.filename().string(), kTemporaryNameEnding);
}

long temporaryNameOwner(std::string_view name)
{
    if (name.empty() || name.front() != '.')
        return 0;
    return ownNameOwner(name, kTemporaryNameEnding).value_or(0);
}

AtomicFileWriter::AtomicFileWriter(const fs::path &requested, Links links)
    : m_requested(requested), m_target(links == Links::Follow ? resolveLinks(requested) : requested), m_links(links)
{
    m_temp = temporaryNameBeside(m_target);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0)
        fail(m_requested, "Cannot create a temporary file beside", errno);
    struct stat old {};
    const bool found = m_links == Links::Follow ? ::stat(m_target.c_str(), &old) == 0
                                                : ::lstat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (found)
        ::fchmod(m_fd, old.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

void AtomicFileWriter::abandon(const char *what, int err)
{
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temp.c_str());
    fail(m_requested, what, err);
}

void AtomicFileWriter::write(std::string_view bytes) { write(std::span(&bytes, 1)); }

void AtomicFileWriter::write(std::span<const std::string_view> pieces)
{
    if (const int err = writeAll(m_fd, pieces))
        abandon("Cannot write the file", err);
}

size_t AtomicFileWriter::copyFrom(InputFile &in, size_t count)
{
    size_t done = 0;
    while (m_kernelCopy && done < count) {
        const ssize_t n = ::copy_file_range(in.m_fd, nullptr, m_fd, nullptr, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Refused (file systems, filters) or failed: the buffer copy below
        // either does it or names the file and the reason. Some file
        // systems also answer 0 before the end, so the buffer copy checks.
        if (n < 0) {
            m_kernelCopy = false;
            break;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    if (done < count)
        done += copyThroughBuffer(in, count - done);
    return done;
}

size_t AtomicFileWriter::copyThroughBuffer(InputFile &in, size_t count)
{
    // Left uninitialised: a read that finds the end at once then costs
    // nothing but the call.
    const size_t size = std::min<size_t>(count, 1 << 20);
    if (m_bufferSize < size) {
        m_buffer = std::make_unique_for_overwrite<char[]>(size);
        m_bufferSize = size;
    }
    size_t done = 0;
    while (done < count) {
        const size_t got = in.read(m_buffer.get(), std::min(m_bufferSize, count - done));
        if (got == 0)
            break;
        write(std::string_view(m_buffer.get(), got));
        done += got;
    }
    return done;
}

void AtomicFileWriter::commit(Flush flush)
{
    if (flush == Flush::ToDisk && ::fsync(m_fd) != 0)
        abandon("Cannot write the file", errno);
    if (flush == Flush::Batch) {
        const int writeOut = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (writeOut >= 0)
            FileWorker::hand(writeOut, FileWorker::Job::WriteOutAndClose);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(m_temp.c_str());
        fail(m_requested, "Cannot write the file", err);
    }
    const int noFollow = m_links == Links::Replace ? O_NOFOLLOW : 0;
    const int replaced =
        flush == Flush::ToDisk ? ::open(m_target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow) : -1;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        ::unlink(m_temp.c_str());
        if (replaced >= 0)
            ::close(replaced);
        fail(m_requested, "Cannot replace the file", err);
    }
    if (replaced >= 0)
        FileWorker::hand(replaced, FileWorker::Job::Close);
}

void saveFileAtomically(const fs::path &path, std::string_view bytes, AtomicFileWriter::Flush flush)
{
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit(flush);
}

void syncFileSystemOf(const fs::path &folder)
{
    // The write-outs started are then all under way, not racing the flush.
    FileWorker::waitIdle();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(folder, "Cannot write the files to disk in", errno);
    if (::syncfs(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(folder, "Cannot write the files to disk in", err);
    }
    ::close(fd);
}

} // namespace platform
