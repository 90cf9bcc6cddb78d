// Tunemill.ini: read once while the window is created, written once when it
// closes.

#include "mainwindow/PWXMainCode.h"

#include "platform/ini/IniFile.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"

#include <QApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The system's reason a folder cannot be written to, or nothing.
std::string writeProblem(const std::string &folder)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0)
        return {};
    return std::strerror(errno);
}

} // namespace

void TPlatewiseFrm7::InitPaths()
{
    std::error_code ec;
    if (!fs::is_directory(RAFilesDir, ec))
        fs::create_directory(RAFilesDir, ec);
    SettingsFile = ExeDir + "Tunemill.ini";
    FirstRun = !fs::exists(SettingsFile, ec);
    // A folder on a read-only volume, or one this user may not write to,
    // would otherwise show only as an encoding error at the first stream.
    std::string folder;
    if (const std::string problem = ProgramFolderWriteProblem(folder); !problem.empty())
        ReportUnwritableFolder(folder, problem);
}

std::string TPlatewiseFrm7::ProgramFolderWriteProblem(std::string &folder) const
{
    std::string problem = writeProblem(ExeDir);
    folder = ExeDir;
    std::error_code ec;
    if (problem.empty()) {
        folder = RAFilesDir;
        problem = fs::is_directory(RAFilesDir, ec) ? writeProblem(RAFilesDir) : std::string("the folder is missing");
    }
    if (!folder.empty() && folder.back() == '/' && folder.size() > 1)
        folder.pop_back();
    return problem;
}

void TPlatewiseFrm7::ReportUnwritableFolder(const std::string &folder, const std::string &reason)
{
    if (UnwritableFolderReported)
        return;
    UnwritableFolderReported = true;
    ShowMsg(QStringLiteral("Tunemill cannot write to its folder ") + QString::fromStdString(folder) +
                QStringLiteral(":\\n\\n") + QString::fromStdString(reason) +
                QStringLiteral("\\n\\nStreaming CD tracks and Wav files will not work, and settings will not "
                               "be saved."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

bool TPlatewiseFrm7::StreamFolderWritable()
{
    std::string folder;
    const std::string problem = ProgramFolderWriteProblem(folder);
    if (problem.empty())
        return true;
    QApplication::beep();
    ShowMsg(QStringLiteral("Tunemill cannot stream: it cannot write to its folder ") + QString::fromStdString(folder) +
                QStringLiteral(" (") + QString::fromStdString(problem) + QStringLiteral(")."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    return false;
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
    std::string failure;
    vcl::silently([&] {
        try {
            // A link in place of the file is replaced, never written through.
            platform::IniFile ini(SettingsFile, platform::IniFile::Links::Replace);
            WriteSettings(ini, Settings, eMailWindow);
            ini.flush();
        } catch (const platform::FileIoError &error) {
            failure = error.what();
        }
    });
    // Said once, unless the start has said it already.
    if (!failure.empty())
        ReportUnwritableFolder(fs::path(SettingsFile).parent_path().string(), failure);
}
