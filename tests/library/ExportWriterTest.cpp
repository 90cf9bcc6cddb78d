// The export writer's roll-back on a real folder: what an export writes
// over a file the undo keeps by a hard link must not reach the kept file.

#include "library/ExportWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

// A merge into a playlist file without playlist "1" adds that section at
// the file's end, which the INI layer would do in place, through the very
// file the undo keeps.
TEST(ExportUndoTest, AFailedMergeGivesBackAPlaylistFileTheMergeAddedTo)
{
    TempDir dir;
    const std::string old = "[2]\r\nPlayListName=Other\r\nCount=0\r\n\r\n";
    writeFile(dir / library::ExportPlaylistFileName, old);
    {
        library::ExportUndo undo(dir.path().string());
        undo.Note(library::ExportPlaylistFileName);
        library::WriteExportPlaylist(dir.path().string(), "New", true, {"7"});
        ASSERT_NE(readFile(dir / library::ExportPlaylistFileName).find("PlayListName=New"), std::string::npos);
        undo.RollBack();
    }
    EXPECT_EQ(readFile(dir / library::ExportPlaylistFileName), old);
    EXPECT_EQ(folderDigests(dir.path()).size(), 1u) << "nothing kept stays";
}

// An export killed after it replaced a file leaves what it kept of the old
// one as the only copy; once the kept name is a second link to what stands
// there, it has no use. The next export's clean-up tells the two apart.
TEST(ExportUndoTest, WhatAKilledExportKeptGoesOnlyWhereNothingIsLost)
{
    struct Case { const char *shows; bool replaced; size_t files; };
    for (const Case c : {Case{"the file was replaced: its old bytes stay", true, 2},
                         Case{"the file stands as it was: the second link goes", false, 1}}) {
        SCOPED_TRACE(c.shows);
        TempDir dir;
        const std::filesystem::path title = dir / "t0.ra";
        writeFile(title, "old title");
        const pid_t killed = ::fork();
        if (killed == 0) {
            library::ExportUndo undo(dir.path().string());
            undo.Note("t0.ra");
            ::_exit(0); // no roll-back, no commit: as a SIGKILL leaves it
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        if (c.replaced) {
            std::filesystem::remove(title);
            writeFile(title, "new title");
        }
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            ageFile(entry.path(), 3600);
        library::RemoveExportLeftovers(dir.path().string());
        std::vector<std::string> contents;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            contents.push_back(readFile(entry.path()));
        std::sort(contents.begin(), contents.end());
        EXPECT_EQ(contents.size(), c.files);
        EXPECT_EQ(contents.front(), c.replaced ? "new title" : "old title");
        if (c.replaced) {
            EXPECT_EQ(contents.back(), "old title") << "the only copy of the old bytes was taken";
        }
    }
}
