#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The input/output error of the file layer: a file that cannot be read or
// written. what() reads "<message>: <path> (<reason>)", e.g.
// "Cannot write the file: /home/u/RAPLISTS.ini (No space left on device)".
class FileIoError : public std::runtime_error {
public:
    FileIoError(const std::filesystem::path &path, const std::string &message,
                const std::string &reason = {});
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A growable byte buffer for reading files into. Unlike std::string it
// does not fill new room with zeros first: the read overwrites it at once.
class FileBytes {
public:
    std::string_view view() const { return {m_data.get(), m_size}; }
    char *data() { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void clear() { m_size = 0; }
    // Makes room for `size` bytes (keeping the first size() of them) and
    // returns where they start; the bytes past size() are undefined.
    char *reserve(size_t size);
    void resize(size_t size) { reserve(size), m_size = size; }
    void swap(FileBytes &other) noexcept;

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0, m_capacity = 0;
};

// Which file was read and how it stood then: the same file (device, inode)
// that has not been written since (size, modification time) has the same
// stamp.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// Reads the whole file into `bytes` with one read. Returns false (and leaves
// `bytes` empty) when the file does not exist; throws FileIoError when it
// exists but cannot be read (no permission, a folder, a named pipe or a
// device, an I/O error). With `stamp`, also gives the file's stamp as it
// was read.
[[nodiscard]] bool readWholeFile(const std::filesystem::path &path, std::string &bytes);
[[nodiscard]] bool readWholeFile(const std::filesystem::path &path, FileBytes &bytes,
                                 FileStamp *stamp = nullptr);

// A file opened for reading; throws FileIoError (naming the path) when it
// cannot be opened, is not a regular file (a folder, a named pipe, a
// device: refused without waiting for a writer), or a read fails. Closed on
// destruction.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    uint64_t size() const { return m_stamp.size; }
    // The file's stamp as it stood when it was opened.
    const FileStamp &stamp() const { return m_stamp; }
    // True when `other` names this very file (also through links).
    bool isSameFileAs(const std::filesystem::path &other) const;
    // Reads up to `count` bytes; fewer only at the end of the file.
    size_t read(char *buffer, size_t count);

    // The file opened for writing too where it allows that (else for
    // reading alone); with `noFollow`, never through a symbolic link in its
    // place. Nothing for a missing file and for a link refused; throws as
    // the constructor does otherwise.
    static std::unique_ptr<InputFile> openForAppend(const std::filesystem::path &path, bool noFollow);

private:
    friend class AtomicFileWriter;
    friend bool appendToUnchangedFile(InputFile &, std::span<const std::string_view>);
    InputFile(const std::filesystem::path &path, int fd); // takes an open descriptor
    void adopt();
    std::filesystem::path m_path;
    int m_fd = -1;
    FileStamp m_stamp;
};

// Replaces a file atomically: the bytes go into a new temporary file in the
// same folder, which commit() flushes to disk and renames over the target, so
// a crash, a full disk or a cancelled copy leaves either the old or the new
// file, never a half-written one. A symbolic link is followed and its target
// replaced, unless Links::Replace is asked for: then the link itself gives
// way to the new file and whatever it pointed to stays untouched. An
// existing file's permission bits are kept. Without commit() the
// temporary file is removed and the target stays as it was. Every failing
// step throws FileIoError naming the target.
//
// Flush::Skip leaves out the flush to disk, for a short-lived hand-over file
// that nobody needs after a crash: still never half-written, but the rename
// does not wait for the disk.
//
// Flush::Batch, for one file of a batch that the caller flushes at its end
// (syncFileSystemOf): the rename does not wait for the disk either, but the
// disk starts on the file's bytes at once, so the batch's flush finds most
// of them written already.
class AtomicFileWriter {
public:
    enum class Flush { ToDisk, Skip, Batch };
    enum class Links { Follow, Replace };

    explicit AtomicFileWriter(const std::filesystem::path &path, Links links = Links::Follow);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    void write(std::string_view bytes);
    // The pieces one after the other, gathered into as few calls as the
    // system allows.
    void write(std::span<const std::string_view> pieces);
    // Appends the next `count` bytes of `in` (fewer only at its end) and
    // returns how many came. The kernel copies them where it can
    // (copy_file_range); across file systems that refuse it, they go
    // through a buffer. Throws FileIoError naming the source when reading
    // fails, the target when writing fails.
    size_t copyFrom(InputFile &in, size_t count);
    void commit(Flush flush = Flush::ToDisk);

private:
    [[noreturn]] void abandon(const char *what, int err);
    size_t copyThroughBuffer(InputFile &in, size_t count);

    std::filesystem::path m_requested, m_target, m_temp;
    Links m_links;
    int m_fd = -1;
    bool m_kernelCopy = true;
    std::unique_ptr<char[]> m_buffer;
    size_t m_bufferSize = 0;
};

// Reads the whole file into `bytes` as readWholeFile does, and keeps it open,
// for writing too where the file allows it, for appendToUnchangedFile:
// what is appended goes to the very file that was read, whatever has been
// put under its name since. With Links::Replace a symbolic link in place of
// the file is never followed: it reads as a missing file. Nothing (and
// `bytes` empty) for a missing file.
[[nodiscard]] std::unique_ptr<InputFile> readWholeFileToAppend(const std::filesystem::path &path,
                                                               AtomicFileWriter::Links links, FileBytes &bytes);

// Adds `pieces` to the end of a file kept by readWholeFileToAppend and
// flushes them to disk, when the file still has the stamp it was read with;
// the caller knows that the old bytes followed by the pieces are the whole
// new file. Returns false, having changed nothing, when the file changed
// since or was not opened for writing: the caller then replaces it whole. A
// write that fails (a full disk) cuts the file back to its old length and
// throws FileIoError, so the old bytes stay as they were and nothing is
// added. Once it has returned true, the file's stamp is no longer the one
// kept: a second append is refused.
[[nodiscard]] bool appendToUnchangedFile(InputFile &file, std::span<const std::string_view> pieces);

// AtomicFileWriter with all the bytes at once.
void saveFileAtomically(const std::filesystem::path &path, std::string_view bytes,
                        AtomicFileWriter::Flush flush = AtomicFileWriter::Flush::ToDisk);

// The ending of the temporary names below.
inline constexpr std::string_view kTemporaryNameEnding = ".tmp";
// A fresh name beside `target` in the temporary naming AtomicFileWriter
// uses: the program's own form (platform/base/OwnNames.h) with the stem
// "." + the file name, cut where the whole would not fit one file name,
// and the ending ".tmp"; each call gives another.
std::filesystem::path temporaryNameBeside(const std::filesystem::path &target);
// The process id in a bare name of that naming; 0 for any other name.
long temporaryNameOwner(std::string_view name);

// Flushes everything written to the file system that holds `folder` to disk
// (one call in place of a flush per file, for a batch of files committed with
// Flush::Skip or Flush::Batch). Throws FileIoError naming the folder when the
// folder cannot be opened or the flush fails, as a write error found only now.
void syncFileSystemOf(const std::filesystem::path &folder);

} // namespace platform
