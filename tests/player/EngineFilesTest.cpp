// Installing the playback engine's codec files into the system folder.

#include "player/EngineFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testsupport;
using player::EngineFileState;

// The five cases share one pair of folders set up once, so what one install leaves is there for
// the next, and the checks after the loop judge the sum.
TEST(EngineFiles, EachFileIsFoundWithoutRegardToCaseAndCopiedOnlyWhenTheSystemFolderLacksIt)
{
    TempDir dir;
    const fs::path source = dir / "export", system = dir / "sys";
    fs::create_directories(source);
    writeFile(source / "ra32dnet.dll", "codec one");
    writeFile(source / "Ra3228_8.Dll", "codec two");
    writeFile(source / "ra3214_4.dll", "codec three");
    fs::create_directories(system);
    // Same bytes as the source's "codec two", so the file counts as present although its name is
    // spelled in another case.
    writeFile(system / "ra3228_8.dll", "codec two");
    // Other bytes than the source's "codec three": the install has to fail and leave these in
    // place, which the read after the loop confirms.
    writeFile(system / "RA3214_4.DLL", "codec zero");
    writeFile(system / "decdnet.dll", "kept");

    struct Case {
        const char *name;
        EngineFileState state;
        const char *what;
    } cases[] = {
        {"RA32DNET.DLL", EngineFileState::Copied, "lower-case source, copied under the list's name"},
        {"RA3228_8.DLL", EngineFileState::Present, "the system folder has it in another case"},
        {"RA3214_4.DLL", EngineFileState::Failed, "an older file of the name is not replaced"},
        {"DECDNET.DLL", EngineFileState::Present, "no source to tell it by"},
        {"PNCRTD.DLL", EngineFileState::NoSource, "in neither folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const player::EngineFileResult result = player::InstallEngineFile(source, system, c.name);
        EXPECT_EQ(result.state, c.state);
        // An error text comes with Failed and with no other state: PNCRTD.DLL, found nowhere,
        // gives NoSource and an empty error.
        EXPECT_EQ(result.error.empty(), c.state != EngineFileState::Failed) << result.error;
    }
    EXPECT_EQ(readFile(system / "RA32DNET.DLL"), "codec one");
    EXPECT_EQ(readFile(system / "RA3214_4.DLL"), "codec zero");
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(system))
        names.insert(entry.path().filename().string());
    // Three files were there and one case copies, so four names remain. Comparing exact spellings
    // also catches a second copy in another case, such as RA3228_8.DLL beside ra3228_8.dll.
    EXPECT_EQ(names, (std::set<std::string>{"RA32DNET.DLL", "ra3228_8.dll", "RA3214_4.DLL", "decdnet.dll"}))
        << "no temporary file stays";
}

TEST(EngineFiles, ALinkPipeOrFolderInAnEngineFilesPlaceIsNamedNeverInstalledOrWaitedFor)
{
    struct Case {
        const char *what;
        bool inSystemFolder; // else in the source folder
        // Gets the full path at which to put the odd entry; the folder around it exists by then.
        std::function<void(const fs::path &)> make;
        const char *kind;
    };
    const Case cases[] = {
        {"a link in the source", false,
         [](const fs::path &at) { fs::create_symlink(at.parent_path() / "elsewhere", at); }, "a symbolic link"},
        {"a pipe in the source", false, [](const fs::path &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "a named pipe"},
        {"a folder in the source", false, [](const fs::path &at) { fs::create_directory(at); }, "a folder"},
        {"a link in the system folder", true,
         [](const fs::path &at) { fs::create_symlink(at.parent_path().parent_path() / "elsewhere", at); },
         "a symbolic link"},
        {"a pipe in the system folder", true, [](const fs::path &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "a named pipe"},
        {"a folder in the system folder", true, [](const fs::path &at) { fs::create_directory(at); }, "a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder tree for each case, so no entry left by an earlier one can be found by a
        // later one.
        TempDir dir;
        const fs::path source = dir / "export", system = dir / "sys";
        fs::create_directories(source);
        fs::create_directories(system);
        writeFile(dir / "elsewhere", "codec");
        writeFile(dir / "sys" / "elsewhere", "codec");
        // With a regular source file in place, the failure can only come from the entry in the
        // system folder.
        if (c.inSystemFolder)
            writeFile(source / "ra32dnet.dll", "codec");
        // Spelled unlike the requested RA32DNET.DLL: the error has to quote the entry as it stands
        // on disk, and the exists() check below looks for a new file, not for this entry.
        c.make((c.inSystemFolder ? system : source) / "Ra32DNet.dll");
        // Opening a named pipe for reading normally blocks until a writer comes, and none does
        // here, so an install that opened it would hang the test.
        const player::EngineFileResult result = player::InstallEngineFile(source, system, "RA32DNET.DLL");
        EXPECT_EQ(result.state, EngineFileState::Failed);
        EXPECT_NE(result.error.find("Ra32DNet.dll is " + std::string(c.kind)), std::string::npos) << result.error;
        EXPECT_FALSE(fs::exists(system / "RA32DNET.DLL")) << "nothing installed beside it";
    }
}

TEST(EngineFiles, AFailedCopyLeavesNothingThatCountsAsInstalled)
{
    TempDir dir;
    const fs::path source = dir / "export";
    fs::create_directories(source);
    // The source is a regular file, so the first failure comes from the destination alone.
    writeFile(source / "ra32dnet.dll", "codec");
    // The system folder's place is taken by a file: nothing can go there.
    writeFile(dir / "sys", "not a folder");
    const player::EngineFileResult result = player::InstallEngineFile(source, dir / "sys", "RA32DNET.DLL");
    EXPECT_EQ(result.state, EngineFileState::Failed);
    EXPECT_FALSE(result.installed());
    EXPECT_FALSE(result.error.empty());

    // A folder under the file's name is no engine file: nothing appears.
    const fs::path system = dir / "sys2";
    fs::create_directories(system);
    fs::create_directory(source / "ra3228_8.dll");
    EXPECT_EQ(player::InstallEngineFile(source, system, "RA3228_8.DLL").state, EngineFileState::Failed);
    // Empty rules out a temporary or half-made entry too, not just RA3228_8.DLL.
    EXPECT_TRUE(fs::is_empty(system));
}
