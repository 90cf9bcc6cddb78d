// Installing the playback engine's codec files into the system folder.

#include "player/EngineFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testsupport;
using player::EngineFileState;

TEST(EngineFiles, EachFileIsFoundWithoutRegardToCaseAndCopiedOnlyWhenTheSystemFolderLacksIt)
{
    TempDir dir;
    const fs::path source = dir / "export", system = dir / "sys";
    fs::create_directories(source);
    writeFile(source / "ra32dnet.dll", "codec one");
    writeFile(source / "Ra3228_8.Dll", "codec two");
    fs::create_directories(system);
    writeFile(system / "ra3228_8.dll", "already there");
    fs::create_symlink(dir / "elsewhere", source / "ra3214_4.dll");
    writeFile(dir / "elsewhere", "outside");
    // Nobody ever writes into it: opening it to read would wait for ever.
    ASSERT_EQ(::mkfifo((source / "pNcRtD.dll").c_str(), 0600), 0);

    struct Case {
        const char *name;
        EngineFileState state;
        const char *what;
    } cases[] = {
        {"RA32DNET.DLL", EngineFileState::Copied, "lower-case source, copied under the list's name"},
        {"RA3228_8.DLL", EngineFileState::Present, "the system folder has it in another case"},
        {"PNCRTD.DLL", EngineFileState::NoSource, "a named pipe is no engine file"},
        {"DECDNET.DLL", EngineFileState::NoSource, "in neither folder"},
        {"RA3214_4.DLL", EngineFileState::NoSource, "a link is no engine file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(player::InstallEngineFile(source, system, c.name).state, c.state);
    }
    EXPECT_EQ(readFile(system / "RA32DNET.DLL"), "codec one");
    EXPECT_EQ(readFile(system / "ra3228_8.dll"), "already there");
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(system))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"RA32DNET.DLL", "ra3228_8.dll"})) << "no temporary file stays";
}

TEST(EngineFiles, AFailedCopyLeavesNothingThatCountsAsInstalled)
{
    TempDir dir;
    const fs::path source = dir / "export";
    fs::create_directories(source);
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
    EXPECT_EQ(player::InstallEngineFile(source, system, "RA3228_8.DLL").state, EngineFileState::NoSource);
    EXPECT_TRUE(fs::is_empty(system));
}
