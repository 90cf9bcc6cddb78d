/*
 * Reads and writes a file through one buffer at a position the object keeps itself, using pread
 * and pwrite so the descriptor's own offset plays no part. The buffer holds either read-ahead or
 * pending writes: a read first flushes what is pending, and a write that doesn't continue the
 * pending bytes starts the buffer afresh. On top of this lie the chunk calls. To write a chunk,
 * call createChunk, write the data, then ascend, which measures the data and corrects the header;
 * inner chunks must be closed before outer ones. To read, descend finds a chunk and ascend steps
 * past it.
 */
#include "platform/mmio/MmioFile.h"

#include "platform/base/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::mmio {

namespace {

// Built by shifts, so the result is the same on any host byte order: 24 08 00 00 (hex) gives
// 0x0824.
std::uint32_t littleEndian32(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void putLittleEndian32(unsigned char *bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// pwrite may take fewer bytes than asked, so it is repeated from where it stopped; a signal's
// interruption is simply retried.
bool writeAll(int fd, const char *data, std::int64_t count, std::int64_t offset)
{
    while (count > 0) {
        ssize_t done = ::pwrite(fd, data, static_cast<size_t>(count), offset);
        if (done < 0 && errno == EINTR)
            continue;
        // A write of nothing sets no errno, so one is supplied for the callers that store it.
        if (done == 0)
            errno = EIO;
        if (done <= 0)
            return false;
        data += done;
        count -= done;
        offset += done;
    }
    return true;
}

// Goes on after short reads until the count is met or the file ends. An error after some bytes
// returns those bytes; -1 means none were read.
std::int64_t readSome(int fd, char *data, std::int64_t count, std::int64_t offset)
{
    std::int64_t total = 0;
    while (count > 0) {
        ssize_t done = ::pread(fd, data + total, static_cast<size_t>(count), offset + total);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return total ? total : -1;
        if (done == 0)
            break;
        total += done;
        count -= done;
    }
    return total;
}

} // namespace

std::unique_ptr<MmioFile> MmioFile::open(const std::string &path, Access access, bool create)
{
    if (path.empty())
        return nullptr;
    int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    // A pipe or a device under the name is refused, never waited on or read.
    const int fd = platform::openRegularFile(path, flags, 0644);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<MmioFile>(new MmioFile(fd, path, create));
}

MmioFile::MmioFile(int fd, std::string path, bool created)
    : m_fd(fd), m_path(std::move(path)), m_created(created)
{
    m_buffer.assign(static_cast<size_t>(m_bufferSize), 0);
}

// The result is dropped here, so a writer that must know whether its last bytes reached the file
// calls close() itself first.
MmioFile::~MmioFile()
{
    (void)close();
}

bool MmioFile::close()
{
    if (m_fd < 0)
        return true;
    // The descriptor is closed even when the flush failed, so it doesn't leak; a later close()
    // finds -1 and returns true without repeating the failure.
    bool flushed = flushWrites();
    bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return flushed && closed;
}

bool MmioFile::flushWrites()
{
    // With nothing pending the buffer may hold read-ahead, which stays usable; the result still
    // tells of an earlier failed write.
    if (!m_writing || m_bufferLength == 0) {
        m_writing = false;
        return !m_failed;
    }
    if (m_failed) {
        m_writing = false;
        m_bufferLength = 0;
        return false;
    }
    const bool ok = writeAll(m_fd, m_buffer.data(), m_bufferLength, m_bufferOffset);
    m_writing = false;
    m_bufferLength = 0;
    if (!ok) {
        // Stays set for the object's life: write() refuses from here on, so no later bytes land
        // behind a gap.
        m_failed = true;
        m_writeError = errno ? errno : EIO;
    }
    return ok;
}

std::int64_t MmioFile::fileSize()
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return -1;
    std::int64_t size = info.st_size;
    // Pending bytes may reach past the end on disk: 100 bytes there and 20 pending at offset 90
    // make 110. The maximum is needed because they may also lie wholly inside the file.
    if (m_writing)
        size = std::max(size, m_bufferOffset + m_bufferLength);
    return size;
}

std::int64_t MmioFile::read(void *data, std::int64_t count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    // The buffer is about to serve reading, and the bytes asked for may be among those not yet on
    // disk.
    if (m_writing && !flushWrites())
        return -1;
    char *out = static_cast<char *>(data);
    std::int64_t total = 0;
    while (count > 0) {
        bool inBuffer = m_pos >= m_bufferOffset && m_pos < m_bufferOffset + m_bufferLength;
        if (!inBuffer) {
            // A large rest skips the buffer. With 8192 bytes of buffer, a read of 10000 whose
            // first 1000 are buffered copies those, then reads 9000 straight into the caller's
            // memory.
            if (count >= m_bufferSize) {
                std::int64_t done = readSome(m_fd, out + total, count, m_pos);
                if (done < 0)
                    return total ? total : -1;
                m_pos += done;
                total += done;
                break;
            }
            m_bufferOffset = m_pos;
            m_bufferLength = 0;
            std::int64_t done = readSome(m_fd, m_buffer.data(), m_bufferSize, m_pos);
            if (done < 0)
                return total ? total : -1;
            if (done == 0)
                break;
            m_bufferLength = done;
        }
        std::int64_t from = m_pos - m_bufferOffset;
        std::int64_t n = std::min(count, m_bufferLength - from);
        std::memcpy(out + total, m_buffer.data() + from, static_cast<size_t>(n));
        m_pos += n;
        total += n;
        count -= n;
    }
    return total;
}

std::int64_t MmioFile::write(const void *data, std::int64_t count)
{
    if (m_fd < 0 || count < 0 || m_failed)
        return -1;
    const char *in = static_cast<const char *>(data);
    // True only when the position is exactly at the end of the pending bytes; after a seek
    // elsewhere they are flushed to their own offset first.
    bool appends = m_writing && m_pos == m_bufferOffset + m_bufferLength;
    if (!appends) {
        if (!flushWrites())
            return -1;
        m_writing = true;
        m_bufferOffset = m_pos;
        m_bufferLength = 0;
    }
    // With 8000 bytes pending, 300 more would make 8300, over 8192: the 8000 are flushed and the
    // 300 open a new buffer at the current position.
    if (m_bufferLength + count > m_bufferSize) {
        if (!flushWrites())
            return -1;
        if (count >= m_bufferSize) {
            if (!writeAll(m_fd, in, count, m_pos)) {
                m_failed = true;
                m_writeError = errno ? errno : EIO;
                return -1;
            }
            m_pos += count;
            return count;
        }
        m_writing = true;
        m_bufferOffset = m_pos;
        m_bufferLength = 0;
    }
    std::memcpy(m_buffer.data() + m_bufferLength, in, static_cast<size_t>(count));
    m_bufferLength += count;
    m_pos += count;
    return count;
}

// Moves only the position; buffered bytes keep their own offset, and the next read or write sorts
// them out. A position past the end is accepted.
std::int64_t MmioFile::seek(std::int64_t offset, Origin origin)
{
    if (m_fd < 0)
        return -1;
    std::int64_t base = 0;
    if (origin == Origin::Current)
        base = m_pos;
    else if (origin == Origin::End)
        base = fileSize();
    if (base < 0 || base + offset < 0)
        return -1;
    m_pos = base + offset;
    return m_pos;
}

bool MmioFile::setBuffer(std::int64_t size)
{
    if (size < 0 || !flushWrites())
        return false;
    // A size of 0 is kept as 1: reads then go straight to the file, and at most one written byte
    // waits in the buffer.
    m_bufferSize = std::max<std::int64_t>(size, 1);
    m_buffer.assign(static_cast<size_t>(m_bufferSize), 0);
    m_bufferLength = 0;
    return true;
}

// On success the position is behind the header, 8 bytes on, or 12 for RIFF and LIST, whose form
// type is read as well. `chunk` is overwritten only on a match. After a failed search the position
// stays where the search ended, so seek back before trying another id.
Status MmioFile::descend(ChunkInfo &chunk, const ChunkInfo *parent, Find find)
{
    const FourCC wantedId = find == Find::Riff ? RiffId : find == Find::List ? ListId : chunk.id;
    const FourCC wantedType = chunk.formType;
    const std::int64_t parentEnd =
        parent ? std::int64_t(parent->dataOffset) + parent->size : std::numeric_limits<std::int64_t>::max();
    for (;;) {
        if (m_pos + 8 > parentEnd)
            return Status::ChunkNotFound;
        unsigned char header[8];
        if (read(header, 8) != 8)
            return Status::ChunkNotFound;
        ChunkInfo found;
        found.id = littleEndian32(header);
        found.size = littleEndian32(header + 4);
        found.dataOffset = static_cast<std::uint32_t>(m_pos);
        if (found.id == RiffId || found.id == ListId) {
            unsigned char type[4];
            if (read(type, 4) != 4)
                return Status::ChunkNotFound;
            found.formType = littleEndian32(type);
        }
        // A wanted form type of 0 accepts any form type; Find::Chunk compares the id alone.
        bool matches = find == Find::Any || (found.id == wantedId && (find == Find::Chunk || wantedType == 0 ||
                                                                       found.formType == wantedType));
        if (matches) {
            chunk = found;
            return Status::Ok;
        }
        // Chunks start on even offsets, so an odd size has a pad byte it doesn't count: data at 20
        // with size 5 leads to 26. The sum is made in 64 bits, so a huge size can't wrap it.
        std::int64_t next = std::int64_t(found.dataOffset) + found.size + (found.size & 1);
        if (seek(next, Origin::Set) < 0)
            return Status::CannotSeek;
    }
}

Status MmioFile::ascend(ChunkInfo &chunk)
{
    if (chunk.dirty) {
        // The current position counts as the end of the data, so the caller must stand there. With
        // data at 20 and the position at 25 the size becomes 5, written at offset 16; the pad goes
        // to 25 and the position ends at 26.
        std::int64_t end = m_pos;
        std::int64_t size = end - std::int64_t(chunk.dataOffset);
        if (size < 0 || size > 0xFFFFFFFFll)
            return Status::CannotWrite;
        // No rewrite is needed when the size given to createChunk was already right.
        if (std::uint32_t(size) != chunk.size) {
            unsigned char bytes[4];
            putLittleEndian32(bytes, std::uint32_t(size));
            if (seek(std::int64_t(chunk.dataOffset) - 4, Origin::Set) < 0)
                return Status::CannotSeek;
            if (write(bytes, 4) != 4)
                return Status::CannotWrite;
            chunk.size = std::uint32_t(size);
        }
        if (chunk.size & 1) {
            char pad = 0;
            // Correcting the size left the position in the header, so it must return to the end of
            // the data before the pad is written.
            seek(std::int64_t(chunk.dataOffset) + chunk.size, Origin::Set);
            if (write(&pad, 1) != 1)
                return Status::CannotWrite;
        }
        chunk.dirty = false;
        if (m_failed)
            return Status::CannotWrite;
    }
    if (seek(std::int64_t(chunk.dataOffset) + chunk.size + (chunk.size & 1), Origin::Set) < 0)
        return Status::CannotSeek;
    return Status::Ok;
}

Status MmioFile::createChunk(ChunkInfo &chunk, ChunkKind kind)
{
    if (kind == ChunkKind::Riff)
        chunk.id = RiffId;
    else if (kind == ChunkKind::List)
        chunk.id = ListId;
    unsigned char header[12];
    putLittleEndian32(header, chunk.id);
    putLittleEndian32(header + 4, chunk.size);
    putLittleEndian32(header + 8, chunk.formType);
    std::int64_t length = kind == ChunkKind::Plain ? 8 : 12;
    if (m_pos + 8 > 0xFFFFFFFFll)
        return Status::CannotWrite;
    // Taken before the write moves the position. It points at the form type of a RIFF or LIST
    // chunk, so those 4 bytes count towards the size ascend measures.
    chunk.dataOffset = static_cast<std::uint32_t>(m_pos + 8);
    if (write(header, length) != length)
        return Status::CannotWrite;
    chunk.dirty = true;
    return Status::Ok;
}

bool fileExists(const std::string &path)
{
    // stat follows symbolic links, so a link to a regular file counts as existing and a folder
    // does not.
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool deleteFile(const std::string &path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool fileNameValid(const std::string &path)
{
    if (path.empty() || path.size() >= 4096 || path.find('\0') != std::string::npos || path.back() == '/')
        return false;
    struct stat info {};
    // Keeps the slash: "a/b.wav" gives "a/". Without a slash npos + 1 wraps to 0, the folder is
    // empty and the name is accepted; the file itself need not exist.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    return folder.empty() || (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

} // namespace platform::mmio
