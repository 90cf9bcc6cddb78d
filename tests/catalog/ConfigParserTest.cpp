/*
 * Checks that the files written by the title, playlist and disc stores read the same through
 * Python's configparser as through platform::IniFile. The test fills the three stores with awkward
 * values, writes a small Python script and compares the two dumps as text, so both readers must
 * print sections and keys in the same form and order. Without python3 the test is skipped.
 */
#include "tests/catalog/CatalogFixtures.h"

#include "platform/base/Text.h"
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

using namespace catalogtest;
namespace fs = std::filesystem;

namespace {

// Every section, key (folded) and value of the file, one per line, as an
// outside INI reader sees it.
std::string readByConfigParser(const fs::path &script, const fs::path &file)
{
    std::string out;
    // The encoding is fixed so that non-ASCII values print as UTF-8 in every locale. The quotes
    // are needed for the space in "RealAudio files", and 2>&1 brings a Python traceback into the
    // failure message.
    const int status = testsupport::runCommand("PYTHONIOENCODING=utf-8 python3 '" + script.string() + "' '" +
                                                   file.string() + "' 2>&1",
                                               &out);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::string readByOurselves(const fs::path &file)
{
    const platform::IniFile ini(file);
    std::string out;
    for (const std::string &section : ini.sectionNames()) {
        out += "[" + section + "]\n";
        // configparser turns keys into lower case by default, so ours are folded to match.
        for (const std::string &key : ini.keys(section))
            out += platform::toLowerAscii(key) + "=" + ini.readPath(section, key, "") + "\n";
    }
    return out;
}

} // namespace

TEST(OutsideReader, ReadsWhatTheStoresWrite)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    testsupport::IsolatedEnvironment env;
    const fs::path folder = env.root() / "RealAudio files";
    fs::create_directories(folder);
    const fs::path script = env.root() / "dump.py";
    // interpolation=None keeps a "%" in a value from being taken as a reference, and newline=''
    // hands the line ends over untranslated. configparser is strict by default: a section or key
    // written twice raises an error and fails the test.
    testsupport::writeFile(script,
                           "import configparser, sys\n"
                           "p = configparser.ConfigParser(interpolation=None)\n"
                           "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                           "    p.read_file(f)\n"
                           "for s in p.sections():\n"
                           "    print('[' + s + ']')\n"
                           "    for k, v in p.items(s):\n"
                           "        print(k + '=' + v)\n");

    TRAInfoManager titles;
    titles.SetIniFileName((folder / "TMXRAFDB.ini").string());
    titles.AddTitle("Caf\xC3\xA9 Trio", "100% [live] = loud; #1", "1:02:03", "Stereo 64 kbps",
                    "(c) 1999 R\xC2\xAE", (folder / "Caf\xC3\xA9 Trio_100%.ra").string(), 1234567, 3723);
    // If the line break were stored as it is, "break" would stand on a line without a delimiter,
    // which configparser rejects. The path tests a value longer than 255 characters.
    titles.AddTitle("Line\r\nbreak", "", "0:01", "Mono", "", "/music/" + std::string(300, 'p') + ".ra", 1, 1);
    titles.EditTitle("1", "Edited", "Title: with colon", "(c)");
    TRAListManager lists;
    lists.SetIniFileName((folder / "RAPLISTS.ini").string());
    lists.SetInfoManager(&titles);
    const std::string list = lists.AddPlayList("Evening mix");
    // Title 2 appears twice in the list, so repeated entries are compared as well.
    lists.SetPlayListTitles(list, {"2", "1", "2"});
    TCDInfoManager discs;
    discs.SetIniFileName("cdplayer.ini");
    discs.SelectDisc("1A2B3C4D", 3);
    discs.SetArtist("Artist = name");

    for (const fs::path &file : {folder / "TMXRAFDB.ini", folder / "RAPLISTS.ini", env.windowsFolder() / "cdplayer.ini"})
        EXPECT_EQ(readByConfigParser(script, file), readByOurselves(file)) << file;
    // Equal dumps could both be wrong or empty, so one edited value is looked for by its text.
    EXPECT_NE(readByOurselves(folder / "TMXRAFDB.ini").find("title=Title: with colon"), std::string::npos);
}
