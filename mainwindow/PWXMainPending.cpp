// Members the shell calls whose work belongs to the pages, devices and
// windows built elsewhere. Each stays here, doing nothing (or the least its
// callers need), until its own member file takes it over.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"

#include <filesystem>
#include <stdexcept>

// Pages.
void TPlatewiseFrm7::BuildWavPage() {}
void TPlatewiseFrm7::BuildInfoPage() {}

// Inserting titles into a playlist.
void TPlatewiseFrm7::tmrInsertTimer() { tmrInsert.setEnabled(false); }

// Catalogue and playlist views.
void TPlatewiseFrm7::ShowDatabase() {}
void TPlatewiseFrm7::LoadPlaylists() {}

// CD reader, MCI CD device, disc polling, capture and recording.
void TPlatewiseFrm7::StopCDRecorder() {}
void TPlatewiseFrm7::tmrCDRTimer() { tmrCDR.setEnabled(false); }
void TPlatewiseFrm7::CreateRecordMonitor() {}

// WAV page.
void TPlatewiseFrm7::ResetWavInfo() {}
bool TPlatewiseFrm7::WavePreviewPlaying() { return false; }
void TPlatewiseFrm7::tmrWavePosTimer() {}

// Information page.
void TPlatewiseFrm7::ShowTip(int) {}
void TPlatewiseFrm7::LayoutInfoTab() {}

// Splash and welcome box.
QWidget *TPlatewiseFrm7::CreateSplashForm() { return nullptr; }
void TPlatewiseFrm7::tmrScreen1Timer() { tmrScreen1.setEnabled(false); }

// Sound control and e-mail windows.
void TPlatewiseFrm7::tmrMixerFrmNilTimer() { tmrMixerFrmNil.setEnabled(false); }
void TPlatewiseFrm7::tmrEMailSendFrmNilTimer() { tmrEMailSendFrmNil.setEnabled(false); }
bool TPlatewiseFrm7::EMailWindowFolder(std::string &) { return false; }



// Filing an encoded title: the store only, until the catalogue view files
// it in the view as well.
void TPlatewiseFrm7::AddEncodedTitle(const std::string &author, const std::string &title, const std::string &length,
                                     const std::string &streamMode, const std::string &copyright,
                                     const std::string &fileName, int32_t seconds)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec || !RAInfoManager)
        return;
    RAInfoManager->AddTitle(author, title, length, streamMode, copyright, fileName, int32_t(size), seconds);
}
