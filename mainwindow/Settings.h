#pragma once

#include <cstdint>
#include <string>

namespace platform { class IniFile; }

// The reader's copy modes as Tunemill.ini stores them.
enum class SettingsCopyMode { cmNormal, cmBurst, cmSync };
int CopyModeToIni(SettingsCopyMode mode);      // 1, 2, 3
SettingsCopyMode IniToCopyMode(int stored);    // 1, 2; anything else cmSync

// Every key of Tunemill.ini with its default, in file order. The main window
// holds one of these while it runs; the CD reader's three values wait here
// until the reader takes them.
struct TunemillSettings {
    // [Position]
    int32_t Left = 40;
    int32_t Top = 40;
    // [CDDA]
    int32_t DeviceType = 0;
    int32_t BlockCount = 26;
    SettingsCopyMode CopyMode = SettingsCopyMode::cmNormal;
    int32_t CDDAKBPS = 150;
    bool CDDAMode = true;
    bool MPMode = false;
    // [RealAudio]
    int32_t FlavorIndex = -1;
    int32_t WavFlavorIndex = -1;
    int32_t RAKBPS = 100;
    bool PerfectPlay = true;
    bool SelectiveRecording = false;
    bool WavPerfectPlay = true;
    bool WavSelectiveRecording = false;
    // [Format]
    int32_t TVWidth = 120;
    int32_t TipNumber = 0;
    bool ShowCoTip = true;
    bool VisualEffects = true;
    // [CDDB]
    int32_t CddbServerIndex = 0;
    int32_t CddbRASIndex = 0;
    bool CddbFirewall = false;
    std::string CddbEMailName;
    std::string CddbEMailServer;
    std::string CddbProxyName;
    // [WAV]
    std::string WavInitialDir;
    // [EMail]
    std::string EMailDir;

    bool operator==(const TunemillSettings &) const = default;
};

// Values the program cannot use are brought into range rather than trusted.
constexpr int32_t kMinBlockCount = 1, kMaxBlockCount = 50;
constexpr int32_t kDeviceTypeCount = 24;
constexpr int32_t kCddbServerCount = 10;
constexpr int32_t kMinTreeWidth = 20, kMaxTreeWidth = 560;

// Reads every key (a missing or unusable value gives its default; the two
// folders default to exeDir) and brings each into range. Pure: nothing is
// applied to a window or reader.
TunemillSettings ReadSettings(const platform::IniFile &ini, const std::string &exeDir);
// Writes every key in table order; EMailDir only when `writeEMailDir`.
void WriteSettings(platform::IniFile &ini, const TunemillSettings &settings, bool writeEMailDir);
