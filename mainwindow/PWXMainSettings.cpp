// Tunemill.ini: read once while the window is created, written once when it
// closes.

#include "mainwindow/PWXMainCode.h"

#include "platform/ini/IniFile.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

void TPlatewiseFrm7::InitPaths()
{
    std::error_code ec;
    if (!fs::is_directory(RAFilesDir, ec))
        fs::create_directory(RAFilesDir, ec); // a failure shows when the stores are used
    SettingsFile = ExeDir + "Tunemill.ini";
    FirstRun = !fs::exists(SettingsFile, ec);
}

void TPlatewiseFrm7::LoadSaveSettings(bool load)
{
    if (load) {
        // A missing, unreadable or garbled file reads as the defaults.
        auto ini = std::make_unique<platform::IniFile>();
        if (!vcl::silently([&] { ini->open(SettingsFile); }))
            ini = std::make_unique<platform::IniFile>();
        Settings = ReadSettings(*ini, ExeDir);
        ApplyReaderSettings();
        const auto screens = vcl::availableScreenAreas();
        if (FirstRun)
            move(screens.empty() ? QPoint(Settings.Left, Settings.Top)
                                 : vcl::centeredOver(screens.front(), vcl::outerSizeFromClient(size())));
        else
            vcl::moveToStoredPosition(this, QPoint(Settings.Left, Settings.Top));
        return;
    }
    Settings.Left = x();
    Settings.Top = y();
    CollectReaderSettings();
    std::string eMailDir;
    const bool eMailWindow = EMailWindowFolder(eMailDir);
    if (eMailWindow)
        Settings.EMailDir = eMailDir;
    // Writing is silently lost when the file cannot be written.
    vcl::silently([&] {
        platform::IniFile ini(SettingsFile);
        WriteSettings(ini, Settings, eMailWindow);
        ini.flush();
    });
}
