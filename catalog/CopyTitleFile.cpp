#include "catalog/CDInfoManager.h"

#include "catalog/CatalogSupport.h"

#include <climits>
#include <filesystem>

using namespace catalog;

std::string CopyTitleFile(const std::string &sourcePath, const std::string &destinationFolder,
                          TCopyProgress *progress, platform::AtomicFileWriter::Flush flush)
{
    constexpr size_t ChunkSize = 100000;
    const std::string source = CollapseDoubleBackslash(sourcePath);
    const std::string bare = bareFileName(source);
    if (progress)
        progress->SetFileName(bare);
    const std::string destination = joinFolder(destinationFolder, bare);
    const std::string result = "FileName=" + bare;

    platform::InputFile in(source);
    // Copying a file onto itself would truncate it before reading it.
    if (in.isSameFileAs(destination)) {
        if (progress) {
            progress->StartFile(1);
            progress->StepFile();
        }
        return result;
    }
    // A link standing in the folder under the name is replaced, never
    // written through: the folder may hold links to anywhere.
    std::error_code linkError;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(destination, linkError)))
        std::filesystem::remove(destination, linkError);
    const uint64_t chunks = in.size() / ChunkSize;
    const uint64_t rest = in.size() % ChunkSize;
    if (progress)
        progress->StartFile(chunks + 1 > uint64_t(INT_MAX) ? INT_MAX : int(chunks + 1));

    // The copy replaces the destination only when complete: a cancelled or
    // failed copy leaves an older file of that name whole.
    platform::AtomicFileWriter out(destination);
    // The kernel copies and writes out whole pages much faster than pages
    // split between two calls: each chunk's copy stops at the last page
    // boundary within it, and the bytes after that go with the next one.
    constexpr uint64_t PageSize = 4096;
    uint64_t copied = 0;
    auto copyUpTo = [&](uint64_t end) {
        if (end > copied)
            copied += out.copyFrom(in, size_t(end - copied));
    };
    for (uint64_t i = 0; i < chunks; ++i) {
        const uint64_t end = (i + 1) * ChunkSize;
        copyUpTo(i + 1 == chunks && rest == 0 ? end : end / PageSize * PageSize);
        if (progress) {
            progress->StepFile();
            if (progress->Cancelled())
                return result;
        }
    }
    if (rest > 0) {
        copyUpTo(in.size());
        if (progress)
            progress->StepFile();
    }
    out.commit(flush);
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
