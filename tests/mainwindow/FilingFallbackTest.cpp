// Filing a title where the folder's file system refuses a rename that never
// replaces, hard links, or both (exFAT through FUSE, NFS, CIFS, sshfs): the
// calls are made to fail here as such a file system fails them
// (tests/support/RefusedCalls.h).

#include "mainwindow/StreamFiles.h"
#include "tests/support/RefusedCalls.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

TEST(FilingFallback, TitlesAreFiledWhereverAPlainRenameWorksAndNeverReplaceAFile)
{
    struct Case { int renameat2Error, linkError; const char *what; };
    const Case cases[] = {
        {EINVAL, EPERM, "exFAT through FUSE"},
        {EINVAL, 0, "NFS: no flag, hard links"},
        {EINVAL, EOPNOTSUPP, "CIFS without hard links"},
        {ENOSYS, EMLINK, "an old kernel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string folder = dir.path().string();
        testsupport::writeFile(dir / "A_B.ra", "the user's");
        HeldWorkFile work = HeldWorkFile::create(folder, "A_B.ra", kUnfinishedTitleEnding);
        ASSERT_TRUE(work.held());
        const std::string working = work.path();
        testsupport::writeFile(working, "title");
        {
            testsupport::RefusedCalls refused(c.renameat2Error, c.linkError);
            EXPECT_FALSE(work.moveTo((dir / "A_B.ra").string()));
            EXPECT_EQ(errno, EEXIST);
            EXPECT_TRUE(work.held());
            ASSERT_TRUE(work.moveTo((dir / "A_B0.ra").string())) << std::strerror(errno);
        }
        EXPECT_FALSE(work.held());
        EXPECT_EQ(testsupport::readFile(dir / "A_B.ra"), "the user's");
        EXPECT_EQ(testsupport::readFile(dir / "A_B0.ra"), "title");
        EXPECT_FALSE(fs::exists(working));
        EXPECT_EQ(testsupport::folderDigests(dir.path()).size(), 2u) << "nothing else is left";
    }
}

// Where no way of filing works, the title is neither lost nor replaced by a
// reservation: keep() copies it under a name no clean-up takes.
TEST(FilingFallback, ATitleThatCannotBeFiledIsKeptUnderANameOfItsOwn)
{
    testsupport::TempDir dir;
    HeldWorkFile work = HeldWorkFile::create(dir.path().string(), "A_B.ra", kUnfinishedTitleEnding);
    const std::string working = work.path();
    testsupport::writeFile(working, "title");
    testsupport::RefusedCalls refused(EINVAL, EPERM, EIO, ".unfinished");
    EXPECT_FALSE(work.moveTo((dir / "A_B.ra").string()));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(fs::exists(dir / "A_B.ra")) << "the reservation stays";
    const std::string kept = work.keep();
    EXPECT_EQ(fs::path(kept).extension(), ".ra");
    EXPECT_FALSE(IsWorkFileName(fs::path(kept).filename().string(), kUnfinishedTitleEnding));
    EXPECT_EQ(testsupport::readFile(kept), "title");
    EXPECT_EQ(testsupport::folderDigests(dir.path()).size(), 1u) << "the copy alone is left";
}
