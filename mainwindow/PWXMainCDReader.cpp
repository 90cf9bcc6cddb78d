// The CD page in reader mode: the CD reader CD1 over PITREEL.DLL lists the
// drives, reads the table of contents, drives the tray and stops CD audio.

#include "mainwindow/PWXMainCode.h"

#include "audio/MMCDRead.h"
#include "catalog/CDInfoManager.h"
#include "mainwindow/CDPageTexts.h"
#include "mainwindow/StreamChain.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

#include <stdexcept>

using audio::TMMCDReader;

void LoadCDReaderLibrary(const std::string &folder)
{
    static bool attempted = false;
    if (attempted)
        return;
    attempted = true;
    if (audio::LoadCDDALibrary(folder))
        return;
    vcl::MessageBoxRequest request;
    request.caption = QApplication::applicationName();
    request.text = QString::fromLatin1(audio::UnableToLoadPitreel);
    request.type = vcl::MsgDlgType::Error;
    request.buttons = {vcl::MsgDlgBtn::OK};
    vcl::messagePresenter().present(request);
}

TMMCDReader &TPlatewiseFrm7::Reader()
{
    if (!CD1) {
        LoadCDReaderLibrary(ExeDir);
        CD1 = std::make_shared<TMMCDReader>();
        CD1->SetBlockCount(26);
        if (m_readerSettingsPending) {
            m_readerSettingsPending = false;
            ApplyReaderSettings();
        }
    }
    return *CD1;
}

void TPlatewiseFrm7::ApplyReaderSettings()
{
    // Making the reader takes the drive list, and with it every listed
    // disc image, which a slow share makes long: not while the settings
    // are read at start, before the splash shows, but when the drives are
    // first probed. The settings then take effect as the reader is made;
    // its library is loaded now, as the reader's unit does at start.
    if (!CD1) {
        LoadCDReaderLibrary(ExeDir);
        m_readerSettingsPending = true;
        return;
    }
    TMMCDReader &reader = *CD1;
    if (!reader.Unavailable())
        vcl::silently([&] { reader.SetDeviceType(cdda::TCDDeviceType(Settings.DeviceType)); });
    reader.SetBlockCount(Settings.BlockCount);
    vcl::silently([&] { reader.SetCopyMode(audio::TMMCDCopyMode(int(Settings.CopyMode))); });
}

void TPlatewiseFrm7::CollectReaderSettings()
{
    // A reader never made holds what the settings said: nothing to collect,
    // and no drive to wait on at close.
    if (!CD1)
        return;
    TMMCDReader &reader = *CD1;
    Settings.DeviceType = reader.Unavailable() ? 0 : int32_t(reader.DeviceType());
    Settings.BlockCount = reader.BlockCount();
    Settings.CopyMode = SettingsCopyMode(int(reader.CopyMode()));
}

void TPlatewiseFrm7::ReaderSelectDevice(int index) { Reader().SetDeviceID(index); }

bool TPlatewiseFrm7::ReaderUnavailable() { return Reader().Unavailable(); }

void TPlatewiseFrm7::CloseReaderDevice()
{
    // A copy under way reads the device on the chain's worker: it ends
    // first, without calling the run's handlers.
    if (m_chain && (m_chain->Trigger.State() & (audio::TMMTrigger::tsStarted | audio::TMMTrigger::tsPaused)))
        m_chain.reset();
    if (CD1)
        CD1->CloseDevice();
}

void TPlatewiseFrm7::UnlockDiscAndStopAudio()
{
    if (!CD1 || CD1->Unavailable())
        return;
    vcl::silently([this] { CD1->LockMedia(false); });
    vcl::silently([this] { CD1->StopAudio(); });
}

// ---- drives --------------------------------------------------------------------

void TPlatewiseFrm7::FillDriveList()
{
    if (!CDDeviceFound)
        return;
    DevCombo->clear();
    const audio::TMMCDDeviceList &drives = Reader().DeviceList();
    if (drives.empty()) {
        ShowDriveText(QStringLiteral("No CD drive found!"));
        return;
    }
    for (const audio::TMMCDDeviceInfo &drive : drives)
        DevCombo->addItem(QStringLiteral("<") + QChar(drive.DriveLetter) + QStringLiteral(":>  ")
                          + QString::fromStdString(drive.Name));
    DevCombo->setCurrentIndex(0);
    Reader().SetDeviceID(0);
    DevComboChange();
}

