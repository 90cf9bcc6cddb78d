/*
 * Checks how settings travel between a TunemillSettings value and its INI file. A test either
 * writes a value with WriteSettings and reads it back, or puts hand-made text on disk and looks at
 * what ReadSettings makes of it. The tests share helpers but no state. A written IniFile is
 * flushed before the checks, since they read the disk.
 */
#include "mainwindow/Settings.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {
// What ReadSettings must give when nothing usable is stored: the struct's own defaults, with both
// folders falling back to the program folder.
TunemillSettings defaultsFor(const std::string &exeDir)
{
    TunemillSettings s;
    s.WavInitialDir = exeDir;
    s.EMailDir = exeDir;
    return s;
}

// Opens a new IniFile on each call, so the result comes from the disk. testsupport::readFile is
// another function and gives the raw text.
TunemillSettings readFile(const std::filesystem::path &file, const std::string &exeDir = "/prog/")
{
    platform::IniFile ini(file);
    return ReadSettings(ini, exeDir);
}
} // namespace

TEST(SettingsFile, EveryKeyRoundTrips)
{
    TempDir dir;
    TunemillSettings s;
    // The values must pass the reader's limits to come back equal: 50 is the largest BlockCount
    // and 9 the last CddbServerIndex it keeps.
    s.Left = -12; s.Top = 300;
    s.DeviceType = 7; s.BlockCount = 50; s.CopyMode = SettingsCopyMode::cmBurst;
    s.CDDAKBPS = 612; s.CDDAMode = false; s.MPMode = true;
    s.FlavorIndex = 4; s.WavFlavorIndex = 2; s.RAKBPS = 77;
    s.PerfectPlay = false; s.SelectiveRecording = true; s.WavPerfectPlay = false; s.WavSelectiveRecording = true;
    s.TVWidth = 200; s.TipNumber = 9; s.ShowCoTip = false; s.VisualEffects = false;
    s.CddbServerIndex = 9; s.CddbRASIndex = 1; s.CddbFirewall = true;
    s.CddbEMailName = "jo"; s.CddbEMailServer = "mail.example.org"; s.CddbProxyName = "proxy:8080";
    s.WavInitialDir = "/music/wav files/"; s.EMailDir = "/mail dir/";
    {
        platform::IniFile ini(dir / "Tunemill.ini");
        WriteSettings(ini, s, true);
        ini.flush();
    }
    EXPECT_EQ(readFile(dir / "Tunemill.ini"), s);

    const std::string text = testsupport::readFile(dir / "Tunemill.ini");
    // A round trip alone would miss a key misspelt alike in reader and writer, so the text is
    // pinned too: CRLF line ends, key order, booleans as 0 or 1, cmBurst as 2.
    const char *expected[] = {"[Position]\r\nLeft=-12\r\nTop=300\r\n",
        "[CDDA]\r\nDeviceType=7\r\nBlockCount=50\r\nCopyMode=2\r\nCDDAKBPS=612\r\nCDDAMode=0\r\nMPMode=1\r\n",
        "[RealAudio]\r\nFlavorIndex=4\r\nWavFlavorIndex=2\r\nRAKBPS=77\r\nPerfectPlay=0\r\n"
        "SelectiveRecording=1\r\nWavPerfectPlay=0\r\nWavSelectiveRecording=1\r\n",
        "[Format]\r\nTVWidth=200\r\nTipNumber=9\r\nShowCoTip=0\r\nVisualEffects=0\r\n",
        "[CDDB]\r\nServerIndex=9\r\nRASindex=1\r\nFirewall=1\r\nEMailName=jo\r\n"
        "EMailServer=mail.example.org\r\nProxyName=proxy:8080\r\n",
        "[WAV]\r\nInitialDir=/music/wav files/\r\n", "[EMail]\r\nEMailDir=/mail dir/\r\n"};
    for (const char *section : expected)
        EXPECT_NE(text.find(section), std::string::npos) << section << "\nin:\n" << text;
}

