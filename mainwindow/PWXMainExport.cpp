// The export of a playlist, or of the catalogue, with the standalone player
// into a folder of the user's choice, and "Save to disk" of selected titles.
// Both copy in loops that let window events run, so the progress window's
// Cancel works; RunningCopy tells the rest of the window that a copy runs.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/CopyProgressCode.h"
#include "dialogs/SelDirCode.h"
#include "library/ExportWriter.h"
#include "mainwindow/ExportJKXCode.h"
#include "mainwindow/JKXChoiceCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kCrLf2 = QStringLiteral("\r\n\r\n");
constexpr int64_t kPlayerBytes = 3000000;

TStringList toStd(const QStringList &ids)
{
    TStringList out;
    out.reserve(size_t(ids.size()));
    for (const QString &id : ids)
        out.push_back(id.toStdString());
    return out;
}

} // namespace

void TPlatewiseFrm7::BuildExportMenus()
{
    if (Exportplaylist1)
        connect(Exportplaylist1, &QAction::triggered, this,
                [this] { vcl::guard([this] { ExportplaylisttonewJukecrate1Click(); }); });
    if (LVPLExport)
        connect(LVPLExport, &QAction::triggered, this, [this] { vcl::guard([this] { CreateJukecrate1Click(); }); });
    if (!MainPopUp)
        return;
    // In front of the separator above "&Cancel".
    const QList<QAction *> items = MainPopUp->actions();
    QAction *before = items.size() >= 2 ? items.at(items.size() - 2) : nullptr;
    MainPopUp->insertSeparator(before);
    Savetodisk1 = new QAction(QStringLiteral("&Save to disk..."), MainPopUp);
    Savetodisk1->setObjectName(QStringLiteral("Savetodisk1"));
    MainPopUp->insertAction(before, Savetodisk1);
    connect(Savetodisk1, &QAction::triggered, this, [this] { vcl::guard([this] { Savetodisk1Click(); }); });
    connect(MainPopUp, &QMenu::aboutToShow, this,
            [this] { vcl::guard([this] { Savetodisk1->setEnabled(!GetSelectedRows().isEmpty()); }); });
}

void TPlatewiseFrm7::ExportplaylisttonewJukecrate1Click()
{
    ExportToPlayer(QString());
}

void TPlatewiseFrm7::CreateJukecrate1Click()
{
    ExportToPlayer(SelectedPlaylistId());
}

void TPlatewiseFrm7::ExportList(const QString &playlistId, QString &name, QStringList &ids)
{
    const QString id = playlistId.trimmed();
    if (id.isEmpty()) {
        BuildPlayQueue(name, ids);
        return;
    }
    std::string stored;
    int32_t seconds = 0;
    RAListManager->GetPlayListInfo(id.toStdString(), stored, seconds);
    TStringList titles;
    RAListManager->GetPlayListTitles(id.toStdString(), titles);
    name = QString::fromStdString(stored);
    ids.clear();
    for (const std::string &t : titles)
        ids.append(QString::fromStdString(t));
}

