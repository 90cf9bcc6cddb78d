/*
 * Moves the program's settings between a TunemillSettings value and the ini file. Reading starts
 * from a freshly built struct, whose member values serve as fallbacks for nearly all keys, so
 * those defaults are kept in one place. Numbers that need a limit are then either replaced by the
 * default or pulled to the nearest bound, depending on the setting. Writing stores the struct's
 * values under the same sections and keys without checking them, so a bad number is only caught at
 * the next read.
 */
#include "mainwindow/Settings.h"

#include "platform/ini/IniFile.h"

#include <algorithm>

// Inverse of IniToCopyMode for the three modes; the two must change together, or a saved mode
// comes back as another one.
int CopyModeToIni(SettingsCopyMode mode)
{
    switch (mode) {
    case SettingsCopyMode::cmNormal: return 1;
    case SettingsCopyMode::cmBurst: return 2;
    case SettingsCopyMode::cmSync: return 3;
    }
    // Reached only by a value outside the enum, which is stored as cmSync, matching the fallback
    // used when reading.
    return 3;
}

SettingsCopyMode IniToCopyMode(int stored)
{
    switch (stored) {
    case 1: return SettingsCopyMode::cmNormal;
    case 2: return SettingsCopyMode::cmBurst;
    // 3 lands here along with unknown numbers such as 0 or 7.
    default: return SettingsCopyMode::cmSync;
    }
}

namespace {
bool readBool(const platform::IniFile &ini, const char *section, const char *key, bool def)
{
    // Any nonzero number counts as true, so a stored 2 or -1 also switches the option on.
    return ini.readInteger(section, key, def ? 1 : 0) != 0;
}

// Both bounds are inclusive. A value outside them gives the default, not the nearest bound:
// DeviceType 24 is above the highest index 23 and becomes 0. The default itself is not checked, so
// it must lie in the range.
int32_t readInRange(const platform::IniFile &ini, const char *section, const char *key, int32_t def,
                    int32_t low, int32_t high)
{
    const int32_t value = ini.readInteger(section, key, def);
    return value < low || value > high ? def : value;
}
} // namespace

TunemillSettings ReadSettings(const platform::IniFile &ini, const std::string &exeDir)
{
    TunemillSettings s;
    // Used where only the lower bound matters.
    constexpr int32_t kMax = INT32_MAX;
    // The position is taken as stored, negative values included.
    s.Left = ini.readInteger("Position", "Left", s.Left);
    s.Top = ini.readInteger("Position", "Top", s.Top);
    s.DeviceType = readInRange(ini, "CDDA", "DeviceType", s.DeviceType, 0, kDeviceTypeCount - 1);
    // A quantity keeps its direction when clamped: 80 becomes 50 and 0 becomes 1.
    s.BlockCount = std::clamp(ini.readInteger("CDDA", "BlockCount", s.BlockCount), kMinBlockCount, kMaxBlockCount);
    // A missing key gives cmNormal through the default of 1, whereas an unknown number gives
    // cmSync.
    s.CopyMode = IniToCopyMode(ini.readInteger("CDDA", "CopyMode", CopyModeToIni(SettingsCopyMode::cmNormal)));
    // The learned rates divide estimates: a rate below 1 is no rate.
    s.CDDAKBPS = readInRange(ini, "CDDA", "CDDAKBPS", s.CDDAKBPS, 1, kMax);
    s.CDDAMode = readBool(ini, "CDDA", "CDDAMode", s.CDDAMode);
    s.MPMode = readBool(ini, "CDDA", "MPMode", s.MPMode);

    // -1 is the lowest index kept, so -5 becomes -1. No upper limit is applied here, and code that
    // uses the index must check it against its own list.
    s.FlavorIndex = std::max(ini.readInteger("RealAudio", "FlavorIndex", s.FlavorIndex), -1);
    s.WavFlavorIndex = std::max(ini.readInteger("RealAudio", "WavFlavorIndex", s.WavFlavorIndex), -1);
    s.RAKBPS = readInRange(ini, "RealAudio", "RAKBPS", s.RAKBPS, 1, kMax);
    s.PerfectPlay = readBool(ini, "RealAudio", "PerfectPlay", s.PerfectPlay);
    s.SelectiveRecording = readBool(ini, "RealAudio", "SelectiveRecording", s.SelectiveRecording);
    s.WavPerfectPlay = readBool(ini, "RealAudio", "WavPerfectPlay", s.WavPerfectPlay);
    s.WavSelectiveRecording = readBool(ini, "RealAudio", "WavSelectiveRecording", s.WavSelectiveRecording);

    // A stored 1000 becomes 560 and 5 becomes 20.
    s.TVWidth = std::clamp(ini.readInteger("Format", "TVWidth", s.TVWidth), kMinTreeWidth, kMaxTreeWidth);
    s.TipNumber = std::max(ini.readInteger("Format", "TipNumber", s.TipNumber), 0);
    s.ShowCoTip = readBool(ini, "Format", "ShowCoTip", s.ShowCoTip);
    s.VisualEffects = readBool(ini, "Format", "VisualEffects", s.VisualEffects);

    s.CddbServerIndex = readInRange(ini, "CDDB", "ServerIndex", s.CddbServerIndex, 0, kCddbServerCount - 1);
    s.CddbRASIndex = std::max(ini.readInteger("CDDB", "RASindex", s.CddbRASIndex), 0);
    s.CddbFirewall = readBool(ini, "CDDB", "Firewall", s.CddbFirewall);
    s.CddbEMailName = ini.readString("CDDB", "EMailName", "");
    s.CddbEMailServer = ini.readString("CDDB", "EMailServer", "");
    s.CddbProxyName = ini.readString("CDDB", "ProxyName", "");

    // Both folders are empty in a new struct, so exeDir is passed as the fallback instead of the
    // member's value.
    s.WavInitialDir = ini.readPath("WAV", "InitialDir", exeDir);
    s.EMailDir = ini.readPath("EMail", "EMailDir", exeDir);
    return s;
}

