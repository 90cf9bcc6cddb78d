// The catalogue stores the main window creates, purges and frees.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"

#include <filesystem>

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
    // Stored file names are full paths. A program folder that moved keeps
    // its titles: names whose file lies in this run's "RealAudio files" are
    // pointed there first, and only titles found nowhere are purged.
    RAInfoManager->RelocateMissingFiles(RAFilesDir);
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
    // Said once: the store then keeps nothing rather than write where
    // another user could send it.
    if (!CDInfo->FolderRefusal().empty())
        ShowMsg(QStringLiteral("Tunemill does not keep disc and track titles in ") +
                    QString::fromStdString(std::filesystem::path(CDInfo->FullPath()).parent_path().string()) +
                    QStringLiteral(":\\n\\n") + QString::fromStdString(CDInfo->FolderRefusal()) +
                    QStringLiteral("\\n\\nTitles you enter for a CD will not be saved."),
                vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

void TPlatewiseFrm7::FreeDiscStore()
{
    CDInfo.reset();
}