TEST(SettingsFile, MissingEmptyOrGarbageFilesGiveTheDefaults)
{
    TempDir dir;
    testsupport::writeFile(dir / "empty.ini", "");
    // The length is given because the leading NUL would otherwise end the string at once. 32 bytes
    // stop after Top=abc, so the last line has no line end.
    testsupport::writeFile(dir / "garbage.ini", std::string("\x00\xff[[[\r\n==\nLeft\n[Position\nTop=abc\r\n", 32));
    // 12x must give the default 26, not 12: trailing letters spoil the whole number.
    testsupport::writeFile(dir / "wrongtypes.ini",
                           "[Position]\nLeft=forty\nTop=\n[CDDA]\nCDDAMode=yes\nBlockCount=12x\n");
    for (const char *name : {"missing.ini", "empty.ini", "garbage.ini", "wrongtypes.ini"})
        EXPECT_EQ(readFile(dir / name), defaultsFor("/prog/")) << name;
    // The comparison above takes its defaults from this same struct, so only literal values notice
    // a changed default.
    const TunemillSettings d;
    EXPECT_EQ(d.Left, 40);
    EXPECT_EQ(d.BlockCount, 26);
    EXPECT_EQ(d.FlavorIndex, -1);
    EXPECT_TRUE(d.CDDAMode);
    EXPECT_FALSE(d.MPMode);
    EXPECT_EQ(d.CopyMode, SettingsCopyMode::cmNormal);
}

TEST(SettingsFile, ValuesOutOfRangeAreBroughtIntoRange)
{
    struct Case { const char *section; const char *key; const char *stored; std::function<bool(const TunemillSettings &)> check; const char *what; };
    // BlockCount goes to the nearer end of 1 to 50, so 5000 gives 50. An unknown device type, copy
    // mode or server takes a fixed choice instead, so device type 24 gives 0, not 23.
    const Case cases[] = {
        {"CDDA", "BlockCount", "0", [](auto &s) { return s.BlockCount == 1; }, "block count below 1"},
        {"CDDA", "BlockCount", "5000", [](auto &s) { return s.BlockCount == 50; }, "block count above 50"},
        {"CDDA", "DeviceType", "24", [](auto &s) { return s.DeviceType == 0; }, "no such device type"},
        {"CDDA", "DeviceType", "-3", [](auto &s) { return s.DeviceType == 0; }, "negative device type"},
        {"CDDA", "CopyMode", "0", [](auto &s) { return s.CopyMode == SettingsCopyMode::cmSync; }, "copy mode 0"},
        {"CDDA", "CopyMode", "7", [](auto &s) { return s.CopyMode == SettingsCopyMode::cmSync; }, "copy mode 7"},
        {"CDDA", "CDDAKBPS", "0", [](auto &s) { return s.CDDAKBPS == 150; }, "a rate of 0"},
        {"RealAudio", "RAKBPS", "-4", [](auto &s) { return s.RAKBPS == 100; }, "a negative rate"},
        {"RealAudio", "FlavorIndex", "-9", [](auto &s) { return s.FlavorIndex == -1; }, "flavor below -1"},
        {"Format", "TVWidth", "99999", [](auto &s) { return s.TVWidth == kMaxTreeWidth; }, "tree wider than the window"},
        {"Format", "TipNumber", "-1", [](auto &s) { return s.TipNumber == 0; }, "negative tip"},
        {"CDDB", "ServerIndex", "10", [](auto &s) { return s.CddbServerIndex == 0; }, "eleventh server"},
        {"CDDA", "MPMode", "2", [](auto &s) { return s.MPMode; }, "any number but 0 is on"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        testsupport::writeFile(dir / "Tunemill.ini",
                               std::string("[") + c.section + "]\r\n" + c.key + "=" + c.stored + "\r\n");
        EXPECT_TRUE(c.check(readFile(dir / "Tunemill.ini"))) << c.what;
    }
    // 7 is read as cmSync, which is stored as 3, so the bad number is not written back.
    EXPECT_EQ(CopyModeToIni(IniToCopyMode(7)), 3);
}

TEST(SettingsFile, WithoutTheEMailWindowEMailDirAndTheWindowsOwnKeysStayAsStored)
{
    TempDir dir;
    // EMailDir stands between two other keys, so a section rewritten in another order would fail
    // the search below.
    testsupport::writeFile(dir / "Tunemill.ini",
                           "[EMail]\r\nServer=smtp.example.org\r\nEMailDir=/old/\r\nSpeed=3\r\n");
    TunemillSettings s = readFile(dir / "Tunemill.ini");
    EXPECT_EQ(s.EMailDir, "/old/");
    s.EMailDir = "/new/";
    {
        platform::IniFile ini(dir / "Tunemill.ini");
        WriteSettings(ini, s, false);
        ini.flush();
    }
    const std::string text = testsupport::readFile(dir / "Tunemill.ini");
    EXPECT_NE(text.find("[EMail]\r\nServer=smtp.example.org\r\nEMailDir=/old/\r\nSpeed=3\r\n"), std::string::npos) << text;
}