void WriteSettings(platform::IniFile &ini, const TunemillSettings &s, bool writeEMailDir)
{
    ini.writeInteger("Position", "Left", s.Left);
    ini.writeInteger("Position", "Top", s.Top);
    ini.writeInteger("CDDA", "DeviceType", s.DeviceType);
    ini.writeInteger("CDDA", "BlockCount", s.BlockCount);
    ini.writeInteger("CDDA", "CopyMode", CopyModeToIni(s.CopyMode));
    ini.writeInteger("CDDA", "CDDAKBPS", s.CDDAKBPS);
    // The bool converts to 1 or 0, the form readBool expects.
    ini.writeInteger("CDDA", "CDDAMode", s.CDDAMode);
    ini.writeInteger("CDDA", "MPMode", s.MPMode);
    ini.writeInteger("RealAudio", "FlavorIndex", s.FlavorIndex);
    ini.writeInteger("RealAudio", "WavFlavorIndex", s.WavFlavorIndex);
    ini.writeInteger("RealAudio", "RAKBPS", s.RAKBPS);
    ini.writeInteger("RealAudio", "PerfectPlay", s.PerfectPlay);
    ini.writeInteger("RealAudio", "SelectiveRecording", s.SelectiveRecording);
    ini.writeInteger("RealAudio", "WavPerfectPlay", s.WavPerfectPlay);
    ini.writeInteger("RealAudio", "WavSelectiveRecording", s.WavSelectiveRecording);
    ini.writeInteger("Format", "TVWidth", s.TVWidth);
    ini.writeInteger("Format", "TipNumber", s.TipNumber);
    ini.writeInteger("Format", "ShowCoTip", s.ShowCoTip);
    ini.writeInteger("Format", "VisualEffects", s.VisualEffects);
    ini.writeInteger("CDDB", "ServerIndex", s.CddbServerIndex);
    ini.writeInteger("CDDB", "RASindex", s.CddbRASIndex);
    ini.writeInteger("CDDB", "Firewall", s.CddbFirewall);
    ini.writeString("CDDB", "EMailName", s.CddbEMailName);
    ini.writeString("CDDB", "EMailServer", s.CddbEMailServer);
    ini.writeString("CDDB", "ProxyName", s.CddbProxyName);
    ini.writePath("WAV", "InitialDir", s.WavInitialDir);
    // When this is skipped, the EMailDir key is left as the ini object already has it.
    if (writeEMailDir)
        ini.writePath("EMail", "EMailDir", s.EMailDir);
}
