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
    std::string folder;
    if (!ChooseExportFolder(ids, folder))
        return;

    vcl::silently([&] {
        StopRAPlay();
        ExportList(playlistId, name, ids);
    });
    // A title that cannot be read stops the export here, named, before the
    // folder is touched; the copy itself would leave half an export.
    static_cast<void>(RAInfoManager->CheckExportSources(toStd(ids)));

    // Whatever ends the export, the page control comes back.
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

    bool merge = false;
    bool replace = false;
    if (!CheckExportFolder(folder, merge, replace)) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Jukecrate creation canceled!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    WriteExport(folder, name, ids, merge, replace);
}

bool TPlatewiseFrm7::ChooseExportFolder(const QStringList &ids, std::string &folder)
{
    // The files as they are now: one may have grown since it was filed.
    const int64_t bytes = RAInfoManager->TotalFileBytes(toStd(ids));
    TExportJKXFrm dialog(this);
    dialog.ProgramDir = ExeDir;
    dialog.NeededBytes = bytes + kPlayerBytes;
    dialog.StartDir = PickerStartDir;
    dialog.SetTexts();
    CenterForm(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    folder = dialog.ChosenDir.toStdString();
    return true;
}

void TPlatewiseFrm7::WriteExport(const std::string &folder, const QString &name, const QStringList &ids, bool merge,
                                 bool replace)
{
    // What a killed export left goes; a failed one takes back what it
    // wrote. A replaced export's titles stay until the new one is whole.
    library::RemoveExportLeftovers(folder);
    const std::vector<std::string> replaced = replace ? library::ExportedTitleFiles(folder) : std::vector<std::string>{};
    library::ExportUndo undo(folder);

    auto progress = std::make_unique<TCopyProgressFrm>(nullptr);
    CenterForm(progress.get());
    progress->SetOverallMax(int(ids.size()) + 2);
    progress->show();
    progress->SetAnimate(true);
    progress->repaint();
    RunningCopy = progress.get();

    // The export's files go to disk in one flush before the catalogue names
    // them rather than one each; an export ended by an error still flushes
    // what it wrote.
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
        // A merge reads the old data file: never through a link standing there.
        undo.Note(library::ExportDataFileName);
        library::DetachLink(folder, library::ExportDataFileName);
        const std::optional<std::string> records =
            RAInfoManager->ExportTitlesToFolder(folder, toStd(ids), progress.get(), merge,
                                                platform::AtomicFileWriter::Flush::Batch,
                                                [&undo](const std::string &file) { undo.Note(file); });
        CopyPlayerFiles(folder, progress.get(), &undo);
        flushAtEnd.done = true;
        platform::syncFileSystemOf(folder);
        // A cancelled export writes no catalogue: its titles are not all there.
        if (!progress->Cancelled())
            WriteExportCatalogue(folder, name, ids, merge, replace, records, undo);
        undo.Commit();
        if (replace && !progress->Cancelled())
            library::DeleteExportedFiles(folder, replaced, undo.Noted());
        progress->hide();
        if (!CloseAfterCopy)
            ShowExportEnd(progress->Cancelled());
    } catch (const std::exception &e) {
        undo.RollBack();
        progress->hide();
        ShowMsg(QStringLiteral("The following error occured creating a Jukecrate") + kCrLf2 +
                    QString::fromStdString(e.what()),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
    }
}

void TPlatewiseFrm7::WriteExportCatalogue(const std::string &folder, const QString &name, const QStringList &ids,
                                          bool merge, bool replace, const std::optional<std::string> &records,
                                          library::ExportUndo &undo)
{
    // The playlist file, which tells an export is there, comes last, once
    // every title it names has its file and its record: an export killed
    // before leaves the old one or none. A replaced playlist goes before
    // the data file that no longer holds its titles.
    if (replace)
        undo.Remove(library::ExportPlaylistFileName);
    if (records)
        library::WriteExportData(folder, *records);
    else if (replace)
        undo.Remove(library::ExportDataFileName);
    undo.Note(library::ExportPlaylistFileName);
    WriteExportPlaylist(folder, name, merge, ids);
}

void TPlatewiseFrm7::ShowExportEnd(bool cancelled)
{
    if (cancelled) {
        QApplication::beep();
        ShowMsg(kCrLf + QStringLiteral("Jukecrate creation aborted!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    } else {
        ShowMsg(kCrLf + QStringLiteral("Jukecrate successfully created!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
}

bool TPlatewiseFrm7::CheckExportFolder(const std::string &folder, bool &merge, bool &replace)
{
    merge = false;
    replace = false;
    const auto existing = library::ReadExistingExport(folder);
    if (!existing)
        return true;
    TJKXChoiceFrm choice(this);
    choice.SetExistingInfo(QString::fromStdString(folder), QString::fromStdString(existing->name), existing->count);
    CenterForm(&choice);
    choice.exec();
    merge = choice.RadioButton1->isChecked();
    replace = choice.RadioButton2->isChecked();
    return !choice.RadioButton3->isChecked();
}

void TPlatewiseFrm7::WriteExportPlaylist(const std::string &folder, const QString &name, bool merge,
                                         const QStringList &ids)
{
    library::WriteExportPlaylist(folder, name.toStdString(), merge, toStd(ids));
}

void TPlatewiseFrm7::CopyPlayerFiles(const std::string &folder, TCopyProgressFrm *progress, library::ExportUndo *undo)
{
    const auto files = library::PlayerFiles(std::filesystem::path(ExeDir) / "Jukecrate");
    progress->SetOverallMax(progress->pbOverall->maximum() + 1);
    // After the first file, each copy's last StepFile has let the window's
    // events run, so a Cancel is seen between files without another pass.
    progress->ProcessPendingEvents();
    for (const auto &file : files) {
        if (progress->Cancelled())
            break;
        if (undo)
            undo->Note(file.filename().string());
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