int TPlatewiseFrm7::DriveCount()
{
    return CDDeviceFound && CD1 ? int(CD1->DeviceList().size()) : 0;
}

void TPlatewiseFrm7::DevComboChange()
{
    if (Settings.MPMode)
        return;
    Timer1.setEnabled(false);
    vcl::silently([this] { Reader().CloseDevice(); });
    DiscId = -1;
    vcl::silently([this] {
        Reader().SetDeviceID(DevCombo->currentIndex());
        Reader().OpenDevice();
    });
    PollReaderDrive();
}

// ---- polling and table of contents ------------------------------------------------

void TPlatewiseFrm7::PollReaderDrive()
{
    Timer1.setEnabled(false);
    struct Rearm {
        vcl::Timer &timer;
        ~Rearm() { timer.setEnabled(true); }
    } rearm{Timer1};

    TMMCDReader &reader = Reader();
    if (CDPlaying && reader.GetDeviceStatus() == audio::dsStopped && !CDPaused)
        CDStopClick();
    if (reader.GetDeviceReady()) {
        // The disc id comes from the reader's table of contents: it is read
        // again so that a disc changed between two polls is noticed too.
        reader.ReadTOC();
        const int id = int(reader.GetDiscID());
        if (id != DiscId)
            ShowNewDisc(id, [this] { ReadTOCByReader(); });
    } else if (DiscId != -1 || Disc.TrackCount() > 0) {
        // A drive reopened (after a run, or another drive chosen) forgot
        // its disc id, but the page may still list the disc that went.
        ShowNoCD();
    }
}

void TPlatewiseFrm7::ReadTOCByReader()
{
    Disc.Clear();
    CDLV->clear();
    CDToc = TCddbToc{};
    TrackOffsets.clear();
    DiscSeconds = 0;
    TMMCDReader &reader = Reader();
    if (!reader.GetDeviceReady()) {
        // The disc went before its table could be read: the next poll tries again.
        ShowNoCD();
        return;
    }
    if (!reader.ReadTOC()) {
        vcl::silently([&] { reader.CloseDevice(); });
        vcl::silently([&] { reader.OpenDevice(); });
        if (!reader.ReadTOC())
            throw std::runtime_error("Unable to read CD directory");
    }
    DiscId = int(reader.GetDiscID());
    SetDefaultCopyright(true);
    ShowDiscNames("Unknown", "Unknown");
    const audio::TMMCDTrackList &toc = reader.TrackList();
    std::vector<CDDiscTrack> rows;
    for (int i = 0; i < toc.TrackCount(); ++i) {
        const cdda::TMMCDTrackInfo track = toc.Track(i);
        CDDiscTrack row;
        row.Number = track.TrackNo;
        row.Start = track.Start;
        row.Length = track.Length;
        row.Audio = track.Audio != 0;
        row.Copyright = CopyrightCellText(track.CopyProtected);
        rows.push_back(row);
    }
    FillTrackRows(std::move(rows));
    LoadCDInfoReader();
    ShowDiscTotal();
}

void TPlatewiseFrm7::LoadCDInfoReader()
{
    TMMCDReader &reader = Reader();
    if (reader.GetDeviceReady())
        LoadCDInfo(int32_t(reader.GetDiscID()), reader.TrackList().TrackCount());
    UpdateTrackSelection();
}

// ---- CD audio and tray --------------------------------------------------------------

void TPlatewiseFrm7::ReaderStopAudio()
{
    TMMCDReader &reader = Reader();
    const audio::TMMDriveStatus status = reader.GetDeviceStatus();
    if (status == audio::dsPlaying || status == audio::dsPaused)
        vcl::silently([&] { reader.StopAudio(); });
}

void TPlatewiseFrm7::ReaderTrayToggle()
{
    TMMCDReader &reader = Reader();
    auto closeCopy = [&] {
        if (reader.ReaderOpen())
            reader.ChainClose();
    };
    if (CDPlaying) {
        reader.StopAudio();
        closeCopy();
        CDPlaying = false;
    }
    if (reader.GetDeviceStatus() == audio::dsOpen) {
        reader.LoadMedia(true);
        UpdateCDButtons(false);
    } else {
        closeCopy();
        reader.LoadMedia(false);
        UpdateCDButtons(true);
    }
}