void TPlatewiseFrm7::ExportToPlayer(const QString &playlistId)
{
    if (RunningCopy) {
        QApplication::beep();
        return;
    }
    QString name;
    QStringList ids;
    ExportList(playlistId, name, ids);
    // The files as they are now: one may have grown since it was filed.
    const int64_t bytes = RAInfoManager->TotalFileBytes(toStd(ids));

    TExportJKXFrm dialog(this);
    dialog.ProgramDir = ExeDir;
    dialog.NeededBytes = bytes + kPlayerBytes;
    dialog.StartDir = PickerStartDir;
    dialog.SetTexts();
    CenterForm(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;

    vcl::silently([&] {
        StopRAPlay();
        ExportList(playlistId, name, ids);
    });
    // A title that cannot be read stops the export here, named, before the
    // folder is touched; the copy itself would leave half an export.
    const TStringList titleFiles = RAInfoManager->CheckExportSources(toStd(ids));

    std::unique_ptr<TCopyProgressFrm> progress;
    // Whatever ends the export, the page control comes back and the
    // progress window goes.
    struct Restore {
        TPlatewiseFrm7 *form;
        ~Restore()
        {
            form->RunningCopy = nullptr;
            if (form->EP1)
                form->EP1->setEnabled(true);
            vcl::setScreenCursor(Qt::ArrowCursor);
            if (form->CloseAfterCopy)
                QTimer::singleShot(0, form, [f = form] { f->close(); });
        }
    } restore{this};
    if (EP1)
        EP1->setEnabled(false);

    const std::string folder = dialog.ChosenDir.toStdString();
    bool merge = false;
    if (!CheckExportFolder(folder, merge)) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Jukecrate creation canceled!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // A failed export takes back what it wrote; what a killed one left goes.
    library::RemoveExportLeftovers(folder);
    library::ExportUndo undo(folder);
    undo.Note(library::ExportPlaylistFileName);
    undo.Note(library::ExportDataFileName);
    for (const std::string &file : titleFiles)
        undo.Note(file);
    for (const auto &file : library::PlayerFiles(std::filesystem::path(ExeDir) / "Jukecrate"))
        undo.Note(file.filename().string());
    WriteExportPlaylist(folder, name, merge, ids);

    progress = std::make_unique<TCopyProgressFrm>(nullptr);
    CenterForm(progress.get());
    progress->SetOverallMax(int(ids.size()) + 2);
    progress->show();
    progress->SetAnimate(true);
    progress->repaint();
    RunningCopy = progress.get();

    library::DetachLink(folder, library::ExportDataFileName);
    // The export's files go to disk in one flush at the end rather than one
    // each; an export ended by an error still flushes what it wrote.
    struct FlushAtEnd {
        std::string folder;
        bool done = false;
        ~FlushAtEnd()
        {
            if (!done) {
                try {
                    platform::syncFileSystemOf(folder);
                } catch (const std::exception &) {
                }
            }
        }
    } flushAtEnd{folder};
    try {
        RAInfoManager->ExportToPlayerFolder(folder, toStd(ids), progress.get(), merge,
                                            platform::AtomicFileWriter::Flush::Batch);
        CopyPlayerFiles(folder, progress.get());
        flushAtEnd.done = true;
        platform::syncFileSystemOf(folder);
        undo.Commit();
        progress->hide();
        if (CloseAfterCopy)
            return;
        if (progress->Cancelled()) {
            QApplication::beep();
            ShowMsg(kCrLf + QStringLiteral("Jukecrate creation aborted!"), vcl::MsgDlgType::Information,
                    vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        } else {
            ShowMsg(kCrLf + QStringLiteral("Jukecrate successfully created!"), vcl::MsgDlgType::Information,
                    vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        }
    } catch (const std::exception &e) {
        undo.RollBack();
        progress->hide();
        ShowMsg(QStringLiteral("The following error occured creating a Jukecrate") + kCrLf2 +
                    QString::fromStdString(e.what()),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
    }
}

bool TPlatewiseFrm7::CheckExportFolder(const std::string &folder, bool &merge)
{
    merge = false;
    const auto existing = library::ReadExistingExport(folder);
    if (!existing)
        return true;
    TJKXChoiceFrm choice(this);
    choice.SetExistingInfo(QString::fromStdString(folder), QString::fromStdString(existing->name), existing->count);
    CenterForm(&choice);
    choice.exec();
    merge = choice.RadioButton1->isChecked();
    const bool proceed = !choice.RadioButton3->isChecked();
    if (choice.RadioButton2->isChecked())
        library::DeleteExportedFiles(folder);
    return proceed;
}

void TPlatewiseFrm7::WriteExportPlaylist(const std::string &folder, const QString &name, bool merge,
                                         const QStringList &ids)
{
    library::WriteExportPlaylist(folder, name.toStdString(), merge, toStd(ids));
}

void TPlatewiseFrm7::CopyPlayerFiles(const std::string &folder, TCopyProgressFrm *progress)
{
    const auto files = library::PlayerFiles(std::filesystem::path(ExeDir) / "Jukecrate");
    progress->SetOverallMax(progress->pbOverall->maximum() + 1);
    // After the first file, each copy's last StepFile has let the window's
    // events run, so a Cancel is seen between files without another pass.
    progress->ProcessPendingEvents();
    for (const auto &file : files) {
        if (progress->Cancelled())
            break;
        CopyPlayerFile(folder, file.string(), progress);
        progress->StepOverall();
    }
}

void TPlatewiseFrm7::CopyPlayerFile(const std::string &folder, const std::string &source, TCopyProgressFrm *progress)
{
    if (!library::CopyPlayerFile(folder, source, progress, platform::AtomicFileWriter::Flush::Batch))
        ShowMsg(QStringLiteral("This file was not found: ") + QString::fromStdString(CollapseDoubleBackslash(source)),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
}

void TPlatewiseFrm7::Savetodisk1Click()
{
    if (RAPlaying) {
        ShowMsg(QStringLiteral("Please stop all play before copying files to disk."), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    // The window stays usable during the copy: a second copy waits for
    // the first to end.
    if (RunningCopy) {
        QApplication::beep();
        return;
    }
    const TStringList ids = toStd(GetSelectedTitleIds());
    const int64_t bytes = RAInfoManager->TotalFileBytes(ids);

    TSelDirFrm picker(this, PickerStartDir);
    picker.setWindowTitle(QStringLiteral("Select drive and directory"));
    picker.NeededBytes = bytes;
    CenterForm(&picker);
    if (picker.exec() != QDialog::Accepted)
        return;

    auto progress = std::make_unique<TCopyProgressFrm>(this);
    progress->SetOverallMax(int(ids.size()));
    CenterForm(progress.get());
    progress->SetAnimate(true);
    progress->show();
    struct Restore {
        TPlatewiseFrm7 *form;
        ~Restore()
        {
            form->RunningCopy = nullptr;
            if (form->CloseAfterCopy)
                QTimer::singleShot(0, form, [f = form] { f->close(); });
        }
    } restore{this};
    RunningCopy = progress.get();
    // The stores outlive the copy: the window does not close while it runs.
    TRAInfoManager *titles = RAInfoManager.get();
    const std::vector<std::string> notCopied =
        titles->CopyTitlesToFolder(picker.Directory().toStdString(), ids, progress.get());
    progress->hide();
    if (CloseAfterCopy)
        return;
    const CopyEndMessage end = CopyEndMessageOf(progress->Cancelled(), notCopied);
    ShowMsg(end.text, end.type, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}
