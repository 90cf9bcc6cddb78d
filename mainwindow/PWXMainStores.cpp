// The catalogue stores the main window creates, purges and frees.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"

void TPlatewiseFrm7::CreateStores()
{
    RAInfoManager = std::make_unique<TRAInfoManager>();
    RAInfoManager->SetIniFileName(RAFilesDir + "/TMXRAFDB.ini");
    RAListManager = std::make_unique<TRAListManager>();
    RAListManager->SetIniFileName(RAFilesDir + "/RAPLISTS.ini");
    RAListManager->SetInfoManager(RAInfoManager.get());
    RAListManager->SetMessageHandler([this](const std::string &text) { ShowPlainBox(QString::fromStdString(text)); });
}

void TPlatewiseFrm7::PurgeStores()
{
    // Stored file names are full paths: no folder is put in front.
    RAInfoManager->PurgeMissingFiles("");
    RAListManager->PurgeAllPlayLists();
}

void TPlatewiseFrm7::FreeStores()
{
    RAListManager.reset();
    RAInfoManager.reset();
}

void TPlatewiseFrm7::CreateDiscStore()
{
    CDInfo = std::make_unique<TCDInfoManager>();
    CDInfo->SetIniFileName("cdplayer.ini");
}

void TPlatewiseFrm7::FreeDiscStore()
{
    CDInfo.reset();
}
