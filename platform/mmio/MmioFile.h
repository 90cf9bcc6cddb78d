#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::mmio {

// Four characters packed into 32 bits, first character in the lowest byte.
using FourCC = std::uint32_t;
constexpr FourCC makeFourCC(char c0, char c1, char c2, char c3)
{
    return FourCC(std::uint8_t(c0)) | FourCC(std::uint8_t(c1)) << 8 | FourCC(std::uint8_t(c2)) << 16 |
           FourCC(std::uint8_t(c3)) << 24;
}
inline constexpr FourCC RiffId = makeFourCC('R', 'I', 'F', 'F');
inline constexpr FourCC ListId = makeFourCC('L', 'I', 'S', 'T');

// One chunk as found by descend or made by createChunk. dataOffset is the
// file offset of the chunk's data (for "RIFF" and "LIST" that is where the
// form type lies); a chunk made by createChunk is dirty until ascend fixes
// its size.
struct ChunkInfo {
    FourCC id = 0;
    std::uint32_t size = 0;
    FourCC formType = 0;
    std::uint32_t dataOffset = 0;
    bool dirty = false;
};

enum class Find { Any, Chunk, Riff, List };
enum class ChunkKind { Plain, Riff, List };
enum class Origin { Set, Current, End };

// Results of the chunk operations.
enum class Status { Ok, ChunkNotFound, CannotRead, CannotWrite, CannotSeek };

// A file with an internal buffer and RIFF chunk navigation. One thread at
// a time uses a file. Positions and sizes are bytes. A failed write to the
// disk makes every later write of the file fail too.
class MmioFile {
public:
    enum class Access { Read, Write, ReadWrite };

    // Opens an existing file, or creates (truncates) it when `create` is set.
    // Null on failure.
    static std::unique_ptr<MmioFile> open(const std::string &path, Access access, bool create);
    ~MmioFile();
    MmioFile(const MmioFile &) = delete;
    MmioFile &operator=(const MmioFile &) = delete;

    // Flushes and closes; false when the buffered bytes could not be written.
    [[nodiscard]] bool close();

    // Bytes read (0 at the end), -1 on failure.
    std::int64_t read(void *data, std::int64_t count);
    // Bytes taken (all of them), -1 on failure.
    std::int64_t write(const void *data, std::int64_t count);
    // The new position, -1 on failure (a negative position).
    std::int64_t seek(std::int64_t offset, Origin origin);
    std::int64_t position() const { return m_pos; }

    // Reads the chunk header at the current position; with Find other than
    // Any skips chunks until one has the id (and, for Riff and List, the
    // form type) given in `chunk`. A parent limits the search to its data.
    Status descend(ChunkInfo &chunk, const ChunkInfo *parent, Find find);
    // Leaves the chunk: a dirty chunk gets its size written and a pad byte
    // when the size is odd; the position moves behind the chunk.
    Status ascend(ChunkInfo &chunk);
    // Writes a chunk header (with the form type for Riff and List) at the
    // current position and stays inside the new chunk.
    Status createChunk(ChunkInfo &chunk, ChunkKind kind);

    // Changes the internal buffer's size (bytes, 0 for none); false for a
    // negative size or when pending bytes cannot be written.
    bool setBuffer(std::int64_t size);
    bool createdForWriting() const { return m_created; }
    // The system's error number of the first write that failed (ENOSPC for
    // a full disk), 0 while none failed.
    int writeError() const { return m_writeError; }
    const std::string &path() const { return m_path; }

private:
    MmioFile(int fd, std::string path, bool created);
    bool flushWrites();
    std::int64_t fileSize();

    int m_fd;
    std::string m_path;
    bool m_created;
    bool m_failed = false;
    int m_writeError = 0;
    std::int64_t m_pos = 0;
    std::vector<char> m_buffer;
    std::int64_t m_bufferSize = 8192;
    // Either pending writes (m_writing) or read-ahead, covering
    // [m_bufferOffset, m_bufferOffset + m_bufferLength).
    bool m_writing = false;
    std::int64_t m_bufferOffset = 0;
    std::int64_t m_bufferLength = 0;
};

// The name tests of the multimedia file layer.
bool fileExists(const std::string &path);
bool deleteFile(const std::string &path);
bool fileNameValid(const std::string &path);

} // namespace platform::mmio
