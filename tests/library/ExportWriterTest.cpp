// The export writer's roll-back on a real folder: what an export writes
// over a file the undo keeps by a hard link must not reach the kept file.

#include "library/ExportWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
