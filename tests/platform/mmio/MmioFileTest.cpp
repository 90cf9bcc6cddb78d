/*
 * Checks file access and RIFF chunk handling against real files in temporary folders. Chunks are
 * written through the class and the raw bytes compared with the expected layout, then the same
 * file is searched through the class again. The other tests cover writes that fail at a size
 * limit, the helpers for file names, and which kinds of file may be opened at all.
 */
#include "platform/mmio/MmioFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace platform::mmio;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Reads four bytes, lowest first; the caller must make sure they exist. Each char goes through an
// unsigned byte first, since a signed one of 0x80 or more would spread its sign over the higher
// bits.
std::uint32_t le32(const std::string &bytes, size_t offset)
{
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}

} // namespace

// Nested chunks written through a tiny buffer: ascend fixes each size, pads
// an odd one, and descend finds them again by id and form type.
TEST(MmioFile, ChunksRoundTripWithSizesAndPadding)
{
    TempDir dir;
    const std::string path = (dir / "c.riff").string();
    {
        auto file = MmioFile::open(path, MmioFile::Access::ReadWrite, true);
        ASSERT_TRUE(file);
        // Five bytes are fewer than a chunk header of eight or the ten data bytes, so writes and
        // size corrections have to work across buffer boundaries.
        ASSERT_TRUE(file->setBuffer(5));
        ChunkInfo riff;
        riff.formType = makeFourCC('T', 'E', 'S', 'T');
        ASSERT_EQ(file->createChunk(riff, ChunkKind::Riff), Status::Ok);
        ChunkInfo odd;
        odd.id = makeFourCC('o', 'd', 'd', ' ');
        ASSERT_EQ(file->createChunk(odd, ChunkKind::Plain), Status::Ok);
        ASSERT_EQ(file->write("abc", 3), 3);
        ASSERT_EQ(file->ascend(odd), Status::Ok);
        ChunkInfo even;
        even.id = makeFourCC('e', 'v', 'e', 'n');
        ASSERT_EQ(file->createChunk(even, ChunkKind::Plain), Status::Ok);
        ASSERT_EQ(file->write("0123456789", 10), 10);
        ASSERT_EQ(file->ascend(even), Status::Ok);
        // The outer chunk is closed last, because its size includes the inner chunks and their
        // padding.
        ASSERT_EQ(file->ascend(riff), Status::Ok);
        // Closed before the file is read back by name, so that nothing is still waiting in the
        // buffer.
        ASSERT_TRUE(file->close());
    }
    const std::string bytes = readFile(path);
    // The RIFF header with its form type takes 12 bytes, the odd chunk 8 + 3 + 1 pad, and the even
    // one 8 + 10: 42 in all.
    ASSERT_EQ(bytes.size(), 12u + 8 + 4 + 8 + 10);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The size leaves out the id and the size field themselves: 42 - 8 = 34.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    // The odd chunk starts at 12, so its size is at 16. It says 3, without the pad byte at 23.
    EXPECT_EQ(le32(bytes, 16), 3u);
    EXPECT_EQ(bytes[23], '\0');  // pad byte
    EXPECT_EQ(le32(bytes, 28), 10u);

    auto file = MmioFile::open(path, MmioFile::Access::Read, false);
    ASSERT_TRUE(file);
    ChunkInfo riff;
    riff.formType = makeFourCC('T', 'E', 'S', 'T');
    ASSERT_EQ(file->descend(riff, nullptr, Find::Riff), Status::Ok);
    ChunkInfo wanted;
    wanted.id = makeFourCC('e', 'v', 'e', 'n');
    // The search has to step over the odd chunk and its pad byte to land on the next header at 24.
    ASSERT_EQ(file->descend(wanted, &riff, Find::Chunk), Status::Ok);
    char data[10];
    ASSERT_EQ(file->read(data, 10), 10);
    EXPECT_EQ(std::string(data, 10), "0123456789");
    ChunkInfo missing;
    missing.id = makeFourCC('n', 'o', 'n', 'e');
    // The read above ended at the end of the file, so the search goes back to the first inner
    // chunk, past the four-byte form type.
    file->seek(riff.dataOffset + 4, Origin::Set);
    EXPECT_EQ(file->descend(missing, &riff, Find::Chunk), Status::ChunkNotFound);
}

// A write the disk refuses fails, and so does every later one: no file
// goes on as if the missing bytes were there.
TEST(MmioFile, RefusedWritesFailAndStayFailed)
{
    TempDir dir;
    const std::string path = (dir / "big.bin").string();
    auto file = MmioFile::open(path, MmioFile::Access::Write, true);
    ASSERT_TRUE(file);
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Two blocks make 16384 bytes and fit, the third would reach 24576. Only the soft limit is
    // lowered, so it can be raised again afterwards.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string block(8192, 'x');
    bool failed = false;
    for (int i = 0; i < 10 && !failed; ++i)
        failed = file->write(block.data(), std::int64_t(block.size())) < 0;
    // Closed while the limit still holds, so close() has to report the earlier failure.
    const bool closed = file->close();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(closed);
}

TEST(MmioFile, NameTests)
{
    TempDir dir;
    const std::string path = (dir / "x.wav").string();
    // The name is valid although no such file exists yet; its folder has to exist.
    EXPECT_TRUE(fileNameValid(path));
    EXPECT_FALSE(fileNameValid((dir / "missing-folder/x.wav").string()));
    EXPECT_FALSE(fileNameValid(""));
    EXPECT_FALSE(fileExists(path));
    testsupport::writeFile(path, "x");
    EXPECT_TRUE(fileExists(path));
    EXPECT_FALSE(fileExists(dir.path().string()));  // a folder is not a file
    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(MmioFile::open(path, MmioFile::Access::Read, false));
}

// A WAV name the user typed may name anything: only a regular file opens,
// a named pipe without a writer is refused at once instead of waited on,
// and a device is never read.
TEST(MmioFile, OnlyARegularFileOpensAndAPipeIsNeverWaitedOn)
{
    TempDir dir;
    testsupport::WatchedPipe pipe(dir / "pipe.wav");
    // Opening follows links, so the target decides: this one leads to a device whose data never
    // ends.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    testsupport::writeFile(dir / "plain.wav", "RIFF");
    std::filesystem::create_symlink(dir / "plain.wav", dir / "link.wav");
    struct Case { const char *shows; std::filesystem::path path; bool opens; };
    const Case cases[] = {
        {"a named pipe", pipe.path(), false},
        {"a link to a device", dir / "zero.wav", false},
        {"a device", "/dev/null", false},
        {"a regular file", dir / "plain.wav", true},
        {"a link to a regular file", dir / "link.wav", true},
    };
    for (const Case &c : cases)
        for (auto access : {MmioFile::Access::Read, MmioFile::Access::ReadWrite})
            EXPECT_EQ(bool(MmioFile::open(c.path.string(), access, false)), c.opens) << c.shows;
    EXPECT_FALSE(MmioFile::open(pipe.path().string(), MmioFile::Access::Write, true)) << "nor is one written";
    EXPECT_FALSE(MmioFile::open(pipe.path().string(), MmioFile::Access::Write, false)) << "nor is one written";
    EXPECT_FALSE(pipe.heldUp()) << "every case ran under the watch";
    // Still a pipe, so the attempt to create a file under its name did not replace it.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe.path()));
}
